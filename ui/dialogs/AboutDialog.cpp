/*
 * Shows the application's icon, name and version above a scrolling licence text, with a button
 * that closes the dialog. show() builds a new instance and passes it to the dialog launcher. The
 * constructor renders the SVG icon once, fills the labels and the text, and ends by setting the
 * size, which triggers the layout. resized() also records where the icon goes, and paint() draws
 * it there, because the icon is a plain image and not a child component. The children take their
 * colours from the theme palette once, at construction, while paint() looks up the background on
 * each repaint.
 */
#include "ui/dialogs/AboutDialog.h"
#include "ui/dialogs/DialogLauncher.h"
#include "ui/look/ButtonLookAndFeel.h"
#include "ui/look/ThemeManager.h"

#include <DialogResources.h>

namespace
{
constexpr int iconPixels = 128; // drawn at twice the 64 px it shows at, for sharp scaling

// The name comes from the running JUCE application object. A program that uses the dialog without
// such an object, for which getInstance() returns null, gets the literal instead.
juce::String applicationName()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        return app->getApplicationName();
    return "DOR EZ";
}

// Works like applicationName(). The fallback is a fixed literal, so it does not follow the version
// the application object reports.
juce::String applicationVersion()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        return app->getApplicationVersion();
    return "0.1.0";
}
} // namespace

// Parsing the XML and building the drawable can each fail, and both cases return a null image.
// paint() tests for that with isValid(), so an unreadable icon leaves its space blank and the rest
// of the dialog still works.
juce::Image AboutDialog::iconFrom (const juce::String& svg)
{
    const auto xml = juce::parseXML (svg);
    if (xml == nullptr)
        return {};
    const auto drawable = juce::Drawable::createFromSVG (*xml);
    if (drawable == nullptr)
        return {};
    // The last argument clears the pixels to transparent. Without it, the parts the drawing does
    // not cover could show leftover memory.
    juce::Image image (juce::Image::ARGB, iconPixels, iconPixels, true);
    juce::Graphics g (image);
    // The drawing is scaled to fit and keeps its proportions: one twice as wide as it is high
    // fills 128 by 64 pixels, with 32 transparent rows above and below.
    drawable->drawWithin (g, { 0.0f, 0.0f, (float) iconPixels, (float) iconPixels },
                          juce::RectanglePlacement::centred, 1.0f);
    return image;
}

// The SVG is passed with its byte count, so reading it does not depend on a terminating zero. The
// icon is rendered here, once, and repaints only scale the finished image.
AboutDialog::AboutDialog()
    : icon (iconFrom (juce::String::fromUTF8 (DialogResources::dorez_svg, DialogResources::dorez_svgSize)))
{
    const auto& palette = ThemeManager::getInstance().palette;

    nameLabel.setText (applicationName(), juce::dontSendNotification);
    nameLabel.setFont (juce::Font (20.0f, juce::Font::bold));
    nameLabel.setColour (juce::Label::textColourId, palette.text);
    versionLabel.setText ("Version " + applicationVersion(), juce::dontSendNotification);
    versionLabel.setFont (juce::Font (12.0f));
    versionLabel.setColour (juce::Label::textColourId, palette.textSecondary);
    addAndMakeVisible (nameLabel);
    addAndMakeVisible (versionLabel);

    // The second argument turns on word wrap, which licenceText() relies on: its paragraphs are
    // single long lines.
    licence.setMultiLine (true, true);
    licence.setReadOnly (true);
    licence.setCaretVisible (false);
    licence.setScrollbarsShown (true);
    // The font and the text colour apply to text inserted afterwards, so both are set before
    // setText(). Text already in the editor would keep its old look.
    licence.setFont (juce::Font (12.0f));
    licence.setColour (juce::TextEditor::backgroundColourId, palette.inset);
    licence.setColour (juce::TextEditor::outlineColourId, palette.hairline);
    licence.setColour (juce::TextEditor::focusedOutlineColourId, palette.hairline);
    licence.setColour (juce::TextEditor::textColourId, palette.text);
    // A read-only editor still lets the user select and copy text, so the selection colour matters
    // here.
    licence.setColour (juce::TextEditor::highlightColourId, palette.accent.withAlpha (0.3f));
    licence.setText (licenceText(), false);
    addAndMakeVisible (licence);

    closeButton.getProperties().set (btnlnf::primaryProperty, true);
    // The button does not own the look and feel, so the destructor detaches it again.
    closeButton.setLookAndFeel (&btnlnf::lookAndFeel());
    // Capturing this is sound because the button is a member: the callback cannot outlive the
    // dialog.
    closeButton.onClick = [this]
    {
        dialoglauncher::close (*this);
    };
    addAndMakeVisible (closeButton);

    // Stays last: setSize() calls resized() at once, and that places the children and sets
    // iconArea.
    setSize (480, 420);
}

AboutDialog::~AboutDialog()
{
    // Runs while the button still exists, since members are destroyed after this body. It leaves
    // the button with no link to the shared look and feel.
    closeButton.setLookAndFeel (nullptr);
}

// The dialog is not kept here, so each call builds a fresh one. It is already laid out at 480 by
// 420 when the launcher receives it.
void AboutDialog::show()
{
    dialoglauncher::launch (new AboutDialog(), title);
}

void AboutDialog::paint (juce::Graphics& g)
{
    g.fillAll (ThemeManager::getInstance().palette.surface);
    // The 128 pixel image is halved into the 64 pixel area. The onlyReduceInSize flag would leave
    // a smaller image at its own size, centred, and not enlarge it.
    if (icon.isValid())
        g.drawImage (icon, iconArea.toFloat(),
                     juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
}

// Slices strips off a shrinking rectangle, so the order of the calls is the layout. At 480 by 420
// the margin leaves 456 by 396, the icon sits at (12, 12), the name spans y 20 to 46 and the
// version y 46 to 64.
void AboutDialog::resized()
{
    auto area = getLocalBounds().reduced (12);
    auto header = area.removeFromTop (64);
    iconArea = header.removeFromLeft (64);
    header.removeFromLeft (12);
    header.removeFromTop (8);
    nameLabel.setBounds (header.removeFromTop (26));
    versionLabel.setBounds (header.removeFromTop (18));
    area.removeFromTop (10);

    // The whole 30 pixel strip is taken from the area and the button gets its right 90 pixels, so
    // the licence field cannot run beside the button.
    closeButton.setBounds (area.removeFromBottom (30).removeFromRight (90));
    area.removeFromBottom (10);
    // The licence takes what remains, so it must come last. At the default size that is 456 by
    // 282, and it absorbs any change in height.
    licence.setBounds (area);
}

// Empty entries become the blank lines between sections. Each entry needs its comma, because the
// compiler silently joins neighbouring string literals into one line. Entries are plain ASCII, as
// juce::String expects of a char pointer; other characters would need an explicit UTF-8
// conversion.
juce::String AboutDialog::licenceText()
{
    // One line per paragraph: the text field wraps them to its width.
    return juce::StringArray {
        "DOR EZ uses the following models and libraries. Their licences and required attributions follow.",
        "",
        "YAMNet (audio event classification)",
        "  Copyright 2019 The TensorFlow Authors. Licensed under the Apache License 2.0.",
        "  DOR EZ converts the published TensorFlow Lite model to ONNX with its own converter; the converted model is under the same Apache License 2.0.",
        "  The model was trained on AudioSet; the AudioSet class ontology is licensed under CC BY-SA 4.0.",
        "  J. F. Gemmeke, D. P. W. Ellis, D. Freedman, A. Jansen, W. Lawrence, R. C. Moore, M. Plakal and M. Ritter, \"Audio Set: An ontology and human-labeled dataset for audio events\", Proc. IEEE ICASSP 2017, New Orleans, LA.",
        "  Model: https://tfhub.dev/google/yamnet/1",
        "  Ontology: https://github.com/audioset/ontology",
        "  Apache License 2.0: https://www.apache.org/licenses/LICENSE-2.0",
        "  CC BY-SA 4.0: https://creativecommons.org/licenses/by-sa/4.0/",
        "",
        "DeepFilterNet3 (neural denoise)",
        "  Copyright (c) Hendrik Schroeter and the DeepFilterNet contributors. Dual-licensed under the Apache License 2.0 and the MIT License.",
        "  Source: https://github.com/Rikorose/DeepFilterNet",
        "",
        "ONNX Runtime (running the neural models)",
        "  Copyright (c) Microsoft Corporation. MIT License.",
        "  Source: https://github.com/microsoft/onnxruntime",
        "",
        "LAME (MP3 encoding on export)",
        "  Copyright (c) the LAME project and contributors. GNU Library General Public License, version 2 or later. Version 3.100.",
        "  DOR EZ links libmp3lame dynamically, as a separate, replaceable shared library, so that users may substitute their own build.",
        "  Project: https://lame.sourceforge.io",
        "  Licence: https://www.gnu.org/licenses/old-licenses/lgpl-2.0.html",
        "",
        "AAC / M4A (export)",
        "  AAC is encoded with FFmpeg's native AAC encoder in libavcodec and written into M4A with libavformat; see FFmpeg below.",
        "",
        "FFmpeg (AAC export; reading MP3, FLAC, Ogg, M4A, AAC, MP4 and CAF)",
        "  Copyright (c) the FFmpeg developers. DOR EZ links libavcodec, libavformat, libswresample and libavutil dynamically, as shared libraries of the system.",
        "  FFmpeg is licensed under the GNU Lesser General Public License 2.1 or later; builds configured with its GPL parts are under the GNU General Public License 2 or later.",
        "  Legal: https://ffmpeg.org/legal.html",
        "",
        "JUCE (application framework)",
        "  Copyright (c) Raw Material Software Limited. Used under the GNU General Public License 3; the juce_core, juce_events, juce_audio_basics and juce_audio_devices modules are under the ISC License.",
        "  Project: https://juce.com",
        "",
        "FFTW (spectra and filters)",
        "  Copyright (c) 2003, 2007-2014 Matteo Frigo and Massachusetts Institute of Technology. GNU General Public License, version 2 or later.",
        "  Project: https://www.fftw.org",
        "",
        "libebur128 (loudness measurement)",
        "  Copyright (c) 2011 Jan Kokemueller. MIT License.",
        "  Source: https://github.com/jiixyj/libebur128",
        "",
        "SoX Resampler library, libsoxr (resampling)",
        "  Copyright (c) 2007-2018 robs@users.sourceforge.net. GNU Lesser General Public License 2.1 or later.",
        "  Project: https://sourceforge.net/projects/soxr/",
        "",
        "libcurl (account services and the assistant's connections)",
        "  Copyright (c) Daniel Stenberg and many contributors. curl licence (MIT style).",
        "  Licence: https://curl.se/docs/copyright.html",
        "",
        "JSON for Modern C++, nlohmann/json",
        "  Copyright (c) 2013-2022 Niels Lohmann. MIT License.",
        "  Source: https://github.com/nlohmann/json",
        "",
        "libsecret (keeping keys in the Secret Service)",
        "  Copyright (c) the libsecret authors. GNU Lesser General Public License 2.1 or later.",
        "  Project: https://gitlab.gnome.org/GNOME/libsecret",
        "",
        "Reading, drawing and sound through JUCE",
        "  FLAC and Ogg Vorbis (Xiph.Org Foundation, BSD-style licences), libpng (libpng licence), libjpeg (Independent JPEG Group), zlib (zlib licence), FreeType (FreeType License), Fontconfig (MIT-style), ALSA's libasound and JACK's libjack (GNU LGPL 2.1 or later), all linked as shared libraries of the system.",
    }
        .joinIntoString ("\n");
}
