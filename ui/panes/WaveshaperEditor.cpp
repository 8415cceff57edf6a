#include "ui/panes/WaveshaperEditor.h"

WaveshaperEditor::WaveshaperEditor (AudioDocument& doc, int id, Kind k) : document (doc), effectId (id), kind (k)
{
}
