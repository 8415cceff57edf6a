/*
 * Keeps a conversation as a list of messages, lays it out in one tall component, paints it and
 * handles clicks on it. The add and append methods change the list and call relayout, which
 * measures each message, stores its bounds and sets the component's height; painting and hit tests
 * then work from those bounds. Measuring and painting share the text caches, so they must ask for
 * the same text, font, colour and width. Scrolling is left to the owner, whom onLaidOut tells
 * whether to keep the view at the bottom.
 */
#include "ui/panes/ChatTranscript.h"
#include "ui/look/ThemeManager.h"

#include <cmath>

namespace
{
constexpr int margin = 16;
constexpr int messageGap = 14;
constexpr int blockGap = 10;
constexpr int notifyHeight = 22;
constexpr int thumbSize = 18;
const juce::Colour errorColour (0xffff8080);

const char* const thumbsUpGlyph = "M14 9V5a3 3 0 0 0-3-3l-4 9v11h11.28a2 2 0 0 0 2-1.7l1.38-9a2 2 0 0 0-2-2.3zM7 22H4a2 2 0 0 1-2-2v-7a2 2 0 0 1 2-2h3";
const char* const thumbsDownGlyph = "M10 15v4a3 3 0 0 0 3 3l4-9V2H5.72a2 2 0 0 0-2 1.7l-1.38 9a2 2 0 0 0 2 2.3zm7-13h2.67A2.31 2.31 0 0 1 22 4v7a2.31 2.31 0 0 1-2.33 2H17";

// Shared by all caches and not atomic, which fits use from the message thread alone.
int layoutCount = 0;

const Palette& palette() { return ThemeManager::getInstance().palette; }

int ceilOf (float value) { return (int) std::ceil (value); }

juce::Font bodyFont() { return juce::Font (12.5f); }
juce::Font summaryFont() { return juce::Font (11.0f); }

// These widths take the component's full width and remove the two 16 px margins themselves. At 432
// an answer wraps at 400 * 0.92 = 368.
float textWidth (int width) { return (float) (width - 32) * 0.92f; }
// The 26 is the bubble's padding, 13 on each side, as paintUser draws it. At 432 the text wraps at
// 328 - 26 = 302.
float bubbleTextWidth (int width) { return (float) (width - 32) * 0.82f - 26.0f; }
// Must equal tw in paintChainRows, which starts from the card's width: at 432 this gives 339, and
// there 400 - 61 = 339. Both stop at 40 for narrow views. A difference would make a new layout at
// each paint and row heights that don't fit the text.
float chainSummaryWidth (int width) { return (float) (juce::jmax (width, 133) - 93); }

void drawThumb (juce::Graphics& g, const char* glyph, juce::Rectangle<float> square, juce::Colour colour, bool filled)
{
    auto path = juce::Drawable::parseSVGPath (glyph);
    // The stroke is 1.5 wide and centred on the path, so 0.75 lies outside it; the 1 px inset
    // keeps that within the square.
    const auto inner = juce::Rectangle<float> (square.getX() + 1.0f, square.getY() + 1.0f,
                                               juce::jmax (square.getWidth() - 2.0f, 0.0f),
                                               juce::jmax (square.getHeight() - 2.0f, 0.0f));
    path.applyTransform (path.getTransformToScaleToFit (inner, true));
    g.setColour (colour);
    if (filled)
        g.fillPath (path);
    else
        g.strokePath (path, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Rounded body with a hairline inside its edge, as cards and the composer draw it.
void fillOutlined (juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour fill, juce::Colour outline)
{
    g.setColour (fill);
    g.fillRoundedRectangle (r, corner);
    g.setColour (outline);
    // A 1 px line is centred on its rectangle, so half a pixel of inset puts the line fully inside
    // the fill.
    g.drawRoundedRectangle (r.reduced (0.5f), corner, 1.0f);
}
}

//==================================================================================================
const juce::TextLayout& CachedTextLayout::get (const juce::String& text, const juce::Font& font, juce::Colour colour, float width)
{
    // Cheap comparisons come first and the text, possibly long, last. Widths are compared exactly,
    // so callers must compute them the same way each time. Of the font, height and style flags are
    // compared but not the typeface. The initial style of -1 matches no real font, so the first
    // call makes a layout.
    if (width == laidOutWidth && font.getHeight() == fontHeight && font.getStyleFlags() == fontStyle && colour.getARGB() == argb && text == laidOutText)
        return layout;

    juce::AttributedString attributed;
    attributed.append (text, font, colour);
    attributed.setJustification (juce::Justification::topLeft);
    attributed.setLineSpacing (2.0f);
    layout.createLayout (attributed, width);
    // Counts misses only; a hit has returned above.
    ++layoutCount;

    laidOutText = text;
    laidOutWidth = width;
    fontHeight = font.getHeight();
    fontStyle = font.getStyleFlags();
    argb = colour.getARGB();
    return layout;
}

int CachedTextLayout::layoutsMade() { return layoutCount; }

// Splits the text at line breaks and gives the paragraph at each position its own cache. Text
// added at the end leaves earlier positions unchanged, while a line inserted at the front would
// shift them all and lay them out again.
float CachedParagraphLayouts::layout (const juce::String& text, const juce::Font& font, juce::Colour colour, float width)
{
    constexpr float lineSpacing = 2.0f;
    juce::StringArray lines;
    lines.addLines (text);
    // The vector grows but doesn't shrink; used marks how many entries belong to the current text,
    // and draw stops there.
    if (paragraphs.size() < (size_t) lines.size())
        paragraphs.resize ((size_t) lines.size());
    used = (size_t) lines.size();

    float height = 0.0f;
    for (size_t i = 0; i < used; ++i)
    {
        // An empty paragraph still takes a line.
        const auto& line = lines[(int) i];
        // A space stands in for the empty line because it has the height of a line of text. Three
        // paragraphs of 15 give 45 + 2 * 2 = 49.
        height += paragraphs[i].get (line.isEmpty() ? juce::String (" ") : line, font, colour, width).getHeight();
        if (i > 0)
            height += lineSpacing;
    }
    return height;
}

// Lays nothing out, so layout must have run for the same text first. The spacing here must match
// the one there, or the paragraphs drift from the measured height.
void CachedParagraphLayouts::draw (juce::Graphics& g, juce::Rectangle<float> area) const
{
    constexpr float lineSpacing = 2.0f;
    float y = area.getY();
    for (size_t i = 0; i < used; ++i)
    {
        const auto& paragraph = paragraphs[i].current();
        paragraph.draw (g, { area.getX(), y, area.getWidth(), paragraph.getHeight() });
        y += paragraph.getHeight() + lineSpacing;
    }
}

//==================================================================================================
void ChatTranscript::appendMessage (int role, const juce::String& text)
{
    ChatMsg msg;
    msg.role = role;
    msg.text = text;
    items.push_back (std::move (msg));
    relayout (getWidth());
}

void ChatTranscript::addUser (const juce::String& text) { appendMessage (0, text); }
void ChatTranscript::addAssistant() { appendMessage (1, {}); }
void ChatTranscript::addNotice (const juce::String& text) { appendMessage (2, text); }
void ChatTranscript::addError (const juce::String& text) { appendMessage (3, text); }

// Returns the last message if it is an answer, else opens a new one, so content that arrives after
// a notice or error starts a fresh answer. The reference points into items and is lost when
// another message is added.
ChatMsg& ChatTranscript::ensureAssistant()
{
    if (items.empty() || items.back().role != 1)
    {
        ChatMsg answer;
        answer.role = 1;
        items.push_back (std::move (answer));
    }
    return items.back();
}

void ChatTranscript::appendAssistant (const juce::String& text)
{
    auto& answer = ensureAssistant();
    // Text after a tool card opens a new block, which keeps the order of arrival: text, tool, text
    // makes three blocks. A default block has kind 0, text.
    if (answer.blocks.empty() || answer.blocks.back().kind != 0)
        answer.blocks.emplace_back();
    answer.blocks.back().text += text;
    relayout (getWidth());
}

void ChatTranscript::addTool (const ChatToolEntry& entry)
{
    auto& answer = ensureAssistant();
    // Consecutive tools of the same sort share a card; text in between, or a switch between
    // analysis and change, starts another.
    if (answer.blocks.empty() || answer.blocks.back().kind != 1 || answer.blocks.back().analysis != entry.analysis)
    {
        ChatBlock card;
        card.kind = 1;
        card.analysis = entry.analysis;
        // Cards of changes start folded to their header, analysis cards open.
        card.collapsed = ! entry.analysis;
        answer.blocks.push_back (std::move (card));
    }
    answer.blocks.back().tools.push_back (entry);
    relayout (getWidth());
}

void ChatTranscript::markComplete()
{
    // Searches from the end because a notice or error may follow the answer. Completion makes room
    // for the thumbs, hence the relayout below.
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (it->role == 1)
        {
            it->complete = true;
            break;
        }
    relayout (getWidth());
}

void ChatTranscript::clear()
{
    items.clear();
    relayout (getWidth());
}

//==================================================================================================
int ChatTranscript::textBlockHeight (ChatBlock& block, int width)
{
    // Trimmed exactly as paintAnswer trims it, so painting finds the layout cached. Blank text has
    // height 0 and takes no gap in relayout.
    const auto text = block.text.trim();
    if (text.isEmpty())
        return 0;
    return ceilOf (block.textLayout.layout (text, bodyFont(), palette().text, textWidth (width)));
}

// These heights must agree with what paintCard and its row painters draw, since relayout stores
// the result as the card's bounds.
int ChatTranscript::toolCardHeight (ChatBlock& block, int width)
{
    if (block.tools.empty())
        return 0;
    // A 26 px header, 22 px a row and 6 px below the last one: two rows make 76.
    if (block.analysis)
        return 32 + 22 * (int) block.tools.size();
    if (block.collapsed)
        return 30;

    // Rows are only ever appended to a card here, so a cache keeps its row when the vector grows.
    block.rowLayouts.resize (block.tools.size());
    int height = 30;
    for (size_t i = 0; i < block.tools.size(); ++i)
    {
        const auto& summary = block.tools[i].summary;
        if (summary.isEmpty())
        {
            // The same as a row with a summary of the least height: 40 + 6.
            height += 46;
            continue;
        }
        const auto& layout = block.rowLayouts[i].get (summary, summaryFont(), palette().textSecondary, chainSummaryWidth (width));
        // A summary 27 px tall makes a row of 67, and a card with just that row 97.
        height += 40 + juce::jmax (6, ceilOf (layout.getHeight()));
    }
    return height;
}

int ChatTranscript::simpleHeight (ChatMsg& msg, int width)
{
    // At 32 or less the margins leave no width for text.
    if (width < 33)
        return 0;
    switch (msg.role)
    {
        case 2:
            return notifyHeight;
        case 3:
            return ceilOf (msg.textLayout.get (msg.text, bodyFont(), errorColour, textWidth (width)).getHeight());
        default:
            // The 18 is the bubble's padding, 9 above and 9 below the text in paintUser.
            return ceilOf (msg.textLayout.get (msg.text, bodyFont(), juce::Colours::white, bubbleTextWidth (width)).getHeight()) + 18;
    }
}

// Stacks the messages from the top margin down, storing bounds in component coordinates, then fits
// the component's height to them. Call it after each change to items, since painting and clicks
// rely on the stored bounds.
void ChatTranscript::relayout (int width)
{
    // Without a width nothing can be laid out yet; the messages wait in items until resized brings
    // one.
    if (width < 1)
        return;

    // Asked before the height changes, because afterwards a view that was at the bottom may no
    // longer look so. suppressAutoScroll overrides the answer, and without a callback the view
    // counts as at the bottom.
    const bool keepAtBottom = suppressAutoScroll ? false : (isNearBottom ? isNearBottom() : true);
    const int w = width - 2 * margin;
    int y = margin;

    for (auto& msg : items)
    {
        if (msg.role != 1)
        {
            const int h = simpleHeight (msg, width);
            msg.bounds = { margin, y, w, h };
            y += h + messageGap;
            continue;
        }

        const int start = y;
        bool anyVisible = false, holdsText = false;
        for (auto& block : msg.blocks)
        {
            const int h = block.kind == 1 ? toolCardHeight (block, width) : textBlockHeight (block, width);
            // The gap goes in only between blocks that show something. Text of 40, a blank block
            // and a folded card of 30 take 40 + 10 + 30 = 80.
            if (h >= 1 && anyVisible)
                y += blockGap;
            anyVisible = anyVisible || h >= 1;
            block.bounds = { margin, y, w, h };
            y += h;
            holdsText = holdsText || (block.kind == 0 && block.text.trim().isNotEmpty());
        }
        // Thumbs appear once the answer is complete and has text; an answer of tool cards alone
        // gets none. The 34 px are 8 of space and a row of 26.
        if (msg.complete && holdsText)
        {
            msg.feedbackBounds = { margin, y + 8, w, 26 };
            y += 34;
        }
        else
        {
            // Empty bounds are how paintThumbs and rateAt know that there is no row, so old ones
            // must be cleared.
            msg.feedbackBounds = {};
        }
        msg.bounds = { margin, start, w, juce::jmax (y - start, 0) };
        y += messageGap;
    }

    // The last message already added its 14 px gap; 2 more make the bottom margin 16, like the
    // top.
    const int total = y + 2;
    // setSize calls resized, which calls back into relayout. That inner pass finds the size
    // already right and doesn't set it again, so the recursion ends; without this test it would
    // rely on setSize alone to stop it.
    if (getWidth() != width || getHeight() != total)
        setSize (width, total);
    // Needed even when the size is unchanged, as new text may fit on the last line.
    repaint();

    if (onLaidOut)
        onLaidOut (keepAtBottom);
}

void ChatTranscript::resized() { relayout (getWidth()); }

//==================================================================================================
void ChatTranscript::paint (juce::Graphics& g)
{
    const auto clip = g.getClipBounds();
    for (auto& msg : items)
    {
        // A message of no height is tested as 1 px tall, since an empty rectangle intersects
        // nothing.
        if (! msg.bounds.withHeight (juce::jmax (msg.bounds.getHeight(), 1)).intersects (clip))
            continue;

        switch (msg.role)
        {
            case 0:
                paintUser (g, msg);
                break;
            case 1:
                paintAnswer (g, msg);
                break;
            case 2:
                g.setColour (palette().textDim);
                g.setFont (juce::Font (11.0f));
                g.drawText (msg.text, msg.bounds, juce::Justification::centred, true);
                break;
            default:
                msg.textLayout.get (msg.text, bodyFont(), errorColour, textWidth (getWidth())).draw (g, msg.bounds.toFloat());
                break;
        }
    }
}

void ChatTranscript::paintUser (juce::Graphics& g, ChatMsg& msg)
{
    const int width = getWidth();
    const auto& layout = msg.textLayout.get (msg.text, bodyFont(), juce::Colours::white, bubbleTextWidth (width));
    const int lw = ceilOf (layout.getWidth());
    const auto y = msg.bounds.getY(), h = msg.bounds.getHeight();
    // The bubble hugs its text and ends at the right margin: in a view 432 wide, text of 100 gives
    // x = 290 and width 126, so the right edge is 416.
    const juce::Rectangle<int> bubble (width - lw - 42, y, lw + 26, h);

    g.setColour (palette().accent);
    g.fillRoundedRectangle (bubble.toFloat(), 13.0f);
    layout.draw (g, juce::Rectangle<int> (bubble.getX() + 13, y + 9, juce::jmax (bubble.getWidth() - 26, 0), juce::jmax (h - 18, 0)).toFloat());
}

void ChatTranscript::paintAnswer (juce::Graphics& g, ChatMsg& msg)
{
    for (auto& block : msg.blocks)
    {
        if (block.kind == 1)
        {
            paintCard (g, block);
            continue;
        }
        const auto text = block.text.trim();
        if (text.isEmpty())
            continue;
        // Usually answered from the caches relayout filled. Colour is part of a cached layout, so
        // after a theme change this call remakes the paragraphs before draw uses them.
        block.textLayout.layout (text, bodyFont(), palette().text, textWidth (getWidth()));
        block.textLayout.draw (g, block.bounds.toFloat());
    }
    paintThumbs (g, msg);
}

void ChatTranscript::paintCard (juce::Graphics& g, ChatBlock& block)
{
    const auto& p = palette();
    const auto r = block.bounds;
    if (r.isEmpty())
        return;

    fillOutlined (g, r.toFloat(), 12.0f, p.inset, p.hairline);

    // The header heights, 26 and 30, are those counted in toolCardHeight; toggleCardAt takes the
    // same 30 as its click area.
    const int hh = juce::jmin (r.getHeight(), block.analysis ? 26 : 30);
    // Serves title and caption alike. In a card 400 wide it is 387: the title runs from 13 to the
    // right edge, the caption from the left edge to 13 px short of the right one.
    const int textWidthInCard = juce::jmax (r.getWidth() - 13, 0);
    g.setColour (p.text);
    g.setFont (juce::Font (block.analysis ? 10.0f : 11.0f, juce::Font::bold));
    g.drawText (block.analysis ? "ANALYSIS" : "APPLIED CHAIN", r.getX() + 13, r.getY(), textWidthInCard, hh,
                juce::Justification::centredLeft, true);

    juce::String caption;
    if (block.analysis)
        caption = "read-only";
    else if (block.collapsed)
        caption = juce::String ((int) block.tools.size()) + (block.tools.size() == 1 ? " effect  " : " effects  ") + juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xb8"));
    else
        caption = juce::String (juce::CharPointer_UTF8 ("All reversible  \xe2\x96\xbe"));
    g.setColour (block.analysis ? p.textDim : p.accent);
    g.setFont (juce::Font (10.5f));
    g.drawText (caption, r.getX(), r.getY(), textWidthInCard, hh, juce::Justification::centredRight, true);

    // A folded card is its header alone, so there is no divider and there are no rows.
    if (! block.analysis && block.collapsed)
        return;

    g.setColour (p.hairline);
    // The divider takes the header's last pixel line, so the rows start right below it.
    g.fillRect (r.getX(), r.getY() + hh - 1, r.getWidth(), 1);
    const juce::Rectangle<int> rows (r.getX(), r.getY() + hh, r.getWidth(), r.getHeight() - hh);
    if (block.analysis)
        paintAnalysisRows (g, block, rows);
    else
        paintChainRows (g, block, rows);
}

void ChatTranscript::paintAnalysisRows (juce::Graphics& g, const ChatBlock& block, juce::Rectangle<int> rows)
{
    const auto& p = palette();
    const juce::Font labelFont (11.5f, juce::Font::bold);
    const int cx = rows.getX(), cw = rows.getWidth();
    int y = rows.getY(), remaining = rows.getHeight();

    for (const auto& row : block.tools)
    {
        // Rows are cut to the space left, so they can't run past the card's bounds.
        const int rh = juce::jmin (remaining, 22);
        g.setColour (row.hue);
        g.fillEllipse ((float) (cx + 15), (float) (y + rh / 2 - 3), 6.0f, 6.0f);

        const int lw = ceilOf (labelFont.getStringWidthFloat (row.label));
        g.setColour (p.text);
        g.setFont (labelFont);
        g.drawText (row.label, cx + 30, y, lw, rh, juce::Justification::centredLeft, true);

        // The summary starts 10 px after the label and ends 13 px before the card's edge. With a
        // card 400 wide and a label of 90 it runs from 130 to 387; with 20 px or less it is left
        // out.
        const int sx = cx + 40 + lw, right = cx + cw - 13;
        if (row.summary.isNotEmpty() && right - sx > 20)
        {
            g.setColour (p.textSecondary);
            g.setFont (summaryFont());
            g.drawText (row.summary, sx, y, right - sx, rh, juce::Justification::centredLeft, true);
        }
        y += rh;
        remaining -= rh;
    }
}

void ChatTranscript::paintChainRows (juce::Graphics& g, ChatBlock& block, juce::Rectangle<int> rows)
{
    const auto& p = palette();
    const int cx = rows.getX(), cw = rows.getWidth();
    // Gives the same width as chainSummaryWidth, so the layouts measured for the card's height are
    // reused here.
    const int tw = cw < 102 ? 40 : cw - 61;
    int y = rows.getY(), remaining = rows.getHeight();
    // Sized before the loop, so the summary pointer taken into this vector stays valid while its
    // row is drawn.
    block.rowLayouts.resize (block.tools.size());

    for (size_t i = 0; i < block.tools.size(); ++i)
    {
        const auto& row = block.tools[i];
        const juce::TextLayout* summary = nullptr;
        int m = 0;
        if (row.summary.isNotEmpty())
        {
            summary = &block.rowLayouts[i].get (row.summary, summaryFont(), p.textSecondary, (float) tw);
            m = ceilOf (summary->getHeight());
        }
        // The 40 is 29 px above the summary and 11 below. The least summary height of 6 gives 46,
        // which leaves the 24 px square 11 px above and below.
        const int rh = juce::jmin (remaining, juce::jmax (m, 6) + 40);

        if (i > 0)
        {
            g.setColour (p.hairline);
            g.fillRect (cx, y, cw, 1);
        }
        g.setColour (row.hue.withAlpha (0.18f));
        g.fillRoundedRectangle ((float) (cx + 13), (float) (y + 11), 24.0f, 24.0f, 7.0f);
        g.setColour (p.text);
        g.setFont (juce::Font (12.0f, juce::Font::bold));
        g.drawText (row.label, cx + 48, y + 11, tw, 16, juce::Justification::topLeft, true);
        if (summary != nullptr)
            summary->draw (g, juce::Rectangle<int> (cx + 48, y + 29, tw, m).toFloat());

        y += rh;
        remaining -= rh;
    }
}

void ChatTranscript::paintThumbs (juce::Graphics& g, const ChatMsg& msg)
{
    const auto row = msg.feedbackBounds;
    if (row.getWidth() <= 0 || row.getHeight() <= 0)
        return;

    const auto& p = palette();
    // In the 26 px row this puts the 18 px thumbs 4 px from top and bottom. rateAt repeats these
    // positions for its click areas, so change them together.
    const int fx = row.getX(), ty = row.getBottom() - 22;
    drawThumb (g, thumbsUpGlyph, juce::Rectangle<int> (fx, ty, thumbSize, thumbSize).toFloat(),
               msg.rating == 1 ? p.accent : p.textDim, msg.rating == 1);
    drawThumb (g, thumbsDownGlyph, juce::Rectangle<int> (fx + 28, ty, thumbSize, thumbSize).toFloat(),
               msg.rating == 2 ? errorColour : p.textDim, msg.rating == 2);

    if (msg.rating != 0)
    {
        g.setColour (p.textDim);
        g.setFont (juce::Font (10.5f));
        g.drawText ("Thanks for the feedback", fx + 54, ty, row.getWidth(), thumbSize, juce::Justification::centredLeft, true);
    }
}

//==================================================================================================
void ChatTranscript::mouseDown (const juce::MouseEvent& e)
{
    const auto at = e.getPosition();
    // One click does one thing: the thumbs are tried only if no card header took it.
    if (! toggleCardAt (at))
        rateAt (at);
}

bool ChatTranscript::toggleCardAt (juce::Point<int> at)
{
    for (auto& msg : items)
    {
        if (msg.role != 1)
            continue;
        for (auto& block : msg.blocks)
        {
            if (block.kind != 1 || block.analysis)
                continue;
            // Only the header folds and unfolds the card; clicks on its rows are passed over.
            const auto header = block.bounds.withHeight (30);
            if (! header.contains (at))
                continue;

            block.collapsed = ! block.collapsed;
            // Opening a card mustn't scroll the header away from the pointer, so relayout is made
            // to report false. The earlier value is put back because the owner may have set the
            // flag itself.
            const bool previous = suppressAutoScroll;
            suppressAutoScroll = true;
            relayout (getWidth());
            suppressAutoScroll = previous;
            return true;
        }
    }
    return false;
}

// An answer can be rated once: a rated row no longer takes clicks.
bool ChatTranscript::rateAt (juce::Point<int> at)
{
    for (auto& msg : items)
    {
        const auto row = msg.feedbackBounds;
        if (msg.role != 1 || row.getWidth() <= 0 || row.getHeight() <= 0 || msg.rating != 0)
            continue;

        const int ty = row.getBottom() - 22;
        const juce::Rectangle<int> up (row.getX(), ty, thumbSize, thumbSize), down (row.getX() + 28, ty, thumbSize, thumbSize);
        const int rating = up.contains (at) ? 1 : (down.contains (at) ? 2 : 0);
        if (rating == 0)
            continue;

        // The rating is stored before onRate runs and msg isn't used after it, so the handler sees
        // the final state.
        msg.rating = rating;
        repaint();
        if (onRate)
            onRate (rating == 1 ? "up" : "down", buildTranscript());
        return true;
    }
    return false;
}

// Exports the conversation as role word and text, oldest first. Tool rows are left out, and an
// answer's text blocks are joined by line breaks.
ChatTranscript::Exported ChatTranscript::buildTranscript() const
{
    static const char* const roleWords[] = { "user", "assistant", "notice", "error" };
    constexpr int maxCharacters = 4000;
    constexpr size_t maxPairs = 40;

    Exported pairs;
    for (const auto& msg : items)
    {
        juce::String text;
        if (msg.role == 1)
        {
            juce::StringArray texts;
            for (const auto& block : msg.blocks)
                if (block.kind == 0 && block.text.isNotEmpty())
                    texts.add (block.text);
            text = texts.joinIntoString ("\n");
        }
        else
        {
            text = msg.text;
        }
        // Messages without text, such as an answer of tool cards alone, are dropped before the
        // limit below and use up no place.
        if (text.isEmpty())
            continue;
        pairs.emplace_back (roleWords[juce::jlimit (0, 3, msg.role)], text.substring (0, maxCharacters));
    }

    // Keeps the newest entries: of 45 the first 5 go. A pair is one message with its role, not a
    // question and its answer.
    if (pairs.size() > maxPairs)
        pairs.erase (pairs.begin(), pairs.end() - (std::ptrdiff_t) maxPairs);
    return pairs;
}
