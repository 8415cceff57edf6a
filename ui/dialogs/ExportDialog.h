#pragma once

#include "document/AudioExport.h"
#include "ui/look/ScopedReplacement.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AudioDocument;
class AudioEngine;

// Chooses the format and encoding options for exporting one document; Export hands the file
// extension and the options to the owner, which asks for the target file and writes it.
class ExportDialog : public juce::Component
{
public:
    using ExportCallback = std::function<void (const juce::String& extension, const AudioExport::ExportOptions&)>;

    ExportDialog (AudioDocument& document, AudioEngine& engine, ExportCallback onExport);

    // Opens a dialog for the document, in a window the document owns, and returns at once.
    static void show (AudioDocument& document, AudioEngine& engine, ExportCallback onExport);

    ExportCallback onExport;

    // While alive, show hands the document and the callback here instead of opening a window
    // (tests stand in for the user this way).
    using Launcher = std::function<void (AudioDocument& document, ExportCallback onExport)>;
    class ScopedLauncher : private ScopedReplacement<Launcher>
    {
    public:
        explicit ScopedLauncher (Launcher launcher);
    };

private:
    AudioDocument& document;
    AudioEngine& engine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportDialog)
};
