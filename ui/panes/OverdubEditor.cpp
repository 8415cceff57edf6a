#include "ui/panes/OverdubEditor.h"

OverdubEditor::OverdubEditor (AudioDocument& doc, int id, SnippetLibrary&, AudioEngine&) : document (doc), effectId (id)
{
}
