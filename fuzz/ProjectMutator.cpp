/*
 * Changes a project archive beneath its compression, where plain byte changes would mostly just
 * break the deflated data. mutate reads the entries inflated, alters either the manifest as a JSON
 * tree or one entry as a whole, and writes a new zip whose headers may state false sizes. The
 * choices made here draw on one generator seeded by the caller. Input without entries, a manifest
 * that does not parse or a result over the size limit goes to libFuzzer's own byte mutation
 * instead.
 */
#include "fuzz/ProjectMutator.h"

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

// libFuzzer supplies this: it changes the bytes in place and returns the new size, at most
// maxSize.
extern "C" size_t LLVMFuzzerMutate (uint8_t* data, size_t size, size_t maxSize);

namespace
{
using Random = std::mt19937;

// An archive member between reading and writing. declared and rawOverride change only what
// writeArchive puts out; the checksum, and the size unless declared is set, still come from data,
// even when other bytes are stored.
struct Entry
{
    std::string name;
    std::string data; // inflated
    bool deflate = false;
    std::int64_t declared = -1; // the inflated size the archive states; -1: the true one
    std::string rawOverride;    // bytes stored as they are (a bomb made elsewhere), when not empty
};

constexpr size_t mostInflatedPerEntry = 1 << 20; // what the mutator itself reads of an entry

std::vector<Entry> readArchive (const uint8_t* data, size_t size)
{
    std::vector<Entry> entries;
    // The stream reads the caller's bytes without copying them, so they must stay unchanged until
    // the entries have been copied out.
    juce::MemoryInputStream stream (data, size, false);
    juce::ZipFile zip (stream);
    // Entries past the first 64, and those that cannot be opened, are absent from the archive
    // written back.
    for (int i = 0; i < zip.getNumEntries() && i < 64; ++i)
    {
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
        if (in == nullptr)
            continue;
        Entry entry;
        entry.name = zip.getEntry (i)->filename.toStdString();
        std::vector<char> chunk (65536);
        // The bound is tested before each read, so 16 full chunks give exactly 1 MiB and short
        // reads can pass it by less than one chunk. The rest of a longer entry is dropped.
        for (int got; entry.data.size() < mostInflatedPerEntry && (got = in->read (chunk.data(), (int) chunk.size())) > 0;)
            entry.data.append (chunk.data(), (size_t) got);
        // Other entries go back stored, however they came in, which leaves their bytes open to
        // later plain mutations.
        entry.deflate = entry.name == "manifest.json";
        entries.push_back (std::move (entry));
    }
    return entries;
}

// Compresses the bytes followed by the given number of zeros. Window bits of -15 give a raw
// deflate stream without the zlib header, as zip entries need. If zlib cannot start, the result is
// empty.
std::string deflated (const std::string& bytes, size_t zeros)
{
    z_stream z {};
    if (deflateInit2 (&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    std::string out;
    std::vector<unsigned char> buffer (1 << 16);
    const auto run = [&] (const void* input, size_t size, int flush)
    {
        z.next_in = static_cast<Bytef*> (const_cast<void*> (input));
        z.avail_in = (uInt) size;
        // A completely filled buffer means zlib may hold more output, so the loop goes on until
        // some room is left over.
        do
        {
            z.next_out = buffer.data();
            z.avail_out = (uInt) buffer.size();
            deflate (&z, flush);
            out.append (reinterpret_cast<const char*> (buffer.data()), buffer.size() - z.avail_out);
        } while (z.avail_out == 0);
    };
    run (bytes.data(), bytes.size(), Z_NO_FLUSH);
    const std::vector<char> block (1 << 20, 0);
    // One 1 MiB block is fed again and again, so 70 MiB of zeros never have to be in memory at
    // once. The last round takes only what remains.
    for (size_t done = 0; done < zeros; done += block.size())
        run (block.data(), std::min (block.size(), zeros - done), Z_NO_FLUSH);
    // Finishing without new input flushes what zlib still holds and ends the stream; a reader
    // could not tell where the data stops otherwise.
    run (nullptr, 0, Z_FINISH);
    deflateEnd (&z);
    return out;
}

// Writes each entry's local header and body to one stream and its directory record to another,
// then joins them and adds the end record. Sizes and methods are written as the entry dictates,
// not checked against the body.
void writeArchive (const std::vector<Entry>& entries, std::string& out)
{
    juce::MemoryOutputStream file, directory;
    for (const auto& entry : entries)
    {
        const bool raw = ! entry.rawOverride.empty();
        const auto body = raw ? entry.rawOverride : entry.deflate ? deflated (entry.data, 0)
                                                                  : entry.data;
        const auto declared = (juce::uint32) (entry.declared >= 0 ? entry.declared : (std::int64_t) entry.data.size());
        const auto crc = (juce::uint32) crc32 (0, reinterpret_cast<const Bytef*> (entry.data.data()), (uInt) entry.data.size());
        // Taken before the local header is written, because the directory record must point at
        // that header's first byte.
        const auto offset = (int) file.getPosition();
        // Both headers share most of their fields in the same order, so one pass writes each; the
        // central branches add what only the directory record has.
        for (auto* header : { &file, &directory })
        {
            const bool central = header == &directory;
            header->writeInt (central ? 0x02014b50 : 0x04034b50);
            if (central)
                header->writeShort (20);
            header->writeShort (20);
            header->writeShort (0);
            // An override is marked as method 8 whatever the deflate flag says, since bombFor
            // returns deflated bytes.
            header->writeShort ((short) (raw || entry.deflate ? 8 : 0));
            header->writeInt (0);
            header->writeInt ((int) crc);
            header->writeInt ((int) body.size());
            header->writeInt ((int) declared);
            header->writeShort ((short) entry.name.size());
            header->writeShort (0);
            if (central)
            {
                // Comment length, disk number and attributes, all zero, come before the offset of
                // the local header.
                for (int i = 0; i < 3; ++i)
                    header->writeShort (0);
                header->writeInt (0);
                header->writeInt (offset);
            }
            header->write (entry.name.data(), entry.name.size());
        }
        file.write (body.data(), body.size());
    }
    const auto directoryStart = (int) file.getPosition();
    file << directory;
    file.writeInt (0x06054b50);
    file.writeInt (0);
    // The end record states the count twice, for this disk and for the whole archive; here they
    // are the same.
    file.writeShort ((short) entries.size());
    file.writeShort ((short) entries.size());
    file.writeInt ((int) directory.getDataSize());
    file.writeInt (directoryStart);
    file.writeShort (0);
    out.assign (static_cast<const char*> (file.getData()), file.getDataSize());
}

// The list must not be empty, as the index is taken modulo its size. The result refers into the
// list and lives only as long as it does.
template <typename T>
const T& pick (Random& random, const std::vector<T>& values)
{
    return values[random() % values.size()];
}

nlohmann::json limitNumber (Random& random)
{
    // Mostly neighbours of integer limits, such as 127, 128 and 129, or 2147483647 and 2147483648,
    // plus doubles like 1e300 that no 64-bit integer can hold. The lowest values are written as a
    // subtraction because their positive literals would not fit the type.
    static const std::vector<nlohmann::json> numbers {
        0, -1, 1, 2, 127, 128, 129, 255, 256, 999, 1000, 44100, 768000, 768001, 65535, 65536,
        2147483647, -2147483647 - 1, 2147483648LL, 4294967295LL, 4294967296LL,
        9223372036854775807LL, -9223372036854775807LL - 1, 1e18, 1e300, -1e300, 1e-310, 0.5, -0.5, 3.999, 1e9
    };
    return pick (random, numbers);
}

// Every value in the document, parents before children.
void collect (nlohmann::json& value, std::vector<nlohmann::json*>& all)
{
    // The pointers go into the live tree. Growing or replacing a container can leave those beneath
    // it dangling, so a caller must make its change last and then collect again.
    all.push_back (&value);
    if (value.is_structured())
        for (auto& child : value)
            collect (child, all);
}

nlohmann::json manyPoints (Random& random)
{
    auto points = nlohmann::json::array();
    // Gives 3 to 3002 points. The zigzag moves on 1 ms per point and jumps between 0 and 30000 Hz;
    // the other kind scatters points over 10 seconds, so its edges cross freely.
    const int count = 3 + (int) (random() % 3000);
    const bool zigzag = random() % 2 == 0;
    for (int i = 0; i < count; ++i)
    {
        const double t = zigzag ? i * 0.001 : (random() % 100000) * 0.0001;
        const double hz = zigzag ? (i % 2 == 0 ? 0.0 : 30000.0) : (double) (random() % 24000);
        points.push_back ({ t, hz });
    }
    if (random() % 4 == 0)
        points.push_back ({ limitNumber (random), limitNumber (random) });
    return points;
}

nlohmann::json someEffect (Random& random, const std::vector<std::string>& names)
{
    static const std::vector<std::string> effects { "Gain", "Overdub", "Spectral Edit", "EQ", "Delay", "Reverb", "Fade In", "Normalize", "Compressor", "Unknown" };
    nlohmann::json effect { { "id", limitNumber (random) }, { "name", pick (random, effects) }, { "params", nlohmann::json::array() } };
    effect["region"] = { { "fullFile", random() % 2 == 0 }, { "start", limitNumber (random) }, { "end", limitNumber (random) } };
    // The overdub and the mask are each added half the time, whatever the name, so a Gain may
    // carry both. The audio entry can be any name in the archive, the manifest's included.
    if (random() % 2 == 0)
        effect["overdub"] = { { "audioEntry", names.empty() ? std::string ("assets/overdub_1.flac") : pick (random, names) }, { "sourceRate", limitNumber (random) }, { "sourceLabel", "x" } };
    if (random() % 2 == 0)
        effect["spectralMask"] = nlohmann::json::array ({ { { "shape", random() % 2 == 0 ? "polygon" : "ellipse" }, { "startS", 0 }, { "endS", limitNumber (random) }, { "lowHz", 0 }, { "highHz", limitNumber (random) }, { "featherHz", limitNumber (random) }, { "featherMs", limitNumber (random) }, { "points", manyPoints (random) } } });
    return effect;
}

// The manifest's "effects", made a list when an earlier change left anything else there.
nlohmann::json& effectListOf (nlohmann::json& manifest)
{
    // The manifest must be an object or null: nlohmann's operator[] with a key throws on other
    // types. Callers test is_object first.
    auto& effects = manifest["effects"];
    if (! effects.is_array())
        effects = nlohmann::json::array();
    return effects;
}

// One change to the manifest, chosen among those that reach the loader's limits.
void mutateManifest (nlohmann::json& manifest, Random& random, const std::vector<std::string>& names)
{
    std::vector<nlohmann::json*> all;
    collect (manifest, all);
    auto& target = *all[random() % all.size()];
    switch (random() % 9)
    {
        case 0:
        case 1:
        {
            // Two of the nine choices change a number. In a tree without numbers, the randomly
            // picked value becomes one instead.
            std::vector<nlohmann::json*> numbers;
            for (auto* value : all)
                if (value->is_number())
                    numbers.push_back (value);
            *(numbers.empty() ? &target : numbers[random() % numbers.size()]) = limitNumber (random);
            break;
        }
        case 2:
            if (manifest.is_object())
            {
                auto& effects = effectListOf (manifest);
                if (! effects.empty() && random() % 2 == 0)
                    effects.push_back (effects[random() % effects.size()]); // the same id twice
                else
                    effects.push_back (someEffect (random, names));
            }
            break;
        case 3:
        {
            std::vector<nlohmann::json*> lists;
            for (auto* value : all)
                if (value->is_object() && value->contains ("points"))
                    lists.push_back (&(*value)["points"]);
            // With no polygon to replace, an effect is added, which half the time brings a point
            // list for a later change to find.
            if (! lists.empty())
                *lists[random() % lists.size()] = manyPoints (random);
            else if (manifest.is_object())
                effectListOf (manifest).push_back (someEffect (random, names));
            break;
        }
        case 4:
        {
            std::vector<nlohmann::json*> strings;
            for (auto* value : all)
                if (value->is_string())
                    strings.push_back (value);
            // Two times in three, the string becomes the name of an entry, so a reference to audio
            // may land on another file or the manifest. Otherwise it becomes empty or a path that
            // climbs out of its folder.
            if (! strings.empty())
                *strings[random() % strings.size()] = names.empty() || random() % 3 == 0 ? std::string (random() % 2 ? "" : "assets/../manifest.json") : pick (random, names);
            break;
        }
        case 5:
        {
            static const std::vector<std::string> keys { "nextEffectId", "nextAnnotationId", "version", "bitsPerSample", "id", "lane", "start", "end", "sourceRate", "mix" };
            // The key is added even where the object had none, so it can turn up at any depth.
            if (target.is_object())
                target[pick (random, keys)] = limitNumber (random);
            break;
        }
        // Each round picks from the list as it has grown, so copies can be copied again. One time
        // in four there are 1 to 1100 of them.
        case 6:
            // One more element, or as many as take a list past the loader's bounds.
            if (target.is_array() && ! target.empty())
                for (size_t copies = random() % 4 == 0 ? 1 + random() % 1100 : 1; copies > 0; --copies)
                    target.push_back (target[random() % target.size()]);
            break;
        case 7:
            // Puts the value one level deeper than its reader expects. The target can be the root
            // itself, after which the manifest may be a list; the is_object tests in the other
            // cases cover that in later rounds.
            target = random() % 2 == 0 ? nlohmann::json::array ({ target }) : nlohmann::json { { "value", target } };
            break;
        default:
            if (manifest.is_object())
            {
                auto& notes = manifest["annotations"];
                if (! notes.is_array())
                    notes = nlohmann::json::array();
                notes.push_back ({ { "id", limitNumber (random) }, { "start", limitNumber (random) }, { "end", limitNumber (random) }, { "lane", limitNumber (random) }, { "text", "n" } });
            }
            break;
    }
}

// Deflated zeros, alone or behind a WAV header whose data chunk declares a length of its own.
// Made once per kind and size: compressing a hundred megabytes takes a while.
const std::string& bombFor (Random& random)
{
    static std::map<unsigned int, std::string> made;
    const unsigned int kind = random() % 5, sizeIndex = random() % 4;
    // sizeIndex stays below 8, so each pair has its own key: kind 2 with size 3 is 19. A map keeps
    // its elements in place, so the returned reference outlives later insertions.
    auto& bomb = made[kind * 8 + sizeIndex];
    if (bomb.empty())
    {
        std::string header;
        if (kind > 0)
        {
            // Kind 0 has no header and kind k takes entry k - 1, so kinds 3 and 4 are those that
            // declare gigabytes.
            const std::int64_t dataLengths[] { 0, 100, 0x7fffffff, 0xffffffffLL };
            juce::MemoryOutputStream wav;
            wav.write ("RIFF", 4);
            wav.writeInt (-1);
            wav.write ("WAVEfmt ", 8);
            wav.writeInt (16);
            // Two channels of 32-bit float at 48000 Hz make 8 bytes a frame and 384000 a second,
            // so the zeros behind the header read as silence.
            wav.writeShort (3);
            wav.writeShort (2);
            wav.writeInt (48000);
            wav.writeInt (384000);
            wav.writeShort (8);
            wav.writeShort (32);
            wav.write ("data", 4);
            wav.writeInt ((int) (juce::uint32) dataLengths[kind - 1]);
            header.assign (static_cast<const char*> (wav.getData()), wav.getDataSize());
        }
        // Each size passes a bound: the 1 MiB allowance past a declared data chunk, the 4 MiB
        // manifest, the 64 MiB of audio whose length is not declared. Behind a header that
        // declares gigabytes, zeros are honest silence, which loads and saves in time linear in
        // its length: kept to a size whose load, save and second load fit the run's timeout.
        const size_t sizes[] { 1, 6, 16, 70 };
        const bool declaresGigabytes = kind >= 3;
        // The shift turns MiB into bytes. With kind 4 and size 3, the 70 is held down to 6 MiB.
        bomb = deflated (header, (declaresGigabytes ? std::min<size_t> (sizes[sizeIndex], 6) : sizes[sizeIndex]) << 20);
    }
    return bomb;
}

void mutateEntries (std::vector<Entry>& entries, Random& random, const uint8_t* whole, size_t wholeSize, size_t maxSize)
{
    std::vector<std::string> names;
    for (const auto& entry : entries)
        names.push_back (entry.name);
    // The list must not be empty. Adding or erasing entries can invalidate this reference, so the
    // cases that do so leave it alone.
    auto& entry = entries[random() % entries.size()];
    switch (random() % 8)
    {
        case 0:
            // Gives two entries the same name, or makes a name that differs from the old one only
            // in case.
            entry.name = random() % 2 == 0 ? pick (random, names) : juce::String (entry.name).toUpperCase().toStdString();
            break;
        case 1:
            entries.push_back (entries[random() % entries.size()]);
            break;
        case 2:
            entries.erase (entries.begin() + (std::ptrdiff_t) (random() % entries.size()));
            break;
        case 3:
            entry.deflate = ! entry.deflate;
            // Half the time the archive states 0 bytes, a quarter of the time 0xffffffff, and
            // otherwise 0 to 63, whatever the body inflates to.
            entry.declared = random() % 2 == 0 ? 0 : (random() % 2 == 0 ? 0xffffffffLL : (std::int64_t) (random() % 64));
            break;
        case 4:
            // Unless declared was set, the header goes on stating the size of the old data, far
            // from what these bytes inflate to.
            entry.rawOverride = bombFor (random);
            break;
        case 5:
            // The archive inside itself, as audio, an asset or the manifest.
            entry.data.assign (reinterpret_cast<const char*> (whole), wholeSize);
            break;
        default:
        {
            // Gives the byte mutator something to change in an empty entry.
            if (entry.data.empty())
                entry.data = "x";
            auto bytes = entry.data;
            bytes.resize (std::min (maxSize, bytes.size() * 2 + 64));
            const auto size = LLVMFuzzerMutate (reinterpret_cast<uint8_t*> (bytes.data()), entry.data.size(), bytes.size());
            bytes.resize (size);
            entry.data = bytes;
            break;
        }
    }
}
}

namespace projectmutator
{
// Works in place: data holds size bytes and has room for maxSize, and the new length is returned.
size_t mutate (uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    Random random (seed);
    auto entries = readArchive (data, size);
    // One time in ten a readable archive gets plain byte changes too, which can reach the zip
    // headers themselves.
    if (entries.empty() || random() % 10 == 0)
        return LLVMFuzzerMutate (data, size, maxSize);

    std::vector<std::string> names;
    Entry* manifest = nullptr;
    for (auto& entry : entries)
    {
        names.push_back (entry.name);
        // The pointer stays valid because the list does not change size before its last use. Of
        // several manifests, the last one is taken.
        if (entry.name == "manifest.json")
            manifest = &entry;
    }

    // An archive with a manifest has it edited two times in three; the rest go to mutateEntries.
    if (manifest != nullptr && random() % 3 != 0)
    {
        // The false turns exceptions off, so bad JSON comes back as a discarded value.
        auto json = nlohmann::json::parse (manifest->data, nullptr, false);
        if (json.is_discarded())
            return LLVMFuzzerMutate (data, size, maxSize);
        // One to three changes, each collecting its pointers afresh, since the change before may
        // have reshaped the tree.
        const int changes = 1 + (int) (random() % 3);
        for (int i = 0; i < changes; ++i)
            mutateManifest (json, random, names);
        // Entry names copied into strings may not be valid UTF-8, on which dump would throw by
        // default; replace substitutes the bad bytes.
        manifest->data = json.dump (-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    else
    {
        mutateEntries (entries, random, data, size, maxSize);
    }

    std::string out;
    writeArchive (entries, out);
    // The input is still untouched here, as the copy comes only after this test, so it can be
    // mutated directly.
    if (out.size() > maxSize)
        return LLVMFuzzerMutate (data, size, maxSize);
    std::memcpy (data, out.data(), out.size());
    return out.size();
}
}
