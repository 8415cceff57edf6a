/*
 * Copies each piece's stretch into the channel once the windows that reach it have been read, and
 * blends the overlap between neighbours. inputTaken and finished record their news under the
 * mutex, then rescan the pieces, because one piece's input may have held up several others.
 * Writing releases a piece's output and keeps just its tail, if the next piece is still to come.
 * findReaders runs in the constructor, before the object can be shared; the other private methods
 * expect the mutex to be held.
 */
#include "effects/PieceWriter.h"

#include <algorithm>
#include <cmath>

PieceWriter::PieceWriter (float* channelToWrite, std::vector<Piece> piecesToWrite)
    : channel (channelToWrite), pieces (std::move (piecesToWrite)), states (pieces.size())
{
    findReaders();
}

// Windows start and end in the pieces' order, so the pieces that read a stretch are the run of
// neighbours around its own piece whose windows reach it.
void PieceWriter::findReaders()
{
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        auto first = i, last = i;
        // Take stretches [0, 100) and [100, 200) with windows [0, 120) and [80, 200). The second
        // piece starts reading at 80, before 100, so it is a reader of the first; the first reads
        // up to 120, past 100, so it is a reader of the second. The strict comparisons leave out a
        // window that merely touches the stretch.
        while (first > 0 && pieces[first - 1].windowEnd > pieces[i].start)
            --first;
        while (last + 1 < pieces.size() && pieces[last + 1].windowStart < pieces[i].end)
            ++last;
        states[i].firstReader = first;
        states[i].lastReader = last;
    }
}

void PieceWriter::inputTaken (size_t index)
{
    const std::lock_guard<std::mutex> lock (mutex);
    states[index].taken = true;
    writeWhatIsReady();
}

void PieceWriter::finished (size_t index, Samples output)
{
    const std::lock_guard<std::mutex> lock (mutex);
    states[index].taken = true;
    states[index].output = std::move (output);
    // Counted before writing, so an output that is written at once still enters the peak.
    countHeld();
    writeWhatIsReady();
}

size_t PieceWriter::piecesWritten() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return written;
}

juce::int64 PieceWriter::mostSamplesHeld() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return mostHeld;
}

bool PieceWriter::mayWrite (size_t index) const
{
    const auto& state = states[index];
    if (state.written || state.output == nullptr)
        return false;
    // The range includes index itself, so a piece also waits for its own input to be taken.
    for (auto reader = state.firstReader; reader <= state.lastReader; ++reader)
        if (! states[reader].taken)
            return false;
    return true;
}

// One pass is enough: writing changes no taken flag, so it cannot make another piece ready.
void PieceWriter::writeWhatIsReady()
{
    for (size_t i = 0; i < pieces.size(); ++i)
        if (mayWrite (i))
            write (i);
}

void PieceWriter::write (size_t index)
{
    const auto& piece = pieces[index];
    auto& state = states[index];
    const float* output = state.output->data();
    std::copy (output, output + (piece.end - piece.start), channel + piece.start);

    // A fade mixes with samples already in the channel, so it needs both neighbours written. The
    // earlier piece's saved tail is applied after the copy above, which would otherwise overwrite
    // the blend.
    if (index > 0 && states[index - 1].written && ! states[index - 1].tail.empty())
    {
        fadeInto (index - 1, states[index - 1].tail.data());
        states[index - 1].tail = {};
    }
    if (piece.outputEnd > piece.end)
    {
        const float* tail = output + (piece.end - piece.start);
        // With the next piece in place the tail is blended straight from the output; otherwise it
        // is copied, since the output is released below.
        if (index + 1 < pieces.size() && states[index + 1].written)
            fadeInto (index, tail);
        else
            state.tail.assign (tail, tail + (piece.outputEnd - piece.end));
    }
    state.output = nullptr;
    state.written = true;
    ++written;
}

// The piece's tail fades out over the start of the next piece's output, already written there.
void PieceWriter::fadeInto (size_t index, const float* tail)
{
    const auto& piece = pieces[index];
    const auto fade = (int) (piece.outputEnd - piece.end);
    float* target = channel + piece.end;
    for (int i = 0; i < fade; ++i)
    {
        // The two weights sum to 1 and are taken at sample centres: a fade of 2 gives incoming
        // about 0.15, then 0.85.
        const auto incoming = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * (i + 0.5) / fade));
        target[i] = incoming * target[i] + (1.0f - incoming) * tail[i];
    }
}

void PieceWriter::countHeld()
{
    juce::int64 held = 0;
    for (const auto& state : states)
        held += (state.output != nullptr ? (juce::int64) state.output->size() : 0) + (juce::int64) state.tail.size();
    mostHeld = std::max (mostHeld, held);
}
