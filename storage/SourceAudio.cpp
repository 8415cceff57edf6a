/*
 * Stores audio as an ordered list of ranges into shared, read-only buffers, and edits it by
 * building a new list. The edits size a fresh Version, fill it through appendRange and append,
 * then hand it to install, which swaps it in and returns the one it displaced. append keeps
 * pieceStarts and numSamples in step with pieces, so the pieces lie end to end from 0 with no
 * gaps. Readers rely on that: pieceAt finds the first piece by binary search and a loop walks on
 * from there. Channels that a piece's buffer lacks read as silence. The memory questions compare
 * shared_ptr use counts with the number of pieces on a buffer.
 */
#include "storage/SourceAudio.h"

#include "storage/AudioStorage.h"
#include "storage/BlockwiseStorage.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

// Version --------------------------------------------------------------------------------------

SourceAudio::Version::Version (SharedBuffer buffer)
{
    // A null buffer leaves the default empty version, with no channels and no samples.
    if (buffer == nullptr)
        return;
    numChannels = buffer->getNumChannels();
    if (numChannels > 0)
        append ({ buffer, 0, buffer->getNumSamples() });
}

// The buffer has a length but no channels, so it holds no samples; readers produce zeros because
// each channel index is beyond what the buffer has. A length of zero or less leaves no piece,
// since append drops it.
std::shared_ptr<const SourceAudio::Version> SourceAudio::Version::silence (int numChannels, int numSamples)
{
    auto quiet = std::make_shared<Version>();
    quiet->numChannels = std::max (0, numChannels);
    if (quiet->numChannels > 0)
        quiet->append ({ std::make_shared<juce::AudioBuffer<float>> (0, std::max (0, numSamples)), 0, numSamples });
    return quiet;
}

// With starts 0, 100 and 250, position 100 finds 250 as the first start beyond it and steps back
// to index 1. A position past the end gives the last piece, and an empty version gives 0, which
// equals pieces.size() and so ends the callers' loops at once.
size_t SourceAudio::Version::pieceAt (int position) const noexcept
{
    const auto after = std::upper_bound (pieceStarts.begin(), pieceStarts.end(), position);
    return after == pieceStarts.begin() ? 0 : (size_t) (after - pieceStarts.begin()) - 1;
}

// Does not touch numChannels: whoever builds a version sets that first or separately.
void SourceAudio::Version::append (const Piece& piece)
{
    // Empty pieces never enter the list, so the starts strictly increase. This also returns before
    // piece.audio is dereferenced, which lets withPatches pass a null buffer with a count of 0.
    if (piece.length <= 0)
        return;
    // A piece that continues the last one in the same buffer joins it: undoing and redoing
    // around one point does not split the source further.
    if (! pieces.empty())
    {
        auto& last = pieces.back();
        // For example, offset 0 length 200 followed by offset 200 length 100 of the same buffer
        // becomes one piece of length 300.
        if (last.audio == piece.audio && last.offset + last.length == piece.offset)
        {
            last.length += piece.length;
            numSamples += piece.length;
            return;
        }
    }
    pieces.push_back (piece);
    // Asked once here, so a playback block can tell without the store's lock.
    pieces.back().onDisk = AudioStorage::isOnDisk (*piece.audio);
    // The total before this piece is added is where the piece starts, so this must come before
    // numSamples grows.
    pieceStarts.push_back (numSamples);
    numSamples += piece.length;
}

// Shares the part of each piece that overlaps the range. With pieces at 0 (length 100) and 100
// (length 50), start 80 and count 40 append 20 samples from offset 80 of the first and the first
// 20 of the second. What lies outside from is left out, so fewer than count samples may be added.
void SourceAudio::Version::appendRange (const Version& from, int start, int count)
{
    if (count <= 0)
        return;
    const auto end = start + count;
    for (auto i = from.pieceAt (start); i < from.pieces.size() && from.pieceStarts[i] < end; ++i)
    {
        const auto& piece = from.pieces[i];
        const auto pieceStart = from.pieceStarts[i];
        const auto first = std::max (start, pieceStart);
        const auto last = std::min (end, pieceStart + piece.length);
        if (last > first)
            append ({ piece.audio, piece.offset + (first - pieceStart), last - first });
    }
}

float SourceAudio::Version::getSample (int channel, int sample) const noexcept
{
    if (pieces.empty() || channel < 0 || channel >= numChannels || sample < 0 || sample >= numSamples)
        return 0.0f;
    const auto index = pieceAt (sample);
    const auto& piece = pieces[index];
    if (channel >= piece.audio->getNumChannels())
        return 0.0f;
    // Turns a position in the version into one in the buffer: the distance into the piece plus the
    // piece's own offset.
    return piece.audio->getSample (channel, piece.offset + sample - pieceStarts[index]);
}

// Target channels beyond this version's are left as they were. The range is clamped first, and
// targetStart matches the clamped start, not the one asked for.
void SourceAudio::Version::read (juce::AudioBuffer<float>& target, int targetStart, int start, int count) const
{
    start = std::clamp (start, 0, numSamples);
    count = std::clamp (count, 0, numSamples - start);
    const auto end = start + count;
    const auto channels = std::min (numChannels, target.getNumChannels());
    for (auto i = pieceAt (start); i < pieces.size() && pieceStarts[i] < end; ++i)
    {
        const auto& piece = pieces[i];
        const auto first = std::max (start, pieceStarts[i]);
        const auto last = std::min (end, pieceStarts[i] + piece.length);
        if (last <= first)
            continue;
        // For start 90 and a piece starting at 100, the piece's samples land 10 past targetStart.
        const auto into = targetStart + (first - start);
        const auto from = piece.offset + (first - pieceStarts[i]);
        for (int c = 0; c < channels; ++c)
        {
            // The target may hold old samples, so a channel the piece lacks has to be cleared
            // rather than skipped.
            if (c < piece.audio->getNumChannels())
                target.copyFrom (c, into, *piece.audio, c, from, last - first);
            else
                target.clear (c, into, last - first);
        }
    }
}

// A returned pointer into a buffer stays good only while something holds that buffer, so the
// caller keeps its share of the version while using it.
const float* SourceAudio::Version::channelSamples (int channel, int start, int count, float* scratch) const
{
    jassert (channel >= 0 && channel < numChannels && start >= 0 && count >= 0 && start + count <= numSamples);
    int done = 0;
    for (auto i = pieceAt (start); i < pieces.size() && done < count; ++i)
    {
        const auto& piece = pieces[i];
        // Zero for each piece after the first. With start 90, count 30 and pieces at 0 and 100,
        // the first gives from 90 and n 10, the second from 90 + 10 - 100 = 0 and n 20.
        const auto from = start + done - pieceStarts[i];
        const auto n = std::min (count - done, piece.length - from);
        if (n <= 0)
            continue;
        const auto* samples = channel < piece.audio->getNumChannels() ? piece.audio->getReadPointer (channel, piece.offset + from) : nullptr;
        // n can equal count only at the first piece, before anything went into scratch; later
        // pieces have less than count left to give. A silent piece has no samples to point at and
        // is always written to scratch.
        if (samples != nullptr && n == count)
            return samples;
        if (samples != nullptr)
            std::copy_n (samples, n, scratch + done);
        else
            std::fill_n (scratch + done, n, 0.0f);
        done += n;
    }
    std::fill (scratch + done, scratch + count, 0.0f);
    return scratch;
}

juce::AudioBuffer<float> SourceAudio::Version::toBuffer() const
{
    // Nothing is cleared here because read writes every channel over the whole length: the pieces
    // leave no gaps, and missing channels are zeroed.
    auto copy = AudioStorage::makeUninitialised (numChannels, numSamples, AudioStorage::Pages::huge);
    read (copy, 0, 0, numSamples);
    return copy;
}

SourceAudio::SharedBuffer SourceAudio::Version::whole() const
{
    // An empty version without channels is an empty buffer. One that has channels but no samples
    // gives null, as does one of several pieces.
    if (pieces.size() != 1)
        return numSamples == 0 && numChannels == 0 ? std::make_shared<juce::AudioBuffer<float>>() : nullptr;
    const auto& piece = pieces.front();
    const auto& audio = *piece.audio;
    // The channel count must match too: a silent piece, or a mono buffer in a stereo version,
    // lacks channels that a reader of the bare buffer would expect.
    if (piece.offset == 0 && piece.length == audio.getNumSamples() && audio.getNumChannels() == numChannels)
        return piece.audio;
    return nullptr;
}

SourceAudio::Version::Held SourceAudio::Version::holding (int start, int count) const
{
    // Compared as a subtraction so that a large start plus count cannot overflow; count is already
    // known not to be negative here.
    if (pieces.empty() || start < 0 || count < 0 || start > numSamples - count)
        return {};
    const auto index = pieceAt (start);
    const auto& piece = pieces[index];
    const auto within = start - pieceStarts[index];
    if (within + count > piece.length || piece.audio->getNumChannels() != numChannels)
        return {};
    return { piece.audio, piece.offset + within };
}

std::shared_ptr<const SourceAudio::Version> SourceAudio::Version::slice (int start, int count) const
{
    start = std::clamp (start, 0, numSamples);
    count = std::clamp (count, 0, numSamples - start);
    auto part = std::make_shared<Version>();
    part->numChannels = numChannels;
    part->appendRange (*this, start, count);
    return part;
}

// When buffer is the one the last piece reads and offset is where that piece ends, append
// lengthens the piece instead of adding one. Repeated calls along one buffer therefore keep the
// list short.
std::shared_ptr<const SourceAudio::Version> SourceAudio::Version::followedBy (const SharedBuffer& buffer, int offset, int count) const
{
    jassert (buffer != nullptr && buffer->getNumChannels() == numChannels && offset >= 0 && offset + count <= buffer->getNumSamples());
    auto next = std::make_shared<Version> (*this);
    next->append ({ buffer, offset, count });
    return next;
}

std::shared_ptr<const SourceAudio::Version> SourceAudio::Version::withPatches (const std::vector<Patch>& patches) const
{
    auto next = std::make_shared<Version>();
    next->numChannels = numChannels;
    next->patched = true;
    // How far the new version has been built, in positions of this one. Since each patch replaces
    // as many samples as it brings, positions are the same in both. For 1000 samples with patches
    // of 50 at 100 and 100 at 400, the source supplies [0, 100), [150, 400) and [500, 1000).
    auto at = 0;
    for (const auto& patch : patches)
    {
        const auto length = patch.audio != nullptr ? patch.audio->getNumSamples() : 0;
        const auto start = std::clamp (patch.start, at, numSamples);
        const auto count = std::min (length, numSamples - start);
        next->appendRange (*this, at, start - at);
        next->append ({ patch.audio, 0, count });
        at = start + count;
    }
    next->appendRange (*this, at, numSamples - at);
    return next;
}

// The result has the length asked for, or 0 when count is negative, and at least one channel even
// if this version has none.
juce::AudioBuffer<float> SourceAudio::Version::copyRange (int start, int count) const
{
    juce::AudioBuffer<float> copy (std::max (1, numChannels), std::max (0, count));
    copy.clear();
    const auto from = std::clamp (start, 0, numSamples);
    const auto available = std::clamp (numSamples - from, 0, std::max (0, count));
    // from differs from start when start is negative or past the end. Past the end the copy stays
    // silent; a start of -10 with count 30 leaves 10 silent samples, then reads up to 20 from
    // position 0.
    if (available > 0 && from == start)
        read (copy, 0, from, available);
    else if (start < 0 && count > 0)
        read (copy, -start, 0, std::min (count + start, numSamples));
    return copy;
}

// Compares buffer addresses and ranges, never sample values, so equal audio in two different
// buffers does not count as shared.
bool SourceAudio::Version::sharesAllWith (const Version& other) const noexcept
{
    if (numChannels != other.numChannels || numSamples != other.numSamples || pieces.size() != other.pieces.size())
        return false;
    for (size_t i = 0; i < pieces.size(); ++i)
        if (pieces[i].audio != other.pieces[i].audio || pieces[i].offset != other.pieces[i].offset || pieces[i].length != other.pieces[i].length)
            return false;
    return true;
}

namespace
{
bool coversLittleOf (const juce::AudioBuffer<float>& buffer, int length) noexcept
{
    // Widened before doubling, as twice a long piece's length can exceed an int. 400 of 1000
    // samples is little, exactly 500 is not. Buffers without channels hold no samples, so copying
    // from them would free nothing.
    return buffer.getNumChannels() > 0 && (juce::int64) length * 2 < (juce::int64) buffer.getNumSamples();
}
}

bool SourceAudio::Version::coversLittleOfItsBuffers() const noexcept
{
    return std::any_of (pieces.begin(), pieces.end(), [] (const Piece& piece)
                        { return coversLittleOf (*piece.audio, piece.length); });
}

// The map is keyed by raw pointer so that counting adds no shares itself. A buffer read by two
// pieces here and one undo step has a use count of 3 against 2 pieces, so neither piece is worth
// copying.
std::vector<bool> SourceAudio::Version::piecesWorthCopying() const
{
    // A buffer's pieces here each hold one share of it: more shares than pieces are others'.
    std::unordered_map<const juce::AudioBuffer<float>*, long> piecesOf;
    for (const auto& piece : pieces)
        ++piecesOf[piece.audio.get()];
    std::vector<bool> worth;
    worth.reserve (pieces.size());
    for (const auto& piece : pieces)
        worth.push_back (coversLittleOf (*piece.audio, piece.length) && piece.audio.use_count() == piecesOf[piece.audio.get()]);
    return worth;
}

bool SourceAudio::Version::coversLittleOfBuffersOnlyItHolds() const
{
    const auto worth = piecesWorthCopying();
    return std::find (worth.begin(), worth.end(), true) != worth.end();
}

std::shared_ptr<const SourceAudio::Version> SourceAudio::Version::compacted (const std::function<bool()>& shouldStop) const
{
    // Decided for all pieces before the loop: appending a kept piece to next adds a share of its
    // buffer, which would upset the comparison with the use count.
    const auto worth = piecesWorthCopying();
    auto next = std::make_shared<Version>();
    next->numChannels = numChannels;
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        const auto& piece = pieces[i];
        if (! worth[i])
        {
            next->append (piece);
            continue;
        }
        // The temporary version covers the whole buffer from 0, so piece.offset can be used as a
        // position in it.
        auto copy = BlockwiseStorage::copyOf (Version (piece.audio), piece.offset, piece.length, shouldStop);
        if (copy == nullptr)
            return nullptr;
        next->append ({ std::move (copy), 0, piece.length });
    }
    return next;
}

size_t SourceAudio::Version::bytesOnDisk (const std::vector<const Version*>& versions)
{
    std::unordered_set<const juce::AudioBuffer<float>*> seen;
    size_t bytes = 0;
    for (const auto* version : versions)
        for (const auto& piece : version->pieces)
            if (seen.insert (piece.audio.get()).second && AudioStorage::isOnDisk (*piece.audio))
                bytes += (size_t) piece.audio->getNumChannels() * (size_t) piece.audio->getNumSamples() * sizeof (float);
    return bytes;
}

bool SourceAudio::Version::readsFromDisk() const
{
    return std::any_of (pieces.begin(), pieces.end(), [] (const Piece& piece)
                        { return piece.onDisk; });
}

// Looks only at the flags append recorded, so it takes no lock and touches no samples.
bool SourceAudio::Version::inMemoryOver (int start, int end) const noexcept
{
    for (auto i = pieceAt (start); i < pieces.size() && pieceStarts[i] < end; ++i)
        if (pieces[i].onDisk)
            return false;
    return true;
}

// Say 100 samples were cut at 500 from one disk buffer. The piece now starting at 500 has offset
// 600, a shift of 100, while earlier's shift is 0, so the answer is 500. Pieces in memory are
// passed over without comparison.
int SourceAudio::Version::readsAsEarlierUntil (const Version& earlier, int start, int end) const noexcept
{
    for (auto i = pieceAt (start); i < pieces.size() && pieceStarts[i] < end; ++i)
    {
        const auto& piece = pieces[i];
        // Where this piece's samples lie in its buffer, less the position: equal in earlier's
        // piece when both read the same samples at the same positions.
        const auto shift = piece.offset - pieceStarts[i];
        const auto last = std::min (end, pieceStarts[i] + piece.length);
        for (auto at = std::max (start, pieceStarts[i]); at < last && piece.onDisk;)
        {
            if (at >= earlier.numSamples)
                return at;
            // Safe to index with, since at is below earlier.numSamples and so earlier has a piece
            // there. That piece extends past at, so the step below always moves forward.
            const auto j = earlier.pieceAt (at);
            const auto& theirs = earlier.pieces[j];
            if (theirs.audio != piece.audio || theirs.offset - earlier.pieceStarts[j] != shift)
                return at;
            at = std::min (last, earlier.pieceStarts[j] + theirs.length);
        }
    }
    return end;
}

// Counts whole buffers, once each, whether they lie in memory or on disk.
size_t SourceAudio::Version::bytesHeld() const
{
    std::unordered_set<const juce::AudioBuffer<float>*> seen;
    size_t bytes = 0;
    for (const auto& piece : pieces)
        if (seen.insert (piece.audio.get()).second)
            bytes += (size_t) piece.audio->getNumChannels() * (size_t) piece.audio->getNumSamples() * sizeof (float);
    return bytes;
}

// SourceAudio ----------------------------------------------------------------------------------

SourceAudio::SourceAudio() : current (std::make_shared<Version>()) {}

// current is a plain pointer, so a swap must not run while another thread calls share or getSample
// without a common lock. The two sizes are separate relaxed stores: another thread may briefly see
// one new and the other old.
SourceAudio::SharedVersion SourceAudio::install (std::shared_ptr<Version> next)
{
    auto previous = std::exchange (current, std::move (next));
    numChannels.store (current->getNumChannels(), std::memory_order_relaxed);
    numSamples.store (current->getNumSamples(), std::memory_order_relaxed);
    return previous;
}

SourceAudio::SharedVersion SourceAudio::replace (juce::AudioBuffer<float>&& newAudio)
{
    return replace (SharedBuffer (AudioStorage::keep (std::move (newAudio))));
}

SourceAudio::SharedVersion SourceAudio::replace (SharedBuffer shared)
{
    return install (std::make_shared<Version> (std::move (shared)));
}

SourceAudio::SharedVersion SourceAudio::replace (SharedVersion earlier)
{
    if (earlier == nullptr)
        earlier = std::make_shared<Version>();
    // The cast only fits install's parameter; the version may be shared with others and install
    // does not write to it.
    return install (std::const_pointer_cast<Version> (std::move (earlier)));
}

SourceAudio::SharedVersion SourceAudio::resize (int newNumChannels, int newNumSamples)
{
    auto next = std::make_shared<Version>();
    next->numChannels = std::max (0, newNumChannels);
    next->appendRange (*current, 0, std::min (newNumSamples, current->numSamples));
    // Measured from what was really taken over. Growing 1000 samples to 1500 adds one silent piece
    // of 500; shrinking gives a negative number and adds nothing.
    const auto added = newNumSamples - next->numSamples;
    if (added > 0)
        next->appendRange (*Version::silence (next->numChannels, added), 0, added);
    return install (std::move (next));
}

SourceAudio::SharedVersion SourceAudio::splice (int start, int count, const juce::AudioBuffer<float>& insertion)
{
    const auto length = current->numSamples;
    start = std::clamp (start, 0, length);
    count = std::clamp (count, 0, length - start);
    const auto inserted = insertion.getNumSamples();

    auto next = std::make_shared<Version>();
    // An empty insertion is a plain removal and leaves the channel count alone. A stereo insertion
    // into mono makes the version stereo, while the old pieces keep their mono buffers.
    next->numChannels = inserted > 0 ? std::max (current->numChannels, insertion.getNumChannels()) : current->numChannels;
    next->appendRange (*current, 0, start);
    if (inserted > 0)
    {
        // Made before install, so if the allocation throws, current is still the old version.
        auto copy = AudioStorage::allocate (insertion.getNumChannels(), inserted);
        for (int c = 0; c < insertion.getNumChannels(); ++c)
            copy->copyFrom (c, 0, insertion, c, 0, inserted);
        samplesCopied += (juce::int64) inserted * insertion.getNumChannels();
        next->append ({ std::move (copy), 0, inserted });
    }
    // For 1000 samples, start 200, count 100 and 50 inserted, the tail is the 700 samples from 300
    // and the new length is 950.
    next->appendRange (*current, start + count, length - start - count);
    return install (std::move (next));
}

// Removing [200, 300) from a single piece leaves offsets 0 and 300. Splicing the removed slice
// back at 200 joins it to the first piece, and the tail then joins that, giving one piece again.
SourceAudio::SharedVersion SourceAudio::spliceShared (int start, int count, const Version& insertion)
{
    const auto length = current->numSamples;
    start = std::clamp (start, 0, length);
    count = std::clamp (count, 0, length - start);

    auto next = std::make_shared<Version>();
    next->numChannels = insertion.numSamples > 0 ? std::max (current->numChannels, insertion.numChannels) : current->numChannels;
    next->appendRange (*current, 0, start);
    next->appendRange (insertion, 0, insertion.numSamples);
    next->appendRange (*current, start + count, length - start - count);
    return install (std::move (next));
}

SourceAudio::SharedVersion SourceAudio::overwrite (int start, const juce::AudioBuffer<float>& audio)
{
    const auto length = current->numSamples;
    start = std::clamp (start, 0, length);
    const auto count = std::min (audio.getNumSamples(), length - start);
    // Still installs a copy of the list, so the caller gets a previous version back as after any
    // other edit.
    if (count <= 0 || current->numChannels == 0)
        return install (std::make_shared<Version> (*current));

    // The replaced range as it is, then the new samples over it in the channels both have.
    auto replacement = AudioStorage::allocate (current->numChannels, count);
    // The new piece supplies every channel of the range, so channels that audio lacks must get
    // their old samples first.
    current->read (*replacement, 0, start, count);
    for (int c = 0; c < std::min (current->numChannels, audio.getNumChannels()); ++c)
        replacement->copyFrom (c, 0, audio, c, 0, count);
    samplesCopied += (juce::int64) count * current->numChannels;

    auto next = std::make_shared<Version>();
    next->numChannels = current->numChannels;
    next->appendRange (*current, 0, start);
    next->append ({ std::move (replacement), 0, count });
    next->appendRange (*current, start + count, length - start - count);
    return install (std::move (next));
}

// The map keeps the address of a piece's pointer instead of a copy, because a copy would raise the
// use count being compared. Those addresses hold as the pieces do not change meanwhile.
size_t SourceAudio::Version::bytesInMemoryOnlyItHolds() const
{
    // A buffer's pieces here each hold one share of it: more shares than pieces are others'.
    std::unordered_map<const juce::AudioBuffer<float>*, std::pair<const SharedBuffer*, long>> piecesOf;
    for (const auto& piece : pieces)
    {
        auto& entry = piecesOf[piece.audio.get()];
        entry.first = &piece.audio;
        ++entry.second;
    }
    size_t bytes = 0;
    for (const auto& [buffer, entry] : piecesOf)
        if (entry.first->use_count() == entry.second && ! AudioStorage::isOnDisk (*buffer))
            bytes += (size_t) buffer->getNumChannels() * (size_t) buffer->getNumSamples() * sizeof (float);
    return bytes;
}
