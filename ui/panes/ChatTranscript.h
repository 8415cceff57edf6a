#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

// One row of a tool card: what a tool did, in a line.
struct ChatToolEntry
{
    juce::String label;
    juce::String summary;
    juce::Colour hue;
    bool analysis = false;
};

// A text laid out once and kept with what it was laid out from: the transcript lays itself out
// on every streamed delta, and only the text that changed may cost a new layout.
class CachedTextLayout
{
public:
    const juce::TextLayout& get (const juce::String& text, const juce::Font& font, juce::Colour colour, float width);

    // The layout of the last call.
    const juce::TextLayout& current() const { return layout; }

    // Every layout made by any cache, for the tests and benchmarks of the streaming cost.
    static int layoutsMade();

private:
    juce::TextLayout layout;
    juce::String laidOutText;
    float laidOutWidth = -1.0f;
    float fontHeight = 0.0f;
    int fontStyle = -1;
    juce::uint32 argb = 0;
};

// A text laid out paragraph by paragraph, each paragraph cached: a streamed answer grows at its
// end, so each delta lays out only its last paragraph again and a long answer streams in time
// linear in its length.
class CachedParagraphLayouts
{
public:
    // The height of the text laid out at this width: the paragraphs' heights and the line
    // spacing between them.
    float layout (const juce::String& text, const juce::Font& font, juce::Colour colour, float width);
    // Draws what the last layout made, from the top of the area.
    void draw (juce::Graphics&, juce::Rectangle<float> area) const;

private:
    std::vector<CachedTextLayout> paragraphs;
    size_t used = 0;
};

// One part of an answer: streamed text, or a card of tool rows.
struct ChatBlock
{
    int kind = 0; // 0 text, 1 tool card
    juce::String text;
    std::vector<ChatToolEntry> tools;
    bool analysis = false;
    bool collapsed = false;
    juce::Rectangle<int> bounds;

    CachedParagraphLayouts textLayout;
    std::vector<CachedTextLayout> rowLayouts; // one per row's summary
};

// One message of the conversation.
struct ChatMsg
{
    int role = 0; // 0 user, 1 assistant, 2 notice, 3 error
    juce::String text;
    std::vector<ChatBlock> blocks;
    bool complete = false;
    int rating = 0; // 0 not rated, 1 up, 2 down
    juce::Rectangle<int> bounds;
    juce::Rectangle<int> feedbackBounds;

    CachedTextLayout textLayout;
};

// The conversation view inside the chat pane's viewport: the user's bubbles, the answers as text
// blocks and tool cards, notices and errors. Message thread only.
class ChatTranscript : public juce::Component
{
public:
    using Exported = std::vector<std::pair<juce::String, juce::String>>; // role word, text

    std::function<void (bool keepAtBottom)> onLaidOut;
    std::function<bool()> isNearBottom;
    std::function<void (const juce::String& rating, const Exported& transcript)> onRate;

    std::vector<ChatMsg> items;
    bool suppressAutoScroll = false;

    void addUser (const juce::String& text);
    void addAssistant();
    void addNotice (const juce::String& text);
    void addError (const juce::String& text);
    ChatMsg& ensureAssistant();
    void appendAssistant (const juce::String& text);
    void addTool (const ChatToolEntry& entry);
    void markComplete();
    // Empties the conversation (a new chat, another provider or model).
    void clear();

    void relayout (int width);
    int textBlockHeight (ChatBlock& block, int width);
    int toolCardHeight (ChatBlock& block, int width);
    int simpleHeight (ChatMsg& msg, int width);

    Exported buildTranscript() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    void appendMessage (int role, const juce::String& text);
    void paintUser (juce::Graphics&, ChatMsg&);
    void paintAnswer (juce::Graphics&, ChatMsg&);
    void paintCard (juce::Graphics&, ChatBlock&);
    void paintAnalysisRows (juce::Graphics&, const ChatBlock&, juce::Rectangle<int> rows);
    void paintChainRows (juce::Graphics&, ChatBlock&, juce::Rectangle<int> rows);
    void paintThumbs (juce::Graphics&, const ChatMsg&);
    bool toggleCardAt (juce::Point<int>);
    bool rateAt (juce::Point<int>);
};
