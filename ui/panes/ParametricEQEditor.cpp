#include "ui/panes/ParametricEQEditor.h"

ParametricEQEditor::ParametricEQEditor (AudioDocument& doc, int id) : document (doc), effectId (id)
{
}
