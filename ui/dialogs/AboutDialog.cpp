#include "ui/dialogs/AboutDialog.h"

AboutDialog::AboutDialog() = default;

void AboutDialog::show() {}
