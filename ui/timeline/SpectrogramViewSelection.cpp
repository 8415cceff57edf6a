// The spectrogram's selection tool: the edit mode, drawing shapes, turning them into a Spectral
// Edit effect, and the overlays of the user's and the agent's selections.

#include "document/EffectRendering.h"
#include "document/ProjectBounds.h"
#include "document/SpectralEditBudget.h"
#include "effects/SpectralEdit.h"
#include "ui/look/MessageBoxes.h"
#include "ui/look/ThemeManager.h"
#include "ui/timeline/LassoOutline.h"
#include "ui/timeline/SpectrogramView.h"
#include "ui/timeline/TimelineView.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace
{
// Each paint method asks for the palette anew, so a theme change shows at the next repaint without
// anything cached here.
const Palette& palette()
{
    return ThemeManager::getInstance().palette;
}

// A box or oval must exceed this in both width and height; anything smaller counts as a click and
// adds nothing.
constexpr float minimumShapePixels = 4.0f;
// A lasso takes a new corner only when the pointer has moved further than this from the last one
// kept, which holds down the corner count of slow strokes.
constexpr float lassoStepPixels = 3.0f;

// Only polygon points count. Boxes and ovals from buildRegion leave their points empty, so they
// add nothing here.
size_t cornersOf (const SpectralMask& mask)
{
    size_t corners = 0;
    for (const auto& region : mask.regions)
        corners += region.points.size();
    return corners;
}

// Whether the edit of these shapes can take one more and still be stored in a project.
bool editHasRoomFor (const SpectralMask& mask, const SpectralRegion& region)
{
    // The shape count must be strictly below its limit because one more is about to join, while
    // the corner total already includes the new shape and may equal its limit.
    return mask.regions.size() < (size_t) ProjectBounds::maxMaskRegions && cornersOf (mask) + region.points.size() <= (size_t) ProjectBounds::maxNewMaskPoints;
}
} // namespace

//==============================================================================
// Edit mode

void SpectrogramView::setEditMode (bool on)
{
    // Returning when nothing changes keeps the listeners balanced: each switch on adds them once
    // and each switch off removes them once.
    if (on == editMode)
        return;
    editMode = on;
    if (! on)
    {
        // Leaving the mode in mid-stroke abandons the shape, because mouseDrag and mouseUp do
        // nothing once drawing is false. The finished selection and currentEditId stay, so the
        // overlay remains visible.
        drawing = false;
        lassoPoints.clear();
        lassoStopped = false;
    }
    shapeSwitch.setVisible (on);
    if (editButton.toggledOn != on)
    {
        editButton.toggledOn = on;
        editButton.repaint();
    }

    if (on)
    {
        // The global listener hears presses on other components too, which is how a press
        // elsewhere reaches the one-argument mouseDown and ends the mode.
        juce::Desktop::getInstance().addGlobalMouseListener (this);
        if (view != nullptr)
            if (auto* top = view->getTopLevelComponent())
            {
                top->addKeyListener (this);
                // Remembers which component got the key listener, since the view may have gone or
                // have another top-level component when the mode ends. The safe pointer turns null
                // if that component is deleted first.
                keyTarget = top;
            }
    }
    else
    {
        juce::Desktop::getInstance().removeGlobalMouseListener (this);
        if (auto* top = keyTarget.getComponent())
            top->removeKeyListener (this);
        keyTarget = nullptr;
    }
    repaintView();
}

// Ends the edit mode on a press, except on the tool's own two controls or inside the content area,
// where the press may start a shape. A press on the view but outside that area, such as in its
// gutter, ends the mode as well.
void SpectrogramView::mouseDown (const juce::MouseEvent& e)
{
    if (! editMode)
        return;
    auto* pressed = e.eventComponent;
    if (pressed == &editButton || pressed == &shapeSwitch)
        return;
    if (view != nullptr && pressed == view)
    {
        const auto area = view->contentArea();
        const auto at = e.getEventRelativeTo (view).position;
        // The right and bottom edges lie outside: an area from x 50 with width 100 takes in 50 but
        // not 150.
        if (at.x >= (float) area.getX() && at.y >= (float) area.getY() && at.x < (float) area.getRight() && at.y < (float) area.getBottom())
            return;
    }
    setEditMode (false);
}

bool SpectrogramView::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // False leaves other keys to whoever handles them next; Escape is consumed only while the mode
    // is on.
    if (! editMode || key != juce::KeyPress::escapeKey)
        return false;
    setEditMode (false);
    return true;
}

void SpectrogramView::setAgentSelection (const SpectralMask& mask)
{
    // Replaces the previous agent shapes and leaves the user's selection alone. The next press
    // that starts a drawing clears them.
    agentSelection.regions = mask.regions;
    repaintView();
}

//==============================================================================
// Conversions

std::pair<double, double> SpectrogramView::pixelToTimeFreq (juce::Point<float> pixel) const
{
    if (view == nullptr)
        return { 0.0, 0.0 };
    const auto area = view->contentArea();
    // The floor of 1 avoids a division by zero while no sample rate is known.
    const double rate = juce::jmax (view->sampleRate(), 1.0);
    // Clamping lets a drag run past the picture: the shape then ends at the area's edge instead of
    // at a time or frequency outside it.
    const auto px = juce::jlimit ((float) area.getX(), (float) area.getRight(), pixel.x);
    const auto py = juce::jlimit ((float) area.getY(), (float) area.getBottom(), pixel.y);
    return { (double) view->xToSample (px) / rate, yToHz (py, area, rate) };
}

juce::Point<float> SpectrogramView::timeFreqToPixel (double seconds, double hz) const
{
    if (view == nullptr)
        return {};
    const double rate = juce::jmax (view->sampleRate(), 1.0);
    // Rounds to the nearest sample, so 0.5 s at 44100 Hz becomes sample 22050. Nothing is clamped
    // here, unlike in pixelToTimeFreq.
    return { view->sampleToX ((juce::int64) std::llround (seconds * rate)), hzToY (hz, view->contentArea(), rate) };
}

//==============================================================================
// Gestures

bool SpectrogramView::mouseDown (const juce::MouseEvent& e, TimelineView&)
{
    if (! editMode || document.getLength() < 1)
        return false;
    agentSelection.regions.clear();
    // Without shift the selection starts afresh and the cleared id makes applyOrExtendEdit create
    // a new effect; the earlier effect stays in the document. With shift both are kept, so the new
    // shape joins the same edit.
    if (! e.mods.isShiftDown())
    {
        selection.regions.clear();
        currentEditId = -1;
    }
    drawing = true;
    lassoPoints.clear();
    lassoStopped = false;
    // A stroke stops where the document's edits hold all the corners they may. Once not even a
    // lasso of three corners fits, it is drawn to an edit's usual end all the same: the release
    // refuses what would be added, and a mere click adds nothing, so it is not refused.
    const auto cornersLeft = SpectralEditBudget::cornersLeft (document);
    // With 2 corners left the limit is the full per-edit maximum; with 3 or more left it is the
    // smaller of that number and the maximum.
    lassoPointLimit = cornersLeft < 3 ? (size_t) ProjectBounds::maxNewMaskPoints
                                      : std::min ((size_t) ProjectBounds::maxNewMaskPoints, cornersLeft);
    if (selectionShape == lasso)
        lassoPoints.push_back (e.position);
    // Equal points give a click without a drag zero size, which mouseUp rejects.
    anchor = corner = e.position;
    repaintView();
    return true;
}

void SpectrogramView::mouseDrag (const juce::MouseEvent& e, TimelineView&)
{
    if (! drawing)
        return;
    // From a corner at (10, 10), a move to (12, 12) is about 2.8 pixels and is skipped, while (13,
    // 13) is about 4.2 and is kept. The stopped flag is set only by a drag that comes after the
    // limit was reached.
    if (selectionShape == lasso)
    {
        // A stroke ends where one edit's outline, or the document's edits, must end, or the
        // project would not open again.
        if (lassoPoints.size() >= lassoPointLimit)
            lassoStopped = true;
        else if (lassoPoints.empty() || lassoPoints.back().getDistanceFrom (e.position) > lassoStepPixels)
            lassoPoints.push_back (e.position);
    }
    else
    {
        corner = e.position;
    }
    repaintView();
}

void SpectrogramView::mouseUp (const juce::MouseEvent&, TimelineView&)
{
    if (! drawing)
        return;
    // Cleared before any of the outcomes below, so each repaint shows the view without the
    // unfinished shape.
    drawing = false;
    // Simplifying comes first, so the acceptance test, the budget check and buildRegion all work
    // on the same reduced corners.
    if (selectionShape == lasso)
        lassoPoints = LassoOutline::simplified (lassoPoints);
    // A lasso needs at least three corners left after simplifying. A box 30 pixels wide and 3 high
    // is dropped, because both sides must pass.
    const bool accepted = selectionShape == lasso
        ? lassoPoints.size() > 2
        : std::abs (corner.x - anchor.x) > minimumShapePixels && std::abs (corner.y - anchor.y) > minimumShapePixels;
    // Takes the flag and resets it at once, so that the early returns below cannot leave it set.
    const bool stopped = std::exchange (lassoStopped, false);
    if (! accepted)
    {
        lassoPoints.clear();
        repaintView();
        return;
    }
    // Must come before lassoPoints is cleared, as the region is built from those points.
    auto region = buildRegion();
    // The assistant may have added to the document's edits while the shape was drawn.
    if (! SpectralEditBudget::hasRoomFor (document, SpectralMask { { region } }))
    {
        lassoPoints.clear();
        repaintView();
        refuseShape();
        return;
    }
    // An edit holding as many shapes or corners as a project may store starts another, so that
    // what is saved always opens again.
    if (! editHasRoomFor (selection, region))
    {
        // Resetting the id along with the shapes makes applyOrExtendEdit create a new effect
        // holding only this region; the full one stays in the document.
        selection.regions.clear();
        currentEditId = -1;
    }
    // The shape joins the selection first because applyOrExtendEdit works from the whole
    // selection, not from the latest shape.
    selection.regions.push_back (std::move (region));
    lassoPoints.clear();
    applyOrExtendEdit();
    repaintView();
    if (stopped)
    {
        // The limit is below the per-edit maximum only when the document's remaining room set it,
        // so this tells which of the two limits closed the lasso.
        const bool documentFull = lassoPointLimit < (size_t) ProjectBounds::maxNewMaskPoints;
        const auto limit = documentFull ? juce::String (ProjectBounds::maxDocumentMaskPoints) + " polygon points together"
                                        : juce::String (ProjectBounds::maxNewMaskPoints) + " polygon points";
        MessageBoxes::showWarning ("Lasso shortened",
                                   juce::String (documentFull ? "A document's spectral edits hold" : "A spectral edit holds") + " at most " + limit + ": the lasso was closed where it reached them.",
                                   keyTarget.getComponent());
    }
}

void SpectrogramView::refuseShape()
{
    MessageBoxes::showWarning ("Spectral edit not added", SpectralEditBudget::fullMessage (document), keyTarget.getComponent());
}

juce::MouseCursor SpectrogramView::getContentCursor (const juce::MouseEvent&, const TimelineView&)
{
    // The same condition as in the gesture's mouseDown, so the crosshair appears just when a press
    // would start a shape.
    return editMode && document.getLength() >= 1 ? juce::MouseCursor::CrosshairCursor : juce::MouseCursor::NormalCursor;
}

// Converts the drawn pixels, from lassoPoints or from anchor and corner according to
// selectionShape, into document seconds and Hz.
SpectralRegion SpectrogramView::buildRegion() const
{
    SpectralRegion region;
    region.featherHz = userFeatherHz;
    region.featherMs = userFeatherMs;
    if (selectionShape == lasso)
    {
        region.shape = SpectralRegion::Shape::Polygon;
        // The bounds start inverted so that the first point replaces all four. This needs at least
        // one point; mouseUp calls in only with three or more.
        region.startS = region.lowHz = std::numeric_limits<double>::max();
        region.endS = region.highHz = std::numeric_limits<double>::lowest();
        for (const auto& point : lassoPoints)
        {
            const auto [seconds, hz] = pixelToTimeFreq (point);
            region.points.emplace_back (seconds, hz);
            region.startS = std::min (region.startS, seconds);
            region.endS = std::max (region.endS, seconds);
            region.lowHz = std::min (region.lowHz, hz);
            region.highHz = std::max (region.highHz, hz);
        }
        return region;
    }
    region.shape = selectionShape == oval ? SpectralRegion::Shape::Ellipse : SpectralRegion::Shape::Rectangle;
    const auto [s1, f1] = pixelToTimeFreq (anchor);
    const auto [s2, f2] = pixelToTimeFreq (corner);
    // Sorting allows a drag in any direction: from 2.0 s and 8000 Hz to 1.5 s and 1000 Hz gives
    // 1.5 to 2.0 s and 1000 to 8000 Hz.
    region.startS = std::min (s1, s2);
    region.endS = std::max (s1, s2);
    region.lowHz = std::min (f1, f2);
    region.highHz = std::max (f1, f2);
    return region;
}

//==============================================================================
// The Spectral Edit behind the selection

void SpectrogramView::applyOrExtendEdit()
{
    const auto length = document.getLength();
    if (length < 1 || selection.regions.empty())
        return;
    SpectralMask relative;
    juce::int64 start = 0, end = 0;
    // Splits the selection into a sample range for the effect and shapes timed from that range's
    // start; reconcileOverlay adds the start back.
    SpectralEdit::resolvePlacement (selection, document.sampleRate, length, relative, start, end);
    if (end <= start)
        return;

    // The remembered effect may have been removed or be of another kind by now. Either way
    // existing is null and a new effect is made.
    auto* instance = currentEditId != -1 ? document.find (currentEditId) : nullptr;
    const auto* existing = instance != nullptr ? dynamic_cast<const SpectralEdit*> (instance->effect.get()) : nullptr;
    if (existing != nullptr)
    {
        // Replacing the effect keeps its id, place, channels and switch; its mode and gain stay
        // as the user last set them.
        const auto previous = instance->region;
        // existing points into the effect about to be replaced, so its mode and gain are read
        // before that happens.
        auto extended = std::make_unique<SpectralEdit> (relative, existing->mode, existing->gainDb);
        // Lives to the end of this block, so the new mask and the new range belong to one
        // transaction.
        const HistoryStack::ScopedTransaction transaction (document.history, "Add to Spectral Edit");
        document.replaceEffect (currentEditId, std::move (extended), "Spectral Edit", false);
        // The shapes are timed from the effect's start, which an earlier shape can move, so the
        // range has to change together with the mask.
        document.setEffectRegion (currentEditId, start, end, true, previous, false);
    }
    else
    {
        // Only a new effect needs a free place; extending one does not lengthen the stack.
        if (! document.hasRoomForEffects (1))
        {
            MessageBoxes::showWarning ("Effect not added", AudioDocument::stackFullMessage(), keyTarget.getComponent());
            return;
        }
        // A new edit starts at -24 dB, about 0.063 of the amplitude.
        SpectralEdit effect (relative, SpectralEdit::Mode::Attenuate, -24.0f);
        // Keeping the id is what lets a later shift-drag extend this effect.
        currentEditId = document.applyEffect (effect, Selection { start, end }, {});
    }
    if (currentEditId != -1 && onSpectralEditApplied)
        onSpectralEditApplied (currentEditId);
}

// Without an edit id the selection is left as it is.
void SpectrogramView::reconcileOverlay()
{
    if (currentEditId == -1)
        return;
    const auto* instance = document.find (currentEditId);
    const auto* edit = instance != nullptr ? dynamic_cast<const SpectralEdit*> (instance->effect.get()) : nullptr;
    // Once the edit is gone, its overlay goes too, and the next shape starts a new effect.
    if (edit == nullptr)
    {
        selection.regions.clear();
        currentEditId = -1;
        return;
    }
    // A range starting at sample 88200 at 44100 Hz gives an offset of 2.0 s, so a shape stored at
    // 0.25 to 0.5 s is shown at 2.25 to 2.5 s. Frequencies need no shift.
    const auto regionStart = EffectRendering::resolveRange (instance->region, document.getLength()).getStart();
    const double offset = document.sampleRate > 0.0 ? (double) regionStart / document.sampleRate : 0.0;
    // Works on a fresh copy, so the effect's own mask stays unshifted and repeated calls do not
    // add the offset twice.
    selection.regions = edit->mask.regions;
    for (auto& region : selection.regions)
    {
        region.startS += offset;
        region.endS += offset;
        for (auto& point : region.points)
            point.first += offset;
    }
}

//==============================================================================
// Overlays

void SpectrogramView::paintOverlays (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto& p = palette();
    const auto orange = juce::Colour (0xffffa500);
    // Later layers cover earlier ones: the agent's shapes, the user's, the hint, then the stroke
    // in progress.
    for (const auto& region : agentSelection.regions)
        paintRegion (g, region, orange.withAlpha (0.18f), orange);
    for (const auto& region : selection.regions)
        paintRegion (g, region, p.accent.withAlpha (0.22f), p.accent);
    if (editMode)
        paintEditHint (g, area);
    if (drawing)
        paintDrawing (g);
}

// Regions are stored in seconds and Hz and converted at every paint, so they follow the view's
// zoom, position and scale.
void SpectrogramView::paintRegion (juce::Graphics& g, const SpectralRegion& region, juce::Colour fill, juce::Colour outline)
{
    if (region.shape == SpectralRegion::Shape::Polygon)
    {
        if (region.points.size() < 2)
            return;
        juce::Path path;
        for (size_t i = 0; i < region.points.size(); ++i)
        {
            const auto point = timeFreqToPixel (region.points[i].first, region.points[i].second);
            if (i == 0)
                path.startNewSubPath (point);
            else
                path.lineTo (point);
        }
        path.closeSubPath();
        g.setColour (fill);
        g.fillPath (path);
        g.setColour (outline);
        g.strokePath (path, juce::PathStrokeType (1.5f));
        return;
    }
    // These are two opposite corners, the start at the high frequency and the end at the low one.
    const auto bounds = juce::Rectangle<float> (timeFreqToPixel (region.startS, region.highHz),
                                                timeFreqToPixel (region.endS, region.lowHz));
    g.setColour (fill);
    if (region.shape == SpectralRegion::Shape::Ellipse)
        g.fillEllipse (bounds);
    else
        g.fillRect (bounds);
    g.setColour (outline);
    if (region.shape == SpectralRegion::Shape::Ellipse)
        g.drawEllipse (bounds, 1.5f);
    else
        g.drawRect (bounds, 1.5f);
}

void SpectrogramView::paintEditHint (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto& p = palette();
    const auto text = juce::String::fromUTF8 ("\xe2\x87\xa7 drag to add to the edit");
    const juce::Font font (11.0f, juce::Font::plain);
    // The extra 16 pixels leave 8 on each side of the text: a width of 130.4 gives 131 + 16 = 147.
    const auto width = (float) std::ceil (font.getStringWidthFloat (text)) + 16.0f;
    const juce::Rectangle<float> pill ((float) area.getRight() - width, (float) area.getY() + 36.0f, width, 18.0f);
    g.setColour (p.surface.withAlpha (0.72f));
    g.fillRoundedRectangle (pill, 9.0f);
    g.setColour (p.textSecondary);
    g.setFont (font);
    g.drawText (text, pill, juce::Justification::centred, true);
}

// Draws the raw pointer pixels without conversion, so the preview is not clamped to the content
// area as the finished region is.
void SpectrogramView::paintDrawing (juce::Graphics& g)
{
    const auto& p = palette();
    const auto fill = p.accent.withAlpha (0.18f);
    if (selectionShape == lasso)
    {
        if (lassoPoints.empty())
            return;
        juce::Path path;
        path.startNewSubPath (lassoPoints.front());
        for (size_t i = 1; i < lassoPoints.size(); ++i)
            path.lineTo (lassoPoints[i]);
        g.setColour (fill);
        g.fillPath (path);
        g.setColour (p.accent);
        // The path is not closed, so no line joins the last corner to the first until paintRegion
        // draws the finished shape.
        g.strokePath (path, juce::PathStrokeType (1.5f));
        return;
    }
    // Built from two opposite corners in either order, so dragging up or to the left works too.
    const juce::Rectangle<float> bounds (anchor, corner);
    g.setColour (fill);
    if (selectionShape == oval)
        g.fillEllipse (bounds);
    else
        g.fillRect (bounds);
    g.setColour (p.accent);
    if (selectionShape == oval)
        g.drawEllipse (bounds, 1.5f);
    else
        g.drawRect (bounds, 1.5f);
}
