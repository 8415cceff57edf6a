/*
 * Draws the response graph of one parametric EQ effect above a rack of band cards, and turns
 * mouse, wheel and card input into changes of that effect in the document. No copy of the band
 * list is kept: the effect is looked up by id on use, and documentChanged brings selection and
 * cards back in line. Card steps write one recorded field, adding, removing and resetting replace
 * the whole effect, and drags and wheel turns write live through a GestureRecorder. Pending
 * gestures are closed before any other recorded write. Band indices held over time are checked
 * against a Structure snapshot before use.
 */
#include "ui/panes/ParametricEQEditor.h"

#include "document/AudioDocument.h"
#include "document/EffectRendering.h"
#include "document/GestureRecorder.h"
#include "ui/look/ButtonLookAndFeel.h"
#include "ui/look/ComboLookAndFeel.h"
#include "ui/look/ThemeManager.h"
#include "ui/panes/EqBandCard.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
const Palette& palette()
{
    return ThemeManager::getInstance().palette;
}

// The frequency axis starts here; its upper end is limitHz, which is highestHz or less, depending
// on the sample rate.
constexpr float lowestHz = 20.0f;
constexpr float highestHz = 20000.0f;
// The gain axis runs from minus to plus this value, so 0 dB lies exactly in the middle of the
// graph.
constexpr float gainRangeDb = 24.0f;
constexpr float lowestQ = 0.1f;
constexpr float highestQ = 10.0f;
// The sixth root of two: six steps up double the frequency. The down factor is its reciprocal, so
// a step up and a step down return to the start, 1000 Hz to about 1122 Hz and back.
constexpr float sixthOctaveUp = 1.122462f;
constexpr float sixthOctaveDown = 0.8908987f;
constexpr int spectrumDelayMs = 150;
constexpr int wheelCommitMs = 400;
// Must stay outside 1 to 6, which the same menu uses for the band types.
constexpr int removeItem = 100;

// The pitch of columns and rows is the card size plus a gap of 10 pixels. layoutRack and
// getPreferredHeight both count in these steps.
constexpr int cardWidth = 158, cardHeight = 116, cardColumn = 168, cardRow = 126;
constexpr int rackTop = 252;

juce::String bandId (int index, const char* field)
{
    return ParametricEQ::bandParameterId (index, field);
}

// The result is the outline of the dashes, 3 on and 3 off, so it has to be filled and not stroked.
juce::Path dashed (const juce::Path& path, float width)
{
    juce::Path result;
    const float dashes[] = { 3.0f, 3.0f };
    juce::PathStrokeType (width).createDashedStroke (result, path, dashes, 2);
    return result;
}
} // namespace

ParametricEQEditor::ParametricEQEditor (AudioDocument& doc, int id) : document (doc), effectId (id)
{
    themeChanged();
    summaryLabel.setFont (juce::Font (11.0f));
    addAndMakeVisible (summaryLabel);
    for (auto* button : { &addButton, &resetButton })
    {
        button->setLookAndFeel (&btnlnf::lookAndFeel());
        addAndMakeVisible (*button);
    }
    addButton.onClick = [this]
    {
        // The geometric mean of both ends is the middle of a logarithmic axis: with a limit of
        // 20000 Hz, the square root of 20000 * 20 gives about 632 Hz.
        addBandAt (std::sqrt (limitHz() * lowestHz), 0.0f);
    };
    resetButton.onClick = [this]
    {
        resetBands();
    };
    rackViewport.setScrollBarsShown (false, false);
    // The rack is a member, so the viewport must not delete it; false leaves ownership here.
    rackViewport.setViewedComponent (&rack, false);
    addAndMakeVisible (rackViewport);

    // The selection is set before the cards are built, so the first card shows as selected at
    // once.
    if (bandCount() > 0)
        selectedBand = 0;
    rebuildCards();

    backdrop.onResult = [this] (const EqBackdrop::Levels& levels)
    {
        spectrum = levels;
        repaint();
    };
    spectrumTimer.callback = [this]
    {
        recomputeSpectrum();
    };
    wheelTimer.callback = [this]
    {
        commitWheel();
    };
    // The first spectrum is requested through the same delay as later ones, so a resize or
    // document change soon after opening only restarts the wait.
    spectrumTimer.startTimer (spectrumDelayMs);
}

ParametricEQEditor::~ParametricEQEditor()
{
    // Both timer callbacks capture this, so they are stopped before anything else is taken down.
    spectrumTimer.stopTimer();
    wheelTimer.stopTimer();
    // A live change never escapes the history: a pending drag or wheel burst is recorded here.
    closeGestures();
    backdrop.cancel();
    for (auto* button : { &addButton, &resetButton })
        button->setLookAndFeel (nullptr);
    // The cards belong to the cards vector; this only detaches them from the rack and deletes
    // nothing.
    rack.removeAllChildren();
}

// Lookups --------------------------------------------------------------------------------------

const EffectInstance* ParametricEQEditor::instance() const
{
    return document.find (effectId);
}

// Null both when the id is no longer in the document and when it names an effect of another kind.
// Callers test this one result for both cases.
const ParametricEQ* ParametricEQEditor::eq() const
{
    const auto* found = instance();
    return found != nullptr ? dynamic_cast<const ParametricEQ*> (found->effect.get()) : nullptr;
}

// Pairs the effect object with its band count. A gesture, an open menu or a posted removal takes a
// snapshot and compares it later: a changed gain or frequency in the same object leaves it equal,
// while a swapped object or a different count does not, and then the remembered index is not used.
ParametricEQEditor::Structure ParametricEQEditor::structure() const
{
    return { eq(), bandCount() };
}

int ParametricEQEditor::bandCount() const
{
    const auto* current = eq();
    return current != nullptr ? (int) current->bands.size() : 0;
}

double ParametricEQEditor::sampleRate() const
{
    return std::max (document.sampleRate, 1.0);
}

// Checks the index itself, so -1 or an index past the end gives false.
bool ParametricEQEditor::isGainType (int index) const
{
    const auto* current = eq();
    return current != nullptr && index >= 0 && index < bandCount() && usesGain (current->bands[(size_t) index].type);
}

// The value as the effect's own parameter list reports it.
float ParametricEQEditor::bandField (int index, const char* field) const
{
    const auto param = document.findEffectParameter (effectId, bandId (index, field));
    return param.has_value() ? param->value : 0.0f;
}

ParametricEQEditor::BandCard* ParametricEQEditor::getCard (int index) const
{
    return index >= 0 && index < (int) cards.size() ? cards[(size_t) index].get() : nullptr;
}

// Colours go by position and not by band, so they shift when an earlier band is removed. The ninth
// band (index 8) starts again with the first colour.
juce::Colour ParametricEQEditor::bandColour (int index)
{
    static const std::array<juce::uint32, 8> colours { 0xff5e9df6, 0xff7a7cf5, 0xffb57bff, 0xfff5a524,
                                                       0xff4cc2c2, 0xfff65e9d, 0xff7ed957, 0xffe0c24c };
    return juce::Colour (colours[(size_t) (std::abs (index) % 8)]);
}

// Decides whether a vertical drag changes the band, where its handle sits and whether a reset
// touches its gain.
bool ParametricEQEditor::usesGain (ParametricEQ::BandType type)
{
    return type != ParametricEQ::LowPass && type != ParametricEQ::HighPass && type != ParametricEQ::Notch;
}

juce::String ParametricEQEditor::typeName (int type)
{
    return ParametricEQ::bandTypeName ((ParametricEQ::BandType) type);
}

// Geometry -------------------------------------------------------------------------------------

float ParametricEQEditor::limitHz() const
{
    // Stays below half the sample rate: 44100 Hz gives 19845 Hz, while at 48000 Hz the product is
    // 21600 and the 20000 Hz cap applies.
    return (float) std::min (0.45 * sampleRate(), (double) highestHz);
}

// The plot without its labels, shared by painting and hit testing so that both agree. In an editor
// at least 250 pixels high it starts at y 42 and is 196 high, ending at 238; the frequency labels
// below it end at 249, just above the rack at 252. The 34 pixels on each side leave room for the
// gain labels.
juce::Rectangle<float> ParametricEQEditor::graphArea() const
{
    const int header = std::min (getHeight(), 30);
    return juce::Rectangle<int> (34, header + 12, std::max (getWidth() - 68, 0),
                                 std::max (std::min (getHeight() - header, 220) - 24, 0))
        .toFloat();
}

// Maps a frequency to the logarithmic axis. Values outside 20 Hz to limitHz land on the nearer
// edge, and the test for low values also keeps zero and negative input away from the logarithm.
float ParametricEQEditor::freqToX (float freqHz) const
{
    const auto graph = graphArea();
    const auto limit = limitHz();
    const float t = freqHz < lowestHz ? 0.0f : std::log10 (std::min (freqHz, limit) / lowestHz) / std::log10 (limit / lowestHz);
    return graph.getX() + graph.getWidth() * t;
}

// The inverse of freqToX. The position is clamped first, so a drag that leaves the graph sideways
// stops at 20 Hz or limitHz.
float ParametricEQEditor::xToFreq (float x) const
{
    const auto graph = graphArea();
    const float t = juce::jlimit (0.0f, 1.0f, (x - graph.getX()) / std::max (graph.getWidth(), 1.0f));
    return lowestHz * std::pow (limitHz() / lowestHz, t);
}

// Gains beyond the range stick to the top or bottom edge. With the graph from 42 to 238, 0 dB
// gives y 140 and +12 dB gives 238 - 196 * 36 / 48 = 91.
float ParametricEQEditor::gainToY (float gainDb) const
{
    const auto graph = graphArea();
    return graph.getBottom() - graph.getHeight() * (juce::jlimit (-gainRangeDb, gainRangeDb, gainDb) + gainRangeDb) / (2.0f * gainRangeDb);
}

// The inverse of gainToY, clamped the same way; the divisor is at least 1, so a graph without
// height does not divide by zero.
float ParametricEQEditor::yToGain (float y) const
{
    const auto graph = graphArea();
    return juce::jlimit (0.0f, 1.0f, (graph.getBottom() - y) / std::max (graph.getHeight(), 1.0f)) * 2.0f * gainRangeDb - gainRangeDb;
}

// The spectrum has its own level scale, taken from its top and bottom and unrelated to the gain
// axis. The span is at least 1, which keeps equal ends from dividing by zero.
float ParametricEQEditor::specToY (float levelDb) const
{
    const auto graph = graphArea();
    const auto span = std::max (spectrum.top - spectrum.bottom, 1.0f);
    return graph.getBottom() - graph.getHeight() * juce::jlimit (0.0f, 1.0f, (levelDb - spectrum.bottom) / span);
}

float ParametricEQEditor::bandResponseDb (int index, float freqHz) const
{
    const auto* current = eq();
    if (current == nullptr || index < 0 || index >= bandCount())
        return 0.0f;
    // Works on a copy that is switched on and placed alone in a temporary EQ. The other bands do
    // not add to the result, and a band that is off still reports its shape.
    auto band = current->bands[(size_t) index];
    band.on = true;
    return ParametricEQ ({ band }).responseDb (freqHz, sampleRate());
}

std::vector<juce::Point<float>> ParametricEQEditor::totalResponseCurve() const
{
    std::vector<juce::Point<float>> points;
    const auto* current = eq();
    const auto graph = graphArea();
    if (current == nullptr || graph.isEmpty())
        return points;
    // One point per pixel column plus one for the right edge: a graph 500 pixels wide gives 501
    // points.
    const auto columns = (int) graph.getWidth();
    points.reserve ((size_t) columns + 1);
    for (int i = 0; i <= columns; ++i)
    {
        const auto x = graph.getX() + (float) i;
        const auto db = current->responseDb (xToFreq (x), sampleRate());
        points.emplace_back (x, juce::jlimit (graph.getY(), graph.getBottom(), gainToY (db)));
    }
    return points;
}

// Painting and hit testing both take the position from here, so a handle is grabbed where it is
// drawn. The dragged band uses the values under the mouse and the others the stored ones.
juce::Point<float> ParametricEQEditor::handlePosition (int index) const
{
    const auto* current = eq();
    if (current == nullptr || index < 0 || index >= bandCount())
        return {};
    const auto& band = current->bands[(size_t) index];
    const bool dragging = index == dragBand;
    const auto freq = dragging ? dragFreq : band.freqHz;
    if (isGainType (index))
        return { freqToX (freq), gainToY (dragging ? dragGain : band.gainDb) };
    // Without a gain of its own the band has no height to show, so its handle rides on the total
    // curve at its frequency.
    return { freqToX (freq), gainToY (current->responseDb (freq, sampleRate())) };
}

int ParametricEQEditor::hitBand (juce::Point<float> position) const
{
    int best = -1;
    // Squared pixels: a handle is hit when its centre is less than 11 pixels away. The limit
    // shrinks with each closer handle, so the nearest wins, and the lower index wins a tie.
    float bestDistance = 121.0f;
    for (int i = 0; i < bandCount(); ++i)
    {
        const auto distance = handlePosition (i).getDistanceSquaredFrom (position);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

// Writing --------------------------------------------------------------------------------------

void ParametricEQEditor::writeRecorded (int index, const char* field, float value)
{
    if (eq() == nullptr || index < 0 || index >= bandCount())
        return;
    // A pending burst goes into the history first, so the steps undo in the order they were made.
    closeGestures();
    document.setEffectParameter (effectId, bandId (index, field), value, true, bandField (index, field), true);
}

// The whole effect is replaced in one step, since a change to the number of bands cannot be
// written as a single parameter. It does not close gestures itself; its callers do that first.
void ParametricEQEditor::replaceBands (std::vector<ParametricEQ::Band> bands, const juce::String& undoName)
{
    document.replaceEffect (effectId, std::make_unique<ParametricEQ> (std::move (bands)), undoName, true);
}

void ParametricEQEditor::addBandAt (float freqHz, float gainDb)
{
    const auto* current = eq();
    if (current == nullptr || bandCount() >= maxBands)
        return;
    closeGestures();
    auto bands = current->bands;
    ParametricEQ::Band band; // a peak at the default width
    band.freqHz = juce::jlimit (lowestHz, highestHz, freqHz);
    band.gainDb = juce::jlimit (-gainRangeDb, gainRangeDb, gainDb);
    bands.push_back (band);
    // Taken before the vector is moved from; afterwards its size could no longer be relied on.
    const auto added = (int) bands.size() - 1;
    replaceBands (std::move (bands), "Add EQ band");
    selectedBand = added;
    rebuildCards();
    repaint();
}

// The last band cannot be removed: with fewer than two, nothing happens.
void ParametricEQEditor::removeBand (int index)
{
    const auto* current = eq();
    if (current == nullptr || bandCount() < 2 || index < 0 || index >= bandCount())
        return;
    closeGestures();
    auto bands = current->bands;
    bands.erase (bands.begin() + index);
    const auto remaining = (int) bands.size();
    replaceBands (std::move (bands), "Remove EQ band");
    // Keeps the index within the shorter list: with the last of four selected, index 3 becomes 2.
    // With nothing selected, the first band is taken.
    selectedBand = selectedBand < 0 ? 0 : std::min (selectedBand, remaining - 1);
    rebuildCards();
    repaint();
}

// Switches the bands on and sets gains to 0 dB where the type has one. Type, frequency and Q stay,
// so a low-pass band keeps filtering after a reset.
void ParametricEQEditor::resetBands()
{
    const auto* current = eq();
    if (current == nullptr)
        return;
    closeGestures();
    auto bands = current->bands;
    for (auto& band : bands)
    {
        band.on = true;
        if (usesGain (band.type))
            band.gainDb = 0.0f;
    }
    replaceBands (std::move (bands), "Reset EQ");
    rebuildCards();
    repaint();
}

void ParametricEQEditor::selectBand (int index)
{
    selectedBand = index;
    updateCards();
    repaint();
}

void ParametricEQEditor::toggleBand (int index)
{
    // The parameter list carries the switch as a number, so anything above one half counts as on.
    writeRecorded (index, "on", bandField (index, "on") > 0.5f ? 0.0f : 1.0f);
}

// Steps by a ratio, so each click covers the same distance on the logarithmic axis, while gain and
// Q step by fixed amounts.
void ParametricEQEditor::stepFreq (int index, bool up)
{
    const auto now = bandField (index, "freq");
    writeRecorded (index, "freq", juce::jlimit (lowestHz, limitHz(), now * (up ? sixthOctaveUp : sixthOctaveDown)));
}

void ParametricEQEditor::stepGain (int index, bool up)
{
    const auto now = bandField (index, "gain");
    writeRecorded (index, "gain", juce::jlimit (-gainRangeDb, gainRangeDb, now + (up ? 0.5f : -0.5f)));
}

void ParametricEQEditor::stepQ (int index, bool up)
{
    const auto now = bandField (index, "q");
    writeRecorded (index, "q", juce::jlimit (lowestQ, highestQ, now + (up ? 0.1f : -0.1f)));
}

void ParametricEQEditor::setBandType (int index, int type)
{
    writeRecorded (index, "type", (float) type);
}

// An index that names no band gives an empty menu, which showTypeMenu takes as a sign not to open
// one.
juce::PopupMenu ParametricEQEditor::typeMenu (int index) const
{
    juce::PopupMenu menu;
    const auto* current = eq();
    if (current == nullptr || index < 0 || index >= bandCount())
        return menu;
    const auto currentType = (int) current->bands[(size_t) index].type;
    menu.setLookAndFeel (&combolnf::lookAndFeel());
    // Item ids are the type plus one, because a popup menu reports 0 when it is dismissed;
    // typeMenuChosen takes the one off again.
    for (int type = 0; type < 6; ++type)
        menu.addItem (type + 1, typeName (type), true, type == currentType);
    menu.addSeparator();
    menu.addItem (removeItem, "Remove band", bandCount() >= 2);
    return menu;
}

void ParametricEQEditor::typeMenuChosen (int index, int result)
{
    if (result == removeItem)
        removeBand (index);
    else if (result >= 1 && result <= 6)
        setBandType (index, result - 1);
}

void ParametricEQEditor::showTypeMenu (int index)
{
    auto menu = typeMenu (index);
    if (menu.getNumItems() == 0)
        return;
    juce::Component* target = this;
    if (auto* card = getCard (index))
        target = &card->typeButton;
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target), typeMenuHandler (index));
}

// The menu answers later, when the editor may be gone or the bands replaced. The safe pointer
// covers the first case and the snapshot taken at opening the second; either way the answer is
// dropped.
std::function<void (int)> ParametricEQEditor::typeMenuHandler (int index)
{
    return [safe = juce::Component::SafePointer<ParametricEQEditor> (this), index, opened = structure()] (int result)
    {
        if (safe != nullptr && safe->structure() == opened)
            safe->typeMenuChosen (index, result);
    };
}

// Cards ----------------------------------------------------------------------------------------

void ParametricEQEditor::rebuildCards()
{
    cards.clear();
    rack.removeAllChildren();
    for (int i = 0; i < bandCount(); ++i)
    {
        auto card = std::make_unique<BandCard>();
        card->onSelect = [this, i]
        {
            selectBand (i);
        };
        card->onToggle = [this, i]
        {
            toggleBand (i);
        };
        // Removing rebuilds the rack, card and button included: it runs once the click is over,
        // on the band clicked unless bands came or went in between.
        card->onRemove = [safe = juce::Component::SafePointer<ParametricEQEditor> (this), i]
        {
            if (safe == nullptr)
                return;
            juce::MessageManager::callAsync ([safe, i, clicked = safe->structure()]
                                             {
                                                 if (safe != nullptr && safe->structure() == clicked)
                                                     safe->removeBand (i); });
        };
        card->onTypeMenu = [this, i]
        {
            selectBand (i);
            showTypeMenu (i);
        };
        card->onStepFreq = [this, i] (bool up)
        {
            stepFreq (i, up);
        };
        card->onStepGain = [this, i] (bool up)
        {
            stepGain (i, up);
        };
        card->onStepQ = [this, i] (bool up)
        {
            stepQ (i, up);
        };
        rack.addAndMakeVisible (*card);
        cards.push_back (std::move (card));
    }
    layoutRack();
    reportPreferredHeightIfChanged();
    updateCards();
}

// Refreshes the existing cards without recreating them, so it may run while a card's button is
// being clicked. Cards and bands can differ in number for a moment, so the loop stops at the
// shorter of the two.
void ParametricEQEditor::updateCards()
{
    const auto count = bandCount();
    summaryLabel.setText (juce::String (count) + (count == 1 ? " band" : " bands"), juce::dontSendNotification);
    addButton.setEnabled (eq() != nullptr && count < maxBands);
    const auto* current = eq();
    for (int i = 0; i < (int) cards.size() && current != nullptr && i < count; ++i)
        cards[(size_t) i]->update (current->bands[(size_t) i], i == selectedBand, bandColour (i), count > 1);
}

void ParametricEQEditor::layoutRack()
{
    const auto width = rackViewport.getWidth();
    // Adding 6 fits as many whole cards as possible: a width of 500 gives 506 / 168 = 3 columns at
    // x 2, 170 and 338, the last ending at 496. A narrow rack still has one column.
    const auto columns = std::max ((width + 6) / cardColumn, 1);
    // Rounds up: four cards in three columns take (4 + 2) / 3 = 2 rows. An empty rack counts as
    // one row.
    const auto rows = (std::max ((int) cards.size(), 1) + columns - 1) / columns;
    rack.setSize (width, std::max (cardRow * rows + 6, rackViewport.getHeight()));
    for (int i = 0; i < (int) cards.size(); ++i)
        cards[(size_t) i]->setBounds ((i % columns) * cardColumn + 2, (i / columns) * cardRow + 8, cardWidth, cardHeight);
}

int ParametricEQEditor::getPreferredHeight() const
{
    // The 12 pixels are the margins that resized leaves beside the viewport. Both must change
    // together, or the columns counted here differ from those laid out.
    const auto width = std::max (getWidth() - 12, 0);
    const auto columns = std::max ((width + 6) / cardColumn, 1);
    const auto rows = (std::max ((int) cards.size(), 1) + columns - 1) / columns;
    // At this height the viewport gets 126 * rows + 2 pixels, and the last row of cards ends at
    // 126 * rows - 2, so no card is cut off.
    return 256 + cardRow * rows;
}

void ParametricEQEditor::reportPreferredHeightIfChanged()
{
    const auto height = getPreferredHeight();
    if (height == lastReportedHeight)
        return;
    // Stored before the callback, because an owner that resizes the editor from it comes back here
    // through resized; the heights then match and the loop ends.
    lastReportedHeight = height;
    if (onPreferredHeightChanged)
        onPreferredHeightChanged();
}

// Document -------------------------------------------------------------------------------------

void ParametricEQEditor::documentChanged()
{
    const auto count = bandCount();
    // Bands may have gone through an undo: with two left, a selected index of 4 becomes 1, and
    // with none it becomes -1, which means no selection.
    if (eq() != nullptr && selectedBand >= count)
        selectedBand = count - 1;
    // Runs before the cards are refreshed, so a drag aimed at an index of the old band list is
    // gone by then.
    dropGesturesOnNewStructure();
    // An equal count keeps the cards alive, which matters when the change came from a button on
    // one of them.
    if ((int) cards.size() == count)
        updateCards();
    else
        rebuildCards();
    // Restarting the running timer puts the request off again, so a stream of changes leads to one
    // spectrum after 150 ms of quiet.
    spectrumTimer.startTimer (spectrumDelayMs);
    repaint();
}

void ParametricEQEditor::themeChanged()
{
    // The label stores its colour and has to be told; the graph reads the palette while painting,
    // so a repaint is enough for it.
    summaryLabel.setColour (juce::Label::textColourId, palette().textSecondary);
    repaint();
}

void ParametricEQEditor::recomputeSpectrum()
{
    // The timer would otherwise repeat; stopping it here makes it fire once per start.
    spectrumTimer.stopTimer();
    const auto* found = instance();
    if (eq() == nullptr || document.getLength() <= 0)
    {
        // With no EQ or no audio, a result still on its way must not bring the old spectrum back.
        backdrop.cancel();
        spectrum = {};
        repaint();
        return;
    }
    // The instance needs no null test of its own, because eq() finds the effect through it and was
    // tested above.
    const auto range = EffectRendering::resolveRange (found->region, document.getLength());
    backdrop.request (document.getRendered(), range, sampleRate());
}

// Layout and painting --------------------------------------------------------------------------

void ParametricEQEditor::resized()
{
    // The row is cut from the right, each piece no wider than what remains, so a very narrow
    // editor gives empty areas instead of negative ones. The summary takes the rest.
    const auto header = juce::Rectangle<int> (8, 4, std::max (getWidth() - 16, 0), std::max (std::min (getHeight(), 30) - 8, 0));
    auto row = header;
    resetButton.setBounds (row.removeFromRight (std::min (row.getWidth(), 60)));
    row.removeFromRight (std::min (row.getWidth(), 6));
    addButton.setBounds (row.removeFromRight (std::min (row.getWidth(), 66)));
    row.removeFromRight (std::min (row.getWidth(), 10));
    summaryLabel.setBounds (row);
    rackViewport.setBounds (6, rackTop, std::max (getWidth() - 12, 0), std::max (getHeight() - 254, 0));
    layoutRack();
    reportPreferredHeightIfChanged();
    spectrumTimer.startTimer (spectrumDelayMs);
}

void ParametricEQEditor::paint (juce::Graphics& g)
{
    const auto graph = graphArea();
    g.setColour (palette().inset);
    g.fillRect (graph);
    paintGrid (g, graph);
    paintBackdrop (g, graph);
    // The band, total and handle painters below rely on this check; two of them use the effect
    // without testing it again.
    if (eq() == nullptr)
        return;
    paintBandCurves (g, graph);
    paintTotalCurve (g, graph);
    paintHandles (g);
}

void ParametricEQEditor::paintGrid (juce::Graphics& g, juce::Rectangle<float> graph) const
{
    g.setColour (palette().hairline);
    // Frequencies above limitHz are clamped to the right edge, so at 44100 Hz the 20 kHz line
    // coincides with the border.
    for (const auto hz : { 50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f, 20000.0f })
    {
        const auto x = freqToX (hz);
        if (x >= graph.getX() && x <= graph.getRight())
            g.drawVerticalLine ((int) x, graph.getY(), graph.getBottom());
    }
    // Zero comes last, in the stronger colour.
    for (const auto db : { -24.0f, -12.0f, 12.0f, 24.0f, 0.0f })
    {
        g.setColour (db == 0.0f ? palette().border : palette().hairline);
        g.drawHorizontalLine ((int) gainToY (db), graph.getX(), graph.getRight());
    }

    g.setColour (palette().textDim);
    g.setFont (juce::Font (9.0f));
    const std::pair<float, const char*> frequencies[] = { { 100.0f, "100" }, { 1000.0f, "1k" }, { 10000.0f, "10k" } };
    for (const auto& [hz, text] : frequencies)
        g.drawText (text, juce::Rectangle<float> (freqToX (hz) - 16.0f, graph.getBottom() + 1.0f, 32.0f, 10.0f), juce::Justification::centred);
    const std::pair<float, const char*> gains[] = { { 24.0f, "+24" }, { 12.0f, "+12" }, { 0.0f, "0" }, { -12.0f, "-12" }, { -24.0f, "-24" } };
    for (const auto& [db, text] : gains)
        g.drawText (text, juce::Rectangle<float> (graph.getX() - 32.0f, gainToY (db) - 6.0f, 28.0f, 12.0f), juce::Justification::centredRight);
}

void ParametricEQEditor::paintBackdrop (juce::Graphics& g, juce::Rectangle<float> graph) const
{
    // The two lists are read by the same index, so they must match in length, and an area needs at
    // least two points.
    if (spectrum.centres.size() < 2 || spectrum.centres.size() != spectrum.levels.size())
        return;
    juce::Path path;
    path.startNewSubPath (freqToX (spectrum.centres.front()), graph.getBottom());
    for (size_t i = 0; i < spectrum.centres.size(); ++i)
        path.lineTo (freqToX (spectrum.centres[i]), juce::jlimit (graph.getY(), graph.getBottom(), specToY (spectrum.levels[i])));
    path.lineTo (freqToX (spectrum.centres.back()), graph.getBottom());
    path.closeSubPath();
    g.setColour (palette().accentBright.withAlpha (0.12f));
    g.fillPath (path);
}

void ParametricEQEditor::paintBandCurves (juce::Graphics& g, juce::Rectangle<float> graph) const
{
    const auto* current = eq();
    for (int i = 0; i < bandCount(); ++i)
    {
        if (! current->bands[(size_t) i].on)
            continue;
        juce::Path curve;
        // Samples every 4 pixels, with the last position pulled back to the right edge: a width of
        // 10 is sampled at 0, 4, 8 and 10.
        for (float x = graph.getX();; x += 4.0f)
        {
            const auto xAt = std::min (x, graph.getRight());
            const auto y = juce::jlimit (graph.getY(), graph.getBottom(), gainToY (bandResponseDb (i, xToFreq (xAt))));
            if (curve.isEmpty())
                curve.startNewSubPath (xAt, y);
            else
                curve.lineTo (xAt, y);
            if (xAt >= graph.getRight())
                break;
        }
        // With no selection, all bands count as emphasised.
        const auto emphasised = selectedBand < 0 || i == selectedBand;
        g.setColour (bandColour (i).withAlpha (emphasised ? 0.42f : 0.2f));
        g.fillPath (dashed (curve, 1.3f));
    }
}

void ParametricEQEditor::paintTotalCurve (juce::Graphics& g, juce::Rectangle<float> graph) const
{
    const auto points = totalResponseCurve();
    if (points.empty())
        return;
    juce::Path curve;
    curve.startNewSubPath (points.front());
    for (size_t i = 1; i < points.size(); ++i)
        curve.lineTo (points[i]);

    const auto zero = gainToY (0.0f);
    // The fill is a copy of the curve closed along the 0 dB line, so boosts are filled downwards
    // and cuts upwards. The curve itself stays open, which keeps the closing edges out of the
    // stroke below.
    auto area = curve;
    area.lineTo (points.back().x, zero);
    area.lineTo (points.front().x, zero);
    area.closeSubPath();
    const auto accent = palette().accent;
    g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.22f), 0.0f, graph.getY(), accent.withAlpha (0.03f), 0.0f, graph.getBottom(), false));
    g.fillPath (area);

    g.setGradientFill (juce::ColourGradient (accent, graph.getX(), 0.0f, palette().accentBright, graph.getRight(), 0.0f, false));
    g.strokePath (curve, juce::PathStrokeType (2.4f));
}

void ParametricEQEditor::paintHandles (juce::Graphics& g) const
{
    const auto* current = eq();
    const auto outline = palette().isDark ? juce::Colour (0xff0e0f12) : juce::Colours::white;
    for (int i = 0; i < bandCount(); ++i)
    {
        const auto centre = handlePosition (i);
        const bool selected = i == selectedBand;
        const auto radius = selected ? 8.0f : 6.0f;
        const auto colour = bandColour (i);
        if (selected)
        {
            g.setColour (colour.withAlpha (0.28f));
            g.fillEllipse (juce::Rectangle<float> (24.0f, 24.0f).withCentre (centre));
        }
        const auto disc = juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre);
        // A band that is off keeps its handle, only paler, so it can still be selected and
        // dragged.
        g.setColour (current->bands[(size_t) i].on ? colour : colour.withAlpha (0.4f));
        g.fillEllipse (disc);
        g.setColour (outline);
        g.drawEllipse (disc, selected ? 2.0f : 1.4f);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (9.0f));
        g.drawText (juce::String (i + 1), disc, juce::Justification::centred, false);
    }
}

// Gestures -------------------------------------------------------------------------------------

void ParametricEQEditor::mouseDown (const juce::MouseEvent& e)
{
    const auto hit = hitBand (e.position);
    if (hit < 0 || eq() == nullptr)
        return;
    if (e.mods.isPopupMenu())
    {
        selectBand (hit);
        showTypeMenu (hit);
        return;
    }
    selectBand (hit);
    dragBand = hit;
    dragStructure = structure();
    dragMoved = false;
    // Filled in before any movement, since handlePosition uses these values as soon as dragBand is
    // set.
    dragFreq = bandField (hit, "freq");
    dragGain = bandField (hit, "gain");
}

void ParametricEQEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (dragBand < 0 || dragBand >= bandCount() || structure() != dragStructure)
        return;
    // The gesture starts with the first movement, so a click (or the presses of a double
    // click, which may remove the band) never holds values that could be recorded.
    if (dragGesture == nullptr)
    {
        dragGesture = std::make_unique<GestureRecorder> (document, "Move EQ band");
        dragGesture->captureParameter (effectId, bandId (dragBand, "freq"));
        if (isGainType (dragBand))
            dragGesture->captureParameter (effectId, bandId (dragBand, "gain"));
    }
    dragMoved = true;
    dragFreq = xToFreq (e.position.x);
    dragGesture->setParameter (effectId, bandId (dragBand, "freq"), dragFreq);
    // Types without gain follow the mouse sideways only, and their gain is neither captured nor
    // written.
    if (isGainType (dragBand))
    {
        dragGain = yToGain (e.position.y);
        dragGesture->setParameter (effectId, bandId (dragBand, "gain"), dragGain);
    }
    repaint();
}

void ParametricEQEditor::mouseUp (const juce::MouseEvent&)
{
    commitDrag();
}

// Ends a drag from the mouse release, a double click or closeGestures; with no recorder it only
// clears dragBand. A drag whose bands were replaced meanwhile is abandoned, because its index may
// now mean another band.
void ParametricEQEditor::commitDrag()
{
    dragBand = -1;
    if (dragGesture == nullptr)
        return;
    // Moved out of the member first, so a call that comes back here while the gesture ends finds
    // nothing left to commit.
    auto gesture = std::move (dragGesture);
    if (structure() != dragStructure)
    {
        gesture->abandon();
    }
    else if (dragMoved)
    {
        const HistoryStack::ScopedTransaction transaction (document.history, "Move EQ band");
        gesture->end();
    }
    dragMoved = false;
    repaint();
}

void ParametricEQEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Closes any drag from the presses before the band list is changed.
    commitDrag();
    if (eq() == nullptr)
        return;
    const auto hit = hitBand (e.position);
    // A double click on a handle removes the band; on empty graph space it adds one at that point.
    // On the only band it does nothing.
    if (hit >= 0)
    {
        removeBand (hit);
        return;
    }
    const auto graph = graphArea();
    if (e.position.x >= graph.getX() && e.position.x < graph.getRight() && e.position.y >= graph.getY() && e.position.y < graph.getBottom())
        addBandAt (xToFreq (e.position.x), yToGain (e.position.y));
}

void ParametricEQEditor::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The wheel acts on the band under the mouse, or else on the selected one, so a handle need
    // not be hit exactly.
    auto band = hitBand (e.position);
    if (band < 0)
        band = selectedBand;
    if (eq() == nullptr || band < 0 || band >= bandCount() || ! graphArea().contains (e.position))
    {
        // Outside the graph, or with no band to change, the event goes on to the parent, so a
        // surrounding view can scroll.
        Component::mouseWheelMove (e, wheel);
        return;
    }
    if (band != wheelBand || ! wheelStillHolds())
    {
        commitWheel();
        wheelBand = band;
        wheelStructure = structure();
        wheelGesture = std::make_unique<GestureRecorder> (document, "Change EQ band Q");
    }
    const auto q = bandField (band, "q");
    // The factors are reciprocal, so one notch up and one down cancel out: Q 1.0 becomes 1.25 and
    // then 1.0 again, unless a limit was reached.
    const auto next = juce::jlimit (lowestQ, highestQ, q * (wheel.deltaY > 0.0f ? 1.25f : 0.8f));
    wheelGesture->setParameter (effectId, bandId (band, "q"), next);
    // Read back from the document instead of taken from next, because wheelStillHolds later
    // compares it for exact equality.
    wheelValue = bandField (band, "q");
    // Each notch restarts the wait, so a burst becomes one step in the history once the wheel has
    // rested for 400 ms.
    wheelTimer.startTimer (wheelCommitMs);
    repaint();
}

void ParametricEQEditor::commitWheel()
{
    wheelTimer.stopTimer();
    if (auto gesture = std::move (wheelGesture))
    {
        // Checked while wheelBand still names the band; clearing it first would compare the Q of
        // no band.
        if (wheelStillHolds())
            gesture->end();
        else
            gesture->abandon();
    }
    wheelBand = -1;
}

// True while the bands are the same and the Q is still the value the wheel last left. Anything
// else means the change came from elsewhere, and the burst must not be recorded over it.
bool ParametricEQEditor::wheelStillHolds() const
{
    return structure() == wheelStructure && bandField (wheelBand, "q") == wheelValue;
}

// Call this before any other recorded write. Each half does nothing to the history when no gesture
// is pending.
void ParametricEQEditor::closeGestures()
{
    commitDrag();
    commitWheel();
}

void ParametricEQEditor::dropGesturesOnNewStructure()
{
    if (dragBand >= 0 && structure() != dragStructure)
    {
        dragBand = -1;
        if (auto gesture = std::move (dragGesture))
            gesture->abandon();
        dragMoved = false;
    }
    // commitWheel repeats the same test, so the recorder is abandoned here and not ended.
    if (wheelGesture != nullptr && ! wheelStillHolds())
        commitWheel();
}
