#include "ui/panes/LadderFilterEditor.h"

LadderFilterEditor::LadderFilterEditor (AudioDocument& doc, int id) : document (doc), effectId (id)
{
}
