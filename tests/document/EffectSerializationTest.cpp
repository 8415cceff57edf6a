/*
 * Tests how effect instances are turned into JSON and back. Most checks compare whole JSON texts:
 * an instance is written, read through the fixture's fake host and written again, so a member lost
 * or altered on either side shows as a difference. Effects that cannot be created must come back
 * as placeholders that hold on to their stored object. Audio of overdubs passes through hooks
 * supplied by the caller, one that stores samples under an entry name and one that finds them
 * again. Other tests feed malformed, oversized or missing members and pin the values they fall
 * back to.
 */
#include "document/EffectSerialization.h"
#include "document/RenderedReading.h"
#include "effects/Fade.h"
#include "effects/Gain.h"
#include "effects/Overdub.h"
#include "effects/ParametricEQ.h"
#include "effects/SpectralEdit.h"
#include "effects/UnresolvedEffect.h"
#include "plugins/PluginEffect.h"
#include "tests/support/TestSignals.h"
#include "tests/support/plugins/TestHost.h"

#include <gtest/gtest.h>

#include <limits>

namespace es = EffectSerialization;

namespace
{
// Each name is used both to create an effect and as the name that effect must report. Overdubs and
// plugins are tested apart, as they carry audio or a description besides their settings.
const juce::StringArray catalogue {
    "Gain", "Fade In", "Fade Out", "Reverse", "Silence", "Normalize", "Compressor", "Limiter", "NoiseGate",
    "EQ", "LadderFilter", "Reverb", "Chorus", "Phaser", "Saturation", "Denoise", "Declip", "Flanger", "Delay",
    "Distortion", "Bitcrusher", "Tremolo", "Auto-Pan", "Stereo Widener", "Ring Modulator", "Spectral Edit"
};

// Prints on one line with members in their stored order, so comparing two texts checks the order
// of the keys as well as their values.
juce::String text (const juce::var& value) { return juce::JSON::toString (value, true); }

juce::var parse (const juce::String& json) { return juce::JSON::parse (json); }

EffectInstance instanceOf (std::unique_ptr<Effect> effect, int id = 1)
{
    EffectInstance instance;
    instance.id = id;
    instance.effect = std::move (effect);
    return instance;
}

// Moves every setting away from its default, within its range.
void changeEverySetting (Effect& effect)
{
    for (const auto& param : effect.getParameters())
    {
        // Takes the last choice, or a point 37 percent into the range: 0 to 10 gives 3.7. If the
        // setting already has that value, the first choice or the 61 percent point is used
        // instead, so the test does not write a default by chance.
        float value = param.isChoice ? (float) (param.choices.size() - 1) : param.min + 0.37f * (param.max - param.min);
        if (value == param.value)
            value = param.isChoice ? 0.0f : param.min + 0.61f * (param.max - param.min);
        effect.setParameter (param.id, value);
    }
}

class EffectJson : public ::testing::Test
{
protected:
    testhost::FakeHost host;

    // Reads without an asset hook. Warnings are dropped unless the caller passes a list, so tests
    // that don't look at them need not declare one.
    EffectInstance read (const juce::var& json, juce::StringArray* warnings = nullptr)
    {
        juce::StringArray ignored;
        return es::deserializeEffectInstance (json, *host.manager, {}, warnings != nullptr ? *warnings : ignored);
    }

    // Expects the same text back for JSON that was written by the current serializer; hand-written
    // JSON with members left out may gain them here.
    juce::String roundTrip (const juce::var& json) { return text (es::serializeEffectInstance (read (json), {})); }
};
}

TEST_F (EffectJson, GainIsWrittenKeyByKey)
{
    auto gain = std::make_unique<Gain>();
    gain->setParameter ("db", 3.0f);
    auto instance = instanceOf (std::move (gain), 5);
    instance.region = { false, 100, 200 };
    instance.channels = { 1 };

    // Pins the exact key order and number format, such as 3.0 for a whole float. A change to
    // either alters saved files and should be a deliberate one.
    const auto expected = juce::String (R"({"id": 5, "name": "Gain", "version": 1, "enabled": true, "orphaned": false, )") + R"("region": {"fullFile": false, "start": 100, "end": 200}, "channels": [1], )" + R"("params": [{"id": "db", "value": 3.0, "label": "Gain", "unit": "dB", "isChoice": false}]})";
    const auto written = es::serializeEffectInstance (instance, {});
    EXPECT_EQ (text (written), expected);

    const auto back = read (written);
    EXPECT_EQ (back.id, 5);
    EXPECT_FALSE (back.region.fullFile);
    EXPECT_EQ (back.region.start, 100);
    EXPECT_EQ (back.region.end, 200);
    EXPECT_EQ (back.channels, std::vector<int> { 1 });
    EXPECT_EQ (dynamic_cast<Gain&> (*back.effect).gainDb, 3.0f);
    // Writing the instance that was read back catches members that the checks above do not look
    // at.
    EXPECT_EQ (text (es::serializeEffectInstance (back, {})), expected);
}

TEST_F (EffectJson, ChoicesAreWrittenOnlyForChoiceParameters)
{
    const auto written = es::serializeEffectInstance (instanceOf (std::make_unique<Fade> (1)), {});
    const auto& params = *written["params"].getArray();
    EXPECT_EQ (text (params[0]["choices"]), R"(["In", "Out"])");
    // The range is left out of the stored parameter; its value, label, unit and any choices are
    // what gets written.
    EXPECT_FALSE (params[0].getDynamicObject()->hasProperty ("min"));
}

TEST_F (EffectJson, EveryCatalogueEffectComesBackWithItsSettings)
{
    for (const auto& name : catalogue)
    {
        auto effect = es::createEffectByName (name);
        ASSERT_NE (effect, nullptr) << name;
        EXPECT_EQ (effect->getName(), name);
        const auto defaults = text (es::serializeEffectInstance (instanceOf (effect->clone()), {}));

        if (auto* eq = dynamic_cast<ParametricEQ*> (effect.get()))
            eq->bands.resize (3);
        if (auto* edit = dynamic_cast<SpectralEdit*> (effect.get()))
            edit->mask.regions.push_back ({ SpectralRegion::Shape::Ellipse, 0.1, 0.4, 200.0, 900.0, {}, 20.0, 5.0 });
        changeEverySetting (*effect);

        auto instance = instanceOf (std::move (effect), 9);
        instance.region = { false, 48000, 96000 };
        // Leaves out channel 1, so a reader that kept a count of channels instead of their indices
        // would fail.
        instance.channels = { 0, 2 };
        instance.enabled = false;
        const auto written = text (es::serializeEffectInstance (instance, {}));
        if (name != "Reverse" && name != "Silence")
        {
            EXPECT_NE (written, defaults) << name;
        }
        // Starts from parsed text rather than from the var in memory, so each number also has to
        // survive being printed and parsed.
        EXPECT_EQ (roundTrip (parse (written)), written) << name;
    }
}

// Covers both ways to fail: a name that no effect has, and a plugin whose description is empty,
// not XML, or XML of another kind. The last case shows that a plugin object outranks the name,
// since "Gain" alone would have made the built-in effect.
TEST_F (EffectJson, EffectsThatCannotBeCreatedBecomePlaceholders)
{
    struct Case
    {
        const char* json;
        const char* shown;
        const char* reason;
    };
    const char* const unknown = "This effect isn't available in this version of the app.";
    const char* const unreadable = "The plugin's description could not be read.";
    const std::vector<Case> cases {
        { R"({"name": "Warp Drive", "params": [{"id": "db", "value": 3}]})", "Warp Drive", unknown },
        { R"({"id": 3})", "Unknown effect", unknown },
        { R"({"name": "Space Echo", "plugin": {"xml": ""}})", "Space Echo", unreadable },
        { R"({"plugin": {"xml": "not a description"}})", "Unavailable plugin", unreadable },
        { R"({"name": "Gain", "plugin": {"xml": "<NOTAPLUGIN/>"}})", "Gain", unreadable },
    };
    for (const auto& c : cases)
    {
        const auto json = parse (c.json);
        const auto instance = read (json);
        const auto* placeholder = dynamic_cast<const UnresolvedEffect*> (instance.effect.get());
        ASSERT_NE (placeholder, nullptr) << c.json;
        EXPECT_EQ (placeholder->getName(), c.shown) << c.json;
        EXPECT_EQ (placeholder->reason, c.reason) << c.json;
        // The stored name is kept apart from the one shown. For an object without a name it stays
        // empty while getName reports "Unknown effect".
        EXPECT_EQ (placeholder->effectName, json["name"].toString()) << c.json;
        EXPECT_TRUE (placeholder->getParameters().empty());
    }
}

TEST_F (EffectJson, APlaceholderKeepsItsObjectAndWritesItsCurrentPlacement)
{
    const auto stored = parse (R"({"id": 4, "name": "Warp Drive", "version": 3, "enabled": true, "orphaned": false, )"
                               R"("region": {"fullFile": false, "start": 1000, "end": 2000}, "channels": [], )"
                               R"("params": [{"id": "warp", "value": 0.5}], "future": {"keep": [1, 2]}})");
    auto instance = read (stored);
    ASSERT_NE (dynamic_cast<UnresolvedEffect*> (instance.effect.get()), nullptr);
    // An untouched placeholder writes back what it read, including the version and the "future"
    // member that this code has no use for.
    EXPECT_EQ (text (es::serializeEffectInstance (instance, {})), text (stored));

    // Audio cut before it moved it; it was disabled and narrowed to one channel.
    instance.region = { false, 400, 1400 };
    instance.enabled = false;
    instance.channels = { 1 };
    instance.id = 8;
    const auto written = es::serializeEffectInstance (instance, {});
    // The new values replace the old ones in place: the keys keep their order, and version, params
    // and "future" stay as they were stored.
    EXPECT_EQ (text (written),
               R"({"id": 8, "name": "Warp Drive", "version": 3, "enabled": false, "orphaned": false, )"
               R"("region": {"fullFile": false, "start": 400, "end": 1400}, "channels": [1], )"
               R"("params": [{"id": "warp", "value": 0.5}], "future": {"keep": [1, 2]}})");
    // A copied juce::var shares its object with the original, so writing must merge into a
    // separate object or the stored one would change along with it.
    EXPECT_EQ (text (dynamic_cast<UnresolvedEffect&> (*instance.effect).json), text (stored)) << "the stored object itself is kept";
}

// Each case reads the stored object, sets a region and an id, and gives the object expected on
// writing. Only members whose value differs from the one read may change.
TEST_F (EffectJson, APlaceholderMergesOnlyWhatChangedIntoItsStoredObject)
{
    struct Case
    {
        const char* stored;
        EffectRegion region;
        int id;
        const char* written;
    };
    // In the third case fullFile and end differ from their defaults and are added, while start is
    // still 0 and stays absent. In the fourth, 90.0 equals the end of 90 and keeps its spelling,
    // and the new start follows it. In the last, a region that is not an object gives way to one
    // holding just the changed start.
    const std::vector<Case> cases {
        // A region member this build does not know survives a move of the region.
        { R"({"name": "Warp Drive", "region": {"fullFile": false, "start": 1000, "end": 2000, "fadeMs": 12}})",
          { false, 400, 1400 },
          0,
          R"({"name": "Warp Drive", "region": {"fullFile": false, "start": 400, "end": 1400, "fadeMs": 12}})" },
        // Members read as defaults stay absent while they keep their default.
        { R"({"name": "Warp Drive", "params": []})", { true, 0, 0 }, 0, R"({"name": "Warp Drive", "params": []})" },
        { R"({"name": "Warp Drive"})", { false, 0, 90 }, 0, R"({"name": "Warp Drive", "region": {"fullFile": false, "end": 90}})" },
        { R"({"name": "Warp Drive", "region": {"end": 90.0}, "id": 3})", { true, 10, 90 }, 7, R"({"name": "Warp Drive", "region": {"end": 90.0, "start": 10}, "id": 7})" },
        { R"({"name": "Warp Drive", "region": "whole"})", { true, 5, 0 }, 0, R"({"name": "Warp Drive", "region": {"start": 5}})" },
    };
    for (const auto& c : cases)
    {
        auto instance = read (parse (c.stored));
        ASSERT_NE (dynamic_cast<UnresolvedEffect*> (instance.effect.get()), nullptr) << c.stored;
        instance.region = c.region;
        instance.id = c.id;
        // Parsing and printing the expected text evens out its spacing but keeps key order and the
        // difference between 90 and 90.0.
        EXPECT_EQ (text (es::serializeEffectInstance (instance, {})), text (parse (c.written))) << c.stored;
    }
}

TEST_F (EffectJson, ArraysAreNotObjects)
{
    // A "plugin" array decides nothing: the name does.
    EXPECT_NE (dynamic_cast<Gain*> (read (parse (R"({"name": "Gain", "plugin": [{"xml": ""}]})")).effect.get()), nullptr);

    // Set by the hook, so the test can tell an overdub member that was ignored from one that was
    // looked up and not found.
    bool assetAsked = false;
    const auto layer = es::deserializeEffectInstance (parse (R"({"name": "Overdub", "overdub": ["assets/a.flac", 8000]})"),
                                                      *host.manager, [&] (const juce::String&, double&)
                                                      {
                                                          assetAsked = true;
                                                          return std::shared_ptr<const juce::AudioBuffer<float>>(); });
    EXPECT_FALSE (assetAsked);
    EXPECT_EQ (dynamic_cast<Overdub&> (*layer.effect).source, nullptr);

    // The array entry is skipped and the object after it still applies, so the gain is 2 and not
    // 6; one bad entry does not end the reading.
    const auto gain = read (parse (R"({"name": "Gain", "params": [["db", 6], {"id": "db", "value": 2}]})"));
    EXPECT_EQ (dynamic_cast<Gain&> (*gain.effect).gainDb, 2.0f);
}

// Values outside the type of their member must stop at its limit instead of wrapping, whether they
// come as doubles, 64-bit integers or strings. The cases carry no name and so become placeholders,
// whose id, region and channels are read all the same.
TEST_F (EffectJson, NumbersPastTheirTypesSaturate)
{
    struct Case
    {
        const char* json;
        int id;
        juce::int64 start, end;
        std::vector<int> channels;
    };
    constexpr int intMax = std::numeric_limits<int>::max(), intMin = std::numeric_limits<int>::min();
    constexpr juce::int64 int64Max = std::numeric_limits<juce::int64>::max(), int64Min = std::numeric_limits<juce::int64>::min();
    // Cut to 32 bits, 4294967297 would turn into 1 and 8589934591 into -1, both believable channel
    // values. The strings "-2147483648" and "-9223372036854775808" lie exactly on the lower limits
    // and must come through unchanged. In " 12x" the blank is skipped and reading stops at the
    // letter, giving 12.
    const std::vector<Case> cases {
        { R"({"id": 1e300, "region": {"start": 1e300, "end": -1e300}, "channels": [1e300, -1e300]})", intMax, int64Max, int64Min, { intMax, intMin } },
        { R"({"id": 4294967297, "channels": [4294967297, 8589934591]})", intMax, 0, 0, { intMax, intMax } },
        { R"({"id": "-2147483648", "region": {"start": "-9223372036854775808", "end": "99999999999999999999"}})", intMin, int64Min, int64Max, {} },
        { R"({"id": "99999999999", "channels": ["-99999999999", " 12x"]})", intMax, 0, 0, { intMin, 12 } },
    };
    for (const auto& c : cases)
    {
        const auto instance = read (parse (c.json));
        EXPECT_EQ (instance.id, c.id) << c.json;
        EXPECT_EQ (instance.region.start, c.start) << c.json;
        EXPECT_EQ (instance.region.end, c.end) << c.json;
        EXPECT_EQ (instance.channels, c.channels) << c.json;
    }

    juce::StringArray warnings;
    read (parse (R"({"name": "Gain", "version": 1e300})"), &warnings);
    // If the version wrapped or fell to 0 it would pass for an old one, and the warning would be
    // lost.
    EXPECT_EQ (warnings.size(), 1) << "a version past int is still newer";
}

TEST_F (EffectJson, MissingMembersTakeTheirDefaults)
{
    // The channels member is a string and not an array, so it counts as absent and leaves the list
    // empty. The region lacks fullFile, which defaults to true even though a start is given.
    const auto instance = read (parse (R"({"name": "Gain", "channels": "all", "region": {"start": 7}})"));
    EXPECT_EQ (instance.id, 0);
    EXPECT_TRUE (instance.enabled);
    EXPECT_FALSE (instance.orphaned);
    EXPECT_TRUE (instance.region.fullFile);
    EXPECT_EQ (instance.region.start, 7);
    EXPECT_EQ (instance.region.end, 0);
    EXPECT_TRUE (instance.channels.empty());
    EXPECT_EQ (dynamic_cast<Gain&> (*instance.effect).gainDb, 0.0f);

    // Saved settings apply over the defaults of the name; unknown ids and non-objects are skipped.
    const auto fade = read (parse (R"({"name": "Fade Out", "params": [{"id": "curve", "value": 1}, 5, {"id": "nope"}]})"));
    // No direction is saved here, so the 1 comes from the name "Fade Out"; the saved curve is
    // applied on top of it.
    EXPECT_EQ (dynamic_cast<Fade&> (*fade.effect).direction, 1);
    EXPECT_EQ (dynamic_cast<Fade&> (*fade.effect).curve, 1);
}

// The count is the highest band index plus one, whatever the order of the entries: b3 and b1 give
// 4.
TEST_F (EffectJson, EqBandsFollowTheHighestBandNamed)
{
    struct Case
    {
        const char* params;
        int count;
    };
    // "b_gain" names no band, while "bx_gain" is read as band 0 and gives 1. Bare strings and
    // nested arrays are passed over, and a negative index adds nothing. For b2147483647 adding one
    // would overflow, so the count stays at the int limit, as it does for an index too long for an
    // int.
    const std::vector<Case> cases {
        { "null", 0 },
        { "[]", 0 },
        { R"([{"id": "b3_freq"}, {"id": "b1_gain"}])", 4 },
        { R"([{"id": "b_gain"}, {"id": "gain"}])", 0 },
        { R"([{"id": "bx_gain"}])", 1 },
        { R"(["b5_gain", {"id": "b11_q"}])", 12 },
        { R"([{"id": "b2147483647_gain"}])", std::numeric_limits<int>::max() },
        { R"([{"id": "b99999999999999999999999_q"}, {"id": "b-5_q"}])", std::numeric_limits<int>::max() },
        { R"([[{"id": "b3_q"}], {"id": "b-5_q"}])", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (es::eqBandCountFromParams (parse (c.params)), c.count) << c.params;

    // Builds twelve bands whose gain equals their index, so a band that ends up in the wrong place
    // shows by its value.
    juce::String twelveBands = "[";
    for (int band = 0; band < 12; ++band)
        twelveBands << (band > 0 ? ", " : "") << R"({"id": "b)" << band << R"(_gain", "value": )" << band << "}";
    twelveBands << "]";
    const auto eq = read (parse (R"({"name": "EQ", "params": )" + twelveBands + "}"));
    const auto& bands = dynamic_cast<ParametricEQ&> (*eq.effect).bands;
    // The parameters name twelve bands but the effect holds eight; the settings of bands 8 to 11
    // have nowhere to go. Without this cap, a huge index in a file would ask for as many bands.
    ASSERT_EQ (bands.size(), 8u);
    EXPECT_EQ (bands[7].gainDb, 7.0f);
    // Only gains were saved, so the frequency keeps the default of a new band.
    EXPECT_EQ (bands[0].freqHz, 1000.0f);
    // Without params the count from the parameters is 0, yet the effect keeps the one band it is
    // created with.
    EXPECT_EQ (dynamic_cast<ParametricEQ&> (*read (parse (R"({"name": "EQ"})")).effect).bands.size(), 1u);
}

TEST_F (EffectJson, NewerSchemasWarnTheCaller)
{
    juce::StringArray warnings;
    juce::var params;
    // The first number is the saved version and the second the current one. Equal and older
    // versions pass silently; a saved 2 against a current 1 warns.
    es::migrateParams ("Gain", 1, 1, params, warnings);
    es::migrateParams ("Gain", 0, 1, params, warnings);
    EXPECT_TRUE (warnings.isEmpty());
    es::migrateParams ("Gain", 2, 1, params, warnings);
    EXPECT_EQ (warnings, juce::StringArray { "Effect \"Gain\" was saved by a newer version; some settings may not apply." });

    juce::StringArray loadWarnings;
    const auto instance = read (parse (R"({"name": "Compressor", "version": 4, "params": [{"id": "ratio", "value": 8}]})"), &loadWarnings);
    EXPECT_EQ (loadWarnings, juce::StringArray { "Effect \"Compressor\" was saved by a newer version; some settings may not apply." });
    // Index 1 is the ratio in the compressor's parameter list, so this check depends on the order
    // of that list.
    EXPECT_EQ (instance.effect->getParameters()[1].value, 8.0f) << "the settings still apply";

    // An effect this build lacks is reported by its placeholder alone.
    juce::StringArray unknownWarnings;
    read (parse (R"({"name": "Warp Drive", "version": 4})"), &unknownWarnings);
    EXPECT_TRUE (unknownWarnings.isEmpty());
}

// Follows one clip out through the storing hook and back through the loading hook, then repeats
// the reading with a hook that finds nothing.
TEST_F (EffectJson, OverdubAudioGoesThroughTheAssetHooks)
{
    auto overdub = std::make_unique<Overdub>();
    const auto clip = std::make_shared<const juce::AudioBuffer<float>> (testsignals::constant (1, 50, 0.25f));
    overdub->setSource (clip, 44100.0, "take 2");
    overdub->setParameter ("mix", 0.75f);
    const auto instance = instanceOf (std::move (overdub), 12);

    juce::String labelSeen;
    const auto written = es::serializeEffectInstance (instance, [&] (const juce::AudioBuffer<float>& audio, double rate, const juce::String& label)
                                                      {
        // Compares addresses: the hook is handed the clip itself, not a copy of its samples.
        EXPECT_EQ (&audio, clip.get());
        EXPECT_EQ (rate, 44100.0);
        labelSeen = label;
        return juce::String ("assets/one.flac"); });
    // The label for the asset is built from the instance id 12, not from the source label "take
    // 2", which is stored separately.
    EXPECT_EQ (labelSeen, "overdub_12");
    EXPECT_EQ (text (written["overdub"]), R"({"audioEntry": "assets/one.flac", "sourceRate": 44100.0, "sourceLabel": "take 2"})");
    // Without a hook there is no entry name to point to, so the whole member is left out.
    EXPECT_FALSE (es::serializeEffectInstance (instance, {}).getDynamicObject()->hasProperty ("overdub"));

    juce::StringArray warnings;
    const auto back = es::deserializeEffectInstance (
        written, *host.manager, [&] (const juce::String& entry, double& rate)
        {
        EXPECT_EQ (entry, "assets/one.flac");
        EXPECT_EQ (rate, 44100.0);
        // The rate arrives holding the stored value and the hook may replace it. The layer must
        // take 22050 from the asset over the 44100 in the JSON.
        rate = 22050.0;
        return clip; },
        warnings);
    const auto& layer = dynamic_cast<Overdub&> (*back.effect);
    // Pointer equality: the layer shares the buffer the hook returned and does not copy it.
    EXPECT_EQ (layer.source, clip);
    EXPECT_EQ (layer.sourceRate, 22050.0);
    EXPECT_EQ (layer.sourceLabel, "take 2");
    EXPECT_EQ (layer.mix, 0.75f);

    // A missing asset leaves a layer without audio, written again without "overdub".
    const auto lost = es::deserializeEffectInstance (written, *host.manager, [] (const juce::String&, double&)
                                                     { return std::shared_ptr<const juce::AudioBuffer<float>>(); });
    EXPECT_EQ (dynamic_cast<Overdub&> (*lost.effect).source, nullptr);
    // This hook would hand out an entry name if it were asked, so the missing member below shows
    // that a layer without audio stores nothing.
    const auto again = es::serializeEffectInstance (lost, [] (const juce::AudioBuffer<float>&, double, const juce::String&)
                                                    { return juce::String ("never"); });
    EXPECT_FALSE (again.getDynamicObject()->hasProperty ("overdub"));
}

// An overdub that shares another file's audio in pieces is stored as its samples in one buffer,
// as any overdub's asset is.
TEST_F (EffectJson, AnOverdubOfSharedAudioIsStoredAsItsSamples)
{
    SourceAudio audio;
    audio.replace (testsignals::noise (2, 300, 0.5f));
    audio.splice (100, 0, testsignals::constant (2, 50, 0.25f));
    // Makes sure the splice really left the audio in several pieces; with a single piece the test
    // would pass without covering the joining.
    ASSERT_GT (audio.version().numPieces(), 1u);
    auto overdub = std::make_unique<Overdub>();
    overdub->setSource (RenderedReading::asClip (audio.share()), 48000.0, "b.wav");
    const auto instance = instanceOf (std::move (overdub), 3);

    int written = 0;
    const auto stored = es::serializeEffectInstance (instance, [&] (const juce::AudioBuffer<float>& samples, double rate, const juce::String& label)
                                                     {
        ++written;
        // Compares with the audio flattened by toBuffer, so samples in the wrong order or missing
        // at a seam between pieces would show.
        EXPECT_TRUE (testsignals::bitIdentical (samples, audio.toBuffer()));
        EXPECT_EQ (rate, 48000.0);
        EXPECT_EQ (label, "overdub_3");
        return juce::String ("assets/b.flac"); });
    // Checks that the pieces went out in one call. A call for each piece would create several
    // assets while the JSON has room for one entry.
    EXPECT_EQ (written, 1);
    EXPECT_EQ (text (stored["overdub"]), R"({"audioEntry": "assets/b.flac", "sourceRate": 48000.0, "sourceLabel": "b.wav"})");
}

TEST_F (EffectJson, PluginDescriptionAndStateRoundTrip)
{
    juce::PluginDescription description;
    description.name = "Space Echo";
    description.pluginFormatName = "Fake";
    description.fileOrIdentifier = "fake:space-echo";
    description.uniqueId = 77;
    auto plugin = std::make_unique<PluginEffect> (*host.manager, description);
    // The zero in the middle is there on purpose: state treated as a C string would end at it and
    // lose the last byte.
    const char bytes[] = { 1, 2, 3, 0, 5 };
    plugin->setStateBlob (juce::MemoryBlock (bytes, sizeof (bytes)));

    const auto written = es::serializeEffectInstance (instanceOf (std::move (plugin), 3), {});
    EXPECT_TRUE (written["plugin"]["xml"].toString().startsWith ("<?xml"));
    const auto back = read (written);
    const auto& restored = dynamic_cast<PluginEffect&> (*back.effect);
    // isDuplicateOf compares what identifies a plugin and not every field, so the text comparison
    // further down is what covers the name.
    EXPECT_TRUE (restored.description.isDuplicateOf (description));
    EXPECT_TRUE (PluginEffect::sameState (restored.stateBlob, juce::MemoryBlock (bytes, sizeof (bytes))));
    EXPECT_EQ (text (es::serializeEffectInstance (back, {})), text (written));

    // No state written for an empty blob.
    const auto stateless = es::serializeEffectInstance (instanceOf (std::make_unique<PluginEffect> (*host.manager, description)), {});
    EXPECT_FALSE (stateless["plugin"].getDynamicObject()->hasProperty ("state"));
}

TEST_F (EffectJson, SpectralEditKeepsItsMask)
{
    SpectralMask mask;
    // The bounds all differ, so two fields swapped on the way would change the result.
    mask.regions.push_back ({ SpectralRegion::Shape::Rectangle, 0.5, 1.5, 100.0, 4000.0, {}, 0.0, 10.0 });
    const auto written = es::serializeEffectInstance (instanceOf (std::make_unique<SpectralEdit> (mask, SpectralEdit::Mode::Mute, -12.0f)), {});
    // The stored member must match what the mask writes for itself, which ties the file format of
    // the effect to SpectralMask::toVar.
    EXPECT_EQ (text (written["spectralMask"]), text (mask.toVar()));
    const auto back = read (written);
    const auto& edit = dynamic_cast<SpectralEdit&> (*back.effect);
    // Mode and gain travel as ordinary settings beside the mask; the gain is kept in mute mode
    // too.
    EXPECT_EQ (edit.mode, SpectralEdit::Mode::Mute);
    EXPECT_EQ (edit.gainDb, -12.0f);
    ASSERT_EQ (edit.mask.regions.size(), 1u);
    EXPECT_EQ (edit.mask.regions[0].endS, 1.5);
}

TEST_F (EffectJson, AnInstanceWithoutAnEffectIsNotWritten)
{
    // A default instance holds no effect. The result is a void var instead of an object with empty
    // members, so a caller can tell that there is nothing to store.
    EXPECT_TRUE (es::serializeEffectInstance (EffectInstance(), {}).isVoid());
}
