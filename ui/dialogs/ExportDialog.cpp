#include "ui/dialogs/ExportDialog.h"

ExportDialog::ExportDialog (AudioDocument& doc, AudioEngine& audioEngine, ExportCallback callback)
    : onExport (std::move (callback)), document (doc), engine (audioEngine)
{
}

void ExportDialog::show (AudioDocument&, AudioEngine&, ExportCallback) {}
