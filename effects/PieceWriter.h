#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

/** Writes the outputs of one channel's pieces into the channel as they come, in any order, so
    that a pass holds only the outputs still waiting rather than every output until the last.
    Pieces read windows that reach into their neighbours' stretches (a lead-in before, a
    lead-out after): a piece's own stretch is written once every piece whose window covers any
    of it has taken its input. Each piece's output reaches a cross-fade into the next piece's
    stretch, faded in when the second of the two is written, so the channel ends as if every
    stretch had been written first and every fade after. Any thread.
*/
class PieceWriter
{
public:
    using Samples = std::shared_ptr<const std::vector<float>>;

    /** Where one piece lies in the channel: its output covers [start, outputEnd) (outputEnd - end
        samples of it fade over the next piece's start), and it reads [windowStart, windowEnd).
        Pieces follow each other: each one's start is the end of the one before.
    */
    struct Piece
    {
        juce::int64 start, end, outputEnd, windowStart, windowEnd;
    };

    /** channel is where the pieces are written; nothing reads it here. */
    PieceWriter (float* channel, std::vector<Piece> pieces);

    /** Piece index has read its window: what it read may now be written over. */
    void inputTaken (size_t index);

    /** The output of piece index (outputEnd - start samples): written now when nothing still
        reads where it goes, else held until then. A piece that reads nothing (its output came
        from elsewhere) counts as having taken its input.
    */
    void finished (size_t index, Samples output);

    /** How many pieces are written. */
    size_t piecesWritten() const;

    /** The most samples of output held at once while waiting to be written or faded. */
    juce::int64 mostSamplesHeld() const;

private:
    struct State
    {
        bool taken = false, written = false;
        Samples output;                         // until written
        std::vector<float> tail;                // its fade, until the next piece is written
        size_t firstReader = 0, lastReader = 0; // the pieces whose windows cover its stretch
    };

    void findReaders();
    bool mayWrite (size_t index) const;
    void writeWhatIsReady();
    void write (size_t index);
    void fadeInto (size_t index, const float* tail);
    void countHeld();

    float* const channel;
    const std::vector<Piece> pieces;
    mutable std::mutex mutex;
    std::vector<State> states;
    size_t written = 0;
    juce::int64 mostHeld = 0;
};
