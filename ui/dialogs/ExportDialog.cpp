#include "ui/dialogs/ExportDialog.h"

ExportDialog::ExportDialog (AudioDocument& doc, AudioEngine& audioEngine, ExportCallback callback)
    : onExport (std::move (callback)), document (doc), engine (audioEngine)
{
}

namespace
{
// Message thread only, like the dialog itself.
ExportDialog::Launcher& currentLauncher()
{
    static ExportDialog::Launcher launcher;
    return launcher;
}
} // namespace

void ExportDialog::show (AudioDocument& document, AudioEngine&, ExportCallback onExport)
{
    if (auto& launcher = currentLauncher())
        launcher (document, std::move (onExport));
}

ExportDialog::ScopedLauncher::ScopedLauncher (Launcher launcher)
    : ScopedReplacement (currentLauncher(), std::move (launcher))
{
}
