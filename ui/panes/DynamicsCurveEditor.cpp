#include "ui/panes/DynamicsCurveEditor.h"

DynamicsCurveEditor::DynamicsCurveEditor (AudioDocument& doc, int id, Kind k) : document (doc), effectId (id), kind (k)
{
}
