/*
 * Runs the chat pane on the message thread: it turns typed text into requests for the agent client
 * and shows the answers in the transcript. A request goes from sendCurrentInput to the client,
 * whose callbacks queue work back to this thread until finishRequest ends the turn. The processing
 * flag ties the parts together: it locks the input, turns Send into Stop, runs the header
 * animation and holds the file context still. ensureClient must have built a client before
 * anything can be sent, and it runs again when the settings change.
 */
#include "ui/panes/ChatPanel.h"
#include "document/AudioDocument.h"
#include "plugins/PluginManager.h"
#include "services/AppSettings.h"
#include "services/ProviderRegistry.h"
#include "ui/look/ThemeManager.h"
#include "ui/panes/ChatFilesContext.h"

#include <cmath>

namespace
{
// paint repeats these sizes as plain numbers (49 for the header's last row, 96 for the composer,
// 32 for both margins), so a change here has to be carried over there.
constexpr int headerHeight = 50;
constexpr int composerHeight = 96;
constexpr int chipRowHeight = 36;
constexpr int sideMargin = 16;

const char* const newChatGlyph = "M4 7h16 M9 7V5a1 1 0 0 1 1-1h4a1 1 0 0 1 1 1v2 M6 7l1 12a1 1 0 0 0 1 1h8a1 1 0 0 0 1-1l1-12";
const char* const sendGlyph = "M4 12h15M13 6l6 6-6 6";
const char* const stopGlyph = "M7 7 h10 v10 h-10 Z";
const char* const sparklesGlyph = "M12 2l1.6 5.4L19 9l-5.4 1.6L12 16l-1.6-5.4L5 9l5.4-1.6L12 2Z M18 14l.8 2.6L21 17l-2.2.4L18 20l-.8-2.6L15 17l2.2-.4L18 14Z";

// The literals hold characters such as the ellipsis as UTF-8 bytes, while juce::String's plain
// char constructor expects ASCII.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

const Palette& palette() { return ThemeManager::getInstance().palette; }

juce::String placeholder() { return utf8 ("Ask the AI to analyze or edit\xe2\x80\xa6"); }
}

//==================================================================================================
ChatPanel::Chip::Chip (const juce::String& chipText)
    : juce::Button (chipText), text (chipText)
{
}

void ChatPanel::Chip::paintButton (juce::Graphics& g, bool isHighlighted, bool)
{
    const auto& p = palette();
    const auto r = getLocalBounds().toFloat();
    // Half the height as radius makes the ends half circles: a chip 26 high gets 13.
    const float corner = r.getHeight() / 2.0f;
    auto fill = p.inset;
    // In a light theme the amount is 0, which leaves the fill as it is, so hovering shows only in
    // a dark theme.
    if (isHighlighted)
        fill = fill.brighter (p.isDark ? 0.2f : 0.0f);

    g.setColour (fill);
    g.fillRoundedRectangle (r, corner);
    g.setColour (p.hairline);
    // A stroke is centred on its path, so half a pixel inwards keeps the whole outline within the
    // chip's bounds.
    g.drawRoundedRectangle (r.reduced (0.5f), corner, 1.0f);
    g.setColour (p.textSecondary);
    g.setFont (juce::Font (11.5f));
    g.drawText (text, getLocalBounds(), juce::Justification::centred, false);
}

//==================================================================================================
ChatPanel::ChatPanel (AppSettings& s, std::function<Selection()> selection, std::function<std::vector<OpenDoc>()> openDocuments)
    : settings (s),
      conversationId (juce::Uuid().toDashedString()),
      selectionProvider (std::move (selection)),
      openDocumentsProvider (std::move (openDocuments)),
      executor (selectionProvider)
{
    // Taken from the member, because the constructor's parameter has already been moved from.
    executor.openDocumentsProvider = openDocumentsProvider;
    // The agent's thread waits for the renders its calls need; the message thread never does.
    executor.waitForRenders = true;

    addAndMakeVisible (newChatButton);
    newChatButton.glyph = IconButton::glyphFromSvg (newChatGlyph);
    newChatButton.stroked = true;
    newChatButton.style = IconButton::plain;
    newChatButton.glyphScale = 0.5f;
    newChatButton.onClick = [this]
    {
        clearConversation();
    };

    addAndMakeVisible (viewport);
    // False keeps ownership here: the transcript is a member, and a viewport that deleted it would
    // free it twice.
    viewport.setViewedComponent (&transcript, false);
    viewport.setScrollBarsShown (true, false);

    // The transcript does not know the viewport. It asks here whether the view is near the end,
    // and onLaidOut tells the pane whether to follow the new height; with false the view stays
    // where it is.
    transcript.isNearBottom = [this]
    {
        return isViewNearBottom();
    };
    transcript.onLaidOut = [this] (bool keepAtBottom)
    {
        if (keepAtBottom)
            scrollToBottom();
    };
    // The conversation id is read when the rating arrives, so a rating given after
    // clearConversation carries the new id.
    transcript.onRate = [this] (const juce::String& rating, const ExportedTranscript& exported)
    {
        if (onAgentFeedback)
            onAgentFeedback (rating, conversationId, exported);
    };

    for (const auto* text : { "Remove the noise", "Soften EQ", "Add intro fade" })
    {
        auto chip = std::make_unique<Chip> (text);
        // The chip's text is copied into the handler. A click only fills the box, so the user can
        // still edit the request before sending it.
        chip->onClick = [this, chipText = chip->text]
        {
            input.setText (chipText, false);
            // JUCE asserts when focus is grabbed for a component that is not on screen.
            if (input.isShowing())
                input.grabKeyboardFocus();
        };
        addAndMakeVisible (*chip);
        chips.push_back (std::move (chip));
    }

    addAndMakeVisible (input);
    input.setMultiLine (false, true);
    input.setReturnKeyStartsNewLine (false);
    input.setBorder (juce::BorderSize<int> (0));
    // The editor draws no box of its own, because paint draws the rounded card behind it.
    for (auto id : { juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId, juce::TextEditor::focusedOutlineColourId })
        input.setColour (id, juce::Colours::transparentBlack);
    input.setTextToShowWhenEmpty (placeholder(), palette().textDim);
    input.onReturnKey = [this]
    {
        sendCurrentInput();
    };

    addAndMakeVisible (sendButton);
    sendButton.style = IconButton::filledAccent;
    sendButton.glyph = IconButton::glyphFromSvg (sendGlyph);
    sendButton.stroked = true;
    sendButton.glyphScale = 0.5f;
    // The decision falls at click time, so one handler serves both faces of the button that
    // setProcessing switches between.
    sendButton.onClick = [this]
    {
        if (processing)
            cancelProcessing();
        else
            sendCurrentInput();
    };

    ThemeManager::getInstance().addChangeListener (this);
    settings.addChangeListener (this);

    // Runs after the controls are set up, since it enables or disables them and may already write
    // a notice into the transcript.
    ensureClient();

    if (juce::SystemStats::getEnvironmentVariable ("DOREZ_SEED_CHAT", {}).isNotEmpty())
        fillDemoConversation();
}

ChatPanel::~ChatPanel()
{
    // The plugin manager is not owned and is used here, so it has to outlive the pane or be
    // replaced before it goes.
    if (pluginManager != nullptr)
        pluginManager->removeChangeListener (this);
    settings.removeChangeListener (this);
    ThemeManager::getInstance().removeChangeListener (this);
    stopTimer();

    // Cancelled first, the agent thread leaves its transfer or tool wait at once, so the
    // client's bounded stop never has to run out; what it still posts finds the pane gone.
    if (client != nullptr)
    {
        client->cancel();
        client.reset();
    }
    // Closes a request that was still running, as finishRequest will no longer be reached. It is
    // also called when no request is open.
    executor.endRequest();
}

//==================================================================================================
void ChatPanel::setPluginManager (PluginManager& manager)
{
    // The listener moves from the old manager to the new one, so a replaced manager no longer
    // triggers inventory updates.
    if (pluginManager != nullptr)
        pluginManager->removeChangeListener (this);
    pluginManager = &manager;
    executor.pluginManager = &manager;
    manager.addChangeListener (this);
    pushPluginInventory();
}

void ChatPanel::setSnippetLibrary (SnippetLibrary& library)
{
    executor.snippetLibrary = &library;
}

void ChatPanel::setDocument (AudioDocument* doc, const juce::String& name)
{
    executor.activeDocument = doc;
    documentName = name;
    if (doc != document)
    {
        document = doc;
        repaint();
    }
    // A running request keeps the files as they were when it was sent: its calls without
    // "file" still work on the document it named as active.
    if (! processing)
        refreshFilesContext();
}

// Does nothing before a client exists; ensureClient calls it again once it has made one. A missing
// provider counts as no documents or an empty selection.
void ChatPanel::refreshFilesContext()
{
    if (client == nullptr)
        return;
    const auto documents = openDocumentsProvider ? openDocumentsProvider() : std::vector<OpenDoc> {};
    const auto selection = selectionProvider ? selectionProvider() : Selection {};
    client->setFileContext (describeOpenFiles (documents, selection));
}

// Needs both the manager and the client, which can arrive in either order, so setPluginManager and
// ensureClient each call it and the later one succeeds.
void ChatPanel::pushPluginInventory()
{
    if (pluginManager != nullptr && client != nullptr)
        client->setPluginInventory (pluginManager->inventoryJson());
}

// Checks the key, then the address, and only then creates or updates the client. Either failure
// marks the pane not ready and returns early, leaving an existing client untouched. It runs on
// each settings change, so the notices are guarded against repeating.
void ChatPanel::ensureClient()
{
    const auto key = settings.getApiKey();
    if (key.isEmpty())
    {
        clientReady = false;
        updateControls();
        if (! noKeyNoticeShown)
        {
            // The settings shortcut as this platform writes it.
            uiNotice (utf8 ("No API key set \xe2\x80\x94 open Settings (Ctrl+,) to add one."));
            noKeyNoticeShown = true;
        }
        return;
    }

    const auto provider = settings.providerId();
    // Filled by agentBaseUrl when it turns the address down; empty means the address can be used.
    juce::String refusal;
    const auto baseUrl = settings.agentBaseUrl (provider, refusal).toStdString();
    if (refusal.isNotEmpty())
    {
        clientReady = false;
        updateControls();
        // The same refusal is reported once, while one with a different text is shown at once.
        if (refusal != refusalShown)
            uiError (refusal);
        refusalShown = refusal;
        return;
    }
    // Forgotten as soon as an address is accepted, so the same refusal is reported again if it
    // comes back later.
    refusalShown.clear();

    const auto* row = ProviderRegistry::find (provider);
    // A provider the registry does not know is spoken to in the Anthropic messages format.
    const auto format = row != nullptr ? row->format : ProviderRegistry::anthropicMessages;
    const auto model = settings.modelId();

    if (client != nullptr)
    {
        // A new provider, address or model empties the visible transcript. A new key or reasoning
        // effort does not, and is simply handed on below.
        if (provider != clientProvider || baseUrl != clientBaseUrl || model != clientModel)
        {
            if (provider != clientProvider || baseUrl != clientBaseUrl)
            {
                client->setProvider (format, baseUrl);
                clientProvider = provider;
                clientBaseUrl = baseUrl;
            }
            clientModel = model;
            transcript.clear();
        }
        client->setApiKey (key.toStdString());
        client->setModel (model.toStdString());
        client->setReasoningEffort (settings.reasoningEffort().toStdString());
    }
    else
    {
        client = std::make_unique<AgentClient> (key.toStdString(), makeCallbacks(), model.toStdString(), format, baseUrl);
        // The tool callback reads these two pointers when it runs, not when it is made, so setting
        // them after construction is early enough: no request can start before this method
        // returns.
        clientCancelFlag = &client->cancelRequested;
        clientClosingFlag = &client->closing;
        client->setReasoningEffort (settings.reasoningEffort().toStdString());
        clientProvider = provider;
        clientBaseUrl = baseUrl;
        clientModel = model;
        // Documents and plugins that were set before the client existed were skipped at the time,
        // so both are handed over now.
        refreshFilesContext();
        pushPluginInventory();
        uiNotice ("AI ready. Try \"how loud is this?\" or \"normalize to -3 dB\".");
    }

    clientReady = true;
    updateControls();
}

void ChatPanel::updateControls()
{
    input.setEnabled (clientReady && ! processing);
    sendButton.setEnabled (clientReady || processing);
}

//==================================================================================================
void ChatPanel::sendCurrentInput()
{
    // The thread is tested as well as clientReady: while it still runs, Return does nothing and
    // the text stays in the box.
    if (! clientReady || client == nullptr || client->isThreadRunning())
        return;
    const auto text = input.getText().trim();
    if (text.isEmpty())
        return;

    transcript.addUser (text);
    // The empty answer is added before the request starts, so the first streamed text has a
    // message to go into.
    transcript.addAssistant();
    input.clear();
    setProcessing (true);
    // Must come before the message is sent: the request carries this description, and setDocument
    // leaves it alone from here until the turn ends.
    refreshFilesContext();
    // Paired with the endRequest in finishRequest, or in the destructor when the pane closes
    // during the turn.
    executor.beginRequest();
    client->sendUserMessage (text.toStdString());
}

void ChatPanel::setProcessing (bool busy)
{
    processing = busy;
    updateControls();
    if (busy)
    {
        sendButton.glyph = IconButton::glyphFromSvg (stopGlyph);
        sendButton.stroked = false;
        sendButton.glyphScale = 0.34f;
        workingPhase = 0;
        // With 48 phases at 24 ticks a second, the ring of dots turns once in two seconds.
        startTimerHz (24);
    }
    else
    {
        sendButton.glyph = IconButton::glyphFromSvg (sendGlyph);
        sendButton.stroked = true;
        sendButton.glyphScale = 0.5f;
        stopTimer();
    }
    sendButton.repaint();
    // Only the header shows the spinner and the status line, so the rest of the pane need not be
    // redrawn.
    repaint (0, 0, getWidth(), headerHeight);
}

// Only asks the client to stop. The pane stays busy, with the input locked, until a callback of
// the client leads to finishRequest.
void ChatPanel::cancelProcessing()
{
    if (client != nullptr)
        client->cancel();
}

void ChatPanel::clearConversation()
{
    transcript.clear();
    conversationId = juce::Uuid().toDashedString();
    if (client != nullptr)
        client->clearConversation();
}

void ChatPanel::updateSelectionHint()
{
    const auto selection = selectionProvider ? selectionProvider() : Selection {};
    if (selectionProvider && document != nullptr && selection.start < selection.end)
    {
        // The lower limit of 1 prevents a division by zero when no rate is set. At 44100 Hz a
        // selection from 44100 to 132300 gives 88200 / 44100, shown as 2.0 s.
        const double rate = juce::jmax (document->sampleRate, 1.0);
        selectionHint = "applies to selection - " + juce::String ((double) (selection.end - selection.start) / rate, 1) + " s";
    }
    else
    {
        selectionHint = "applies to whole file";
    }
}

bool ChatPanel::isViewNearBottom() const
{
    // Anything within 24 pixels of the end counts as the bottom: with a transcript 1000 high and
    // 400 visible, that holds from position 576 on.
    return viewport.getViewPositionY() + viewport.getViewHeight() >= transcript.getHeight() - 24;
}

void ChatPanel::scrollToBottom()
{
    // A transcript shorter than the viewport would give a negative position, hence the limit at 0.
    viewport.setViewPosition (0, juce::jmax (0, transcript.getHeight() - viewport.getHeight()));
}

//==================================================================================================
void ChatPanel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &ThemeManager::getInstance())
    {
        setInputColours();
        repaint();
        transcript.repaint();
    }
    else if (pluginManager != nullptr && source == pluginManager)
    {
        pushPluginInventory();
    }
    else
    {
        // Neither the theme nor the plugin manager, so the settings have changed.
        ensureClient();
    }
}

void ChatPanel::setInputColours()
{
    const auto& p = palette();
    input.setColour (juce::TextEditor::textColourId, p.text);
    // The colour id affects only text typed later; text already in the box has to be recoloured
    // separately.
    input.applyColourToAllText (p.text);
    input.setTextToShowWhenEmpty (placeholder(), p.textDim);
}

void ChatPanel::timerCallback()
{
    workingPhase = (workingPhase + 1) % 48;
    repaint (0, 0, getWidth(), headerHeight);
}

//==================================================================================================
void ChatPanel::resized()
{
    auto area = getLocalBounds();
    const int w = area.getWidth();
    area.removeFromTop (juce::jmin (area.getHeight(), headerHeight));
    newChatButton.setBounds (w - 40, 11, 28, 28);

    // The bands are cut off in order: header, composer, chips, and the transcript gets what
    // remains. A pane 600 high leaves it 600 - 50 - 96 - 36 = 418.
    const auto composer = area.removeFromBottom (juce::jmin (area.getHeight(), composerHeight));
    const auto chipRow = area.removeFromBottom (juce::jmin (area.getHeight(), chipRowHeight));
    viewport.setBounds (area);

    // The scroll bar's width is set aside even while it is hidden, so its appearance neither
    // covers text nor changes the line breaks.
    const int transcriptWidth = viewport.getWidth() - viewport.getScrollBarThickness();
    transcript.setSize (transcriptWidth, juce::jmax (transcript.getHeight(), viewport.getHeight()));
    transcript.relayout (transcriptWidth);

    layoutChips (chipRow);

    const int inner = juce::jmax (w - 2 * sideMargin, 0);
    input.setBounds (28, composer.getY() + 12, inner - 24, 22);
    // Keeps 12 pixels to the card's right and bottom edges. At a width of 300, inner is 268 and
    // the button spans 242 to 272, with the card ending at 284.
    sendButton.setBounds (inner - 26, composer.getY() + juce::jmax (composer.getHeight(), 16) - 58, 30, 30);
}

void ChatPanel::layoutChips (juce::Rectangle<int> row)
{
    // A chip that no longer fits is hidden rather than left where a wider pane put it.
    const juce::Font font (11.5f);
    int x = sideMargin;
    bool fits = true;
    for (auto& chip : chips)
    {
        const int width = (int) std::ceil (font.getStringWidthFloat (chip->text)) + 24;
        // Once one chip fails, fits stays false, so a shorter chip further on is hidden too and
        // the row never shows a gap. A text 83.4 wide makes a chip of 84 + 24 = 108, and the next
        // one starts at 16 + 108 + 7 = 131.
        fits = fits && x + width <= getWidth() - sideMargin;
        chip->setVisible (fits);
        if (! fits)
            continue;
        chip->setBounds (x, row.getY() + 5, width, 26);
        x += width + 7;
    }
}

void ChatPanel::paint (juce::Graphics& g)
{
    const auto& p = palette();
    const int w = getWidth(), h = getHeight();
    g.fillAll (p.surface);

    g.setGradientFill (juce::ColourGradient (p.accent, 16.0f, 13.0f, p.accentBright, 40.0f, 37.0f, false));
    g.fillRoundedRectangle (16.0f, 13.0f, 24.0f, 24.0f, 7.0f);

    g.setColour (juce::Colours::white);
    if (processing)
    {
        for (int i = 0; i < 8; ++i)
        {
            // Eight dots stand 45 degrees apart and workingPhase turns them all together. Opacity
            // rises from 0.15 at the first to about 0.89 at the last, which gives the ring a
            // bright head and a fading tail.
            const auto a = (float) workingPhase * juce::MathConstants<float>::twoPi / 48.0f + (float) i * juce::MathConstants<float>::pi / 4.0f;
            g.setColour (juce::Colours::white.withAlpha (0.15f + (float) i * 0.10625f));
            // The ring's centre (28, 25) is the middle of the 24-pixel badge; 1.4 is half a dot's
            // width.
            g.fillEllipse (28.0f + 6.0f * std::cos (a) - 1.4f, 25.0f + 6.0f * std::sin (a) - 1.4f, 2.8f, 2.8f);
        }
    }
    else
    {
        auto sparkles = IconButton::glyphFromSvg (sparklesGlyph);
        sparkles.applyTransform (juce::AffineTransform::translation (16.0f, 13.0f));
        g.fillPath (sparkles);
    }

    g.setColour (p.text);
    g.setFont (juce::Font (12.5f, juce::Font::bold));
    g.drawText ("Assistant", 50, 8, 200, 18, juce::Justification::centredLeft, true);

    if (processing)
    {
        g.setColour (p.accent);
        g.setFont (juce::Font (10.5f, juce::Font::bold));
        g.drawText (utf8 ("Working\xe2\x80\xa6"), 50, 25, w - 90, 16, juce::Justification::centredLeft, true);
    }
    else
    {
        g.setColour (p.textDim);
        g.setFont (juce::Font (10.5f));
        const auto status = document != nullptr && documentName.isNotEmpty() ? "Analyzing " + documentName : juce::String ("No file open");
        g.drawText (status, 50, 25, w - 90, 16, juce::Justification::centredLeft, true);
    }

    g.setColour (p.hairline);
    g.fillRect (0, 49, w, 1);

    const auto composer = juce::Rectangle<int> (16, h - 96, juce::jmax (w - 32, 0), 80).toFloat();
    g.setColour (p.inset);
    g.fillRoundedRectangle (composer, 14.0f);
    g.setColour (p.border);
    g.drawRoundedRectangle (composer.reduced (0.5f), 14.0f, 1.0f);

    // Worked out at each paint, so a changed selection shows up with the next repaint of this
    // area.
    updateSelectionHint();
    g.setColour (p.textDim);
    g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 10.0f, juce::Font::plain));
    g.drawText (selectionHint, 28, h - 46, juce::jmax (w - 32, 0) - 90, 20, juce::Justification::centredLeft, true);
}

//==================================================================================================
void ChatPanel::fillDemoConversation()
{
    const auto& p = palette();
    const auto row = [&p] (const char* label, const char* summary, const char* hueWord, bool analysis)
    {
        return ToolEntry { label, summary, p.laneHue (hueWord), analysis };
    };

    transcript.addUser ("Make this sound lofi.");
    transcript.addAssistant();
    transcript.appendAssistant ("Let me start by analyzing the audio to understand what I'm working with.");
    transcript.addTool (row ("Classify content", "speech 0.71 | music 0.12", "Loudness", true));
    transcript.addTool (row ("Analyze dynamics", "crest_factor_db 14.6", "Dynamics", true));
    transcript.addTool (row ("Noise floor", "median_level_db -36.2", "Loudness", true));
    transcript.addTool (row ("Detect clipping", "clipped_sample_count 0", "Dynamics", true));
    transcript.addTool (row ("Detect dc offset", "recommend_removal no", "Dynamics", true));
    transcript.addTool (row ("Analyze spectrum", "num_bands 32 | scale log", "EQ", true));
    // Text after a run of tool cards has to start below them, which this call and the last one put
    // on show.
    transcript.appendAssistant ("\n\nApplying the chain now:");
    transcript.addTool (row ("Denoise", "neural denoise, ~26 dB reduction", "NeuralDenoise", false));
    transcript.addTool (row ("ParametricEQ", "80 Hz high-pass + 3 dB shelf @ 6 kHz", "ParametricEQ", false));
    transcript.addTool (row ("Normalize", "-16 LUFS, -1 dBTP true-peak", "Loudness", false));
    transcript.appendAssistant (utf8 ("\n\nDone \xe2\x80\x94 this text is after the applied card and should render below it."));
    transcript.markComplete();
}
