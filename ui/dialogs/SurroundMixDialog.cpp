#include "ui/dialogs/SurroundMixDialog.h"

SurroundMixDialog::SurroundMixDialog (AudioDocument& doc)
    : document (doc)
{
}

void SurroundMixDialog::show (AudioDocument&, std::function<void()>) {}
