#include "effects/PieceWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

namespace
{
// Pieces of 40 samples, each reading 50 before it and 6 after its output, which fades 4 samples
// into the next piece.
std::vector<PieceWriter::Piece> laidOut (int count)
{
    std::vector<PieceWriter::Piece> pieces;
    const juce::int64 length = 40 * count;
    for (juce::int64 start = 0; start < length; start += 40)
    {
        const auto end = start + 40, outputEnd = std::min (length, end + 4);
        pieces.push_back ({ start, end, outputEnd, std::max<juce::int64> (0, start - 50), std::min (length, outputEnd + 6) });
    }
    return pieces;
}

PieceWriter::Samples outputOf (const PieceWriter::Piece& piece, float value)
{
    return std::make_shared<const std::vector<float>> ((size_t) (piece.outputEnd - piece.start), value);
}

// Every stretch written first, then every fade in turn: what the channel must end as.
std::vector<float> writtenAtOnce (const std::vector<PieceWriter::Piece>& pieces, const std::vector<float>& values)
{
    std::vector<float> channel ((size_t) pieces.back().outputEnd, -1.0f);
    for (size_t i = 0; i < pieces.size(); ++i)
        std::fill (channel.begin() + pieces[i].start, channel.begin() + pieces[i].end, values[i]);
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        const auto fade = (int) (pieces[i].outputEnd - pieces[i].end);
        for (int k = 0; k < fade; ++k)
        {
            auto& target = channel[(size_t) (pieces[i].end + k)];
            const auto incoming = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * (k + 0.5) / fade));
            target = incoming * target + (1.0f - incoming) * values[i];
        }
    }
    return channel;
}
}

// Whatever order the pieces finish in, the channel ends as if written all at once, and no
// stretch is written while a piece that reads it has not taken its input.
TEST (PieceWriter, PiecesFinishingInAnyOrderEndAsIfWrittenAtOnce)
{
    const auto pieces = laidOut (12);
    std::vector<float> values (pieces.size());
    std::iota (values.begin(), values.end(), 1.0f);
    const auto expected = writtenAtOnce (pieces, values);

    std::mt19937 random (7);
    for (int trial = 0; trial < 20; ++trial)
    {
        std::vector<size_t> order (pieces.size());
        std::iota (order.begin(), order.end(), 0);
        std::shuffle (order.begin(), order.end(), random);
        std::vector<float> channel (expected.size(), -1.0f);
        PieceWriter writer (channel.data(), pieces);
        std::vector<bool> taken (pieces.size());
        for (const auto index : order)
        {
            // A piece reads its window when it starts; any piece still to start must find it as it was.
            for (auto i = pieces[index].windowStart; i < pieces[index].windowEnd; ++i)
                ASSERT_EQ (channel[(size_t) i], -1.0f) << "piece " << index << " read a written sample at " << i;
            writer.inputTaken (index);
            taken[index] = true;
            writer.finished (index, outputOf (pieces[index], values[index]));
        }
        EXPECT_EQ (writer.piecesWritten(), pieces.size());
        EXPECT_EQ (channel, expected) << "trial " << trial;
    }
}

// Pieces that finish in their order are written as they come: the writer holds a few outputs at
// most, not every one until the last, and a piece from elsewhere that reads nothing is written
// as soon as its neighbours have read.
TEST (PieceWriter, PiecesInOrderAreWrittenAsTheyCome)
{
    const auto pieces = laidOut (40);
    std::vector<float> channel ((size_t) pieces.back().outputEnd, -1.0f);
    PieceWriter writer (channel.data(), pieces);
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        writer.inputTaken (i);
        writer.finished (i, outputOf (pieces[i], 0.5f));
        EXPECT_GE (writer.piecesWritten() + 3, i + 1) << "after piece " << i;
    }
    EXPECT_EQ (writer.piecesWritten(), pieces.size());
    EXPECT_LE (writer.mostSamplesHeld(), 3 * 44);

    std::vector<float> other (channel.size(), -1.0f);
    PieceWriter remembered (other.data(), laidOut (3));
    remembered.finished (1, outputOf (pieces[1], 0.5f));
    EXPECT_EQ (remembered.piecesWritten(), 0u) << "its neighbours have not read their windows yet";
    remembered.inputTaken (0);
    remembered.inputTaken (2);
    EXPECT_EQ (remembered.piecesWritten(), 1u);
    EXPECT_EQ (other[60], 0.5f);
}
