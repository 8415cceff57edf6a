/*
 * Checks the short and long names given to a channel index, the description of a layout, and the
 * way back from a typed token to an index. Names and tokens are tested from tables, one row per
 * case, against layouts shared by the tests. Indices count from 0 while the numbers in names and
 * tokens count from 1.
 */
#include "document/ChannelNames.h"

#include <gtest/gtest.h>

namespace
{
const auto mono = juce::AudioChannelSet::mono();
const auto stereo = juce::AudioChannelSet::stereo();
const auto surround = juce::AudioChannelSet::create5point1();
}

TEST (ChannelNames, ShortAndLongNames)
{
    struct Case
    {
        juce::AudioChannelSet layout;
        int index;
        const char* shortName;
        const char* longName;
    };
    // Without a speaker name the label is the index plus one: stereo index 2 gives "Ch 3", and -1
    // gives "Ch 0" rather than failing. Mono ignores the index, so 5 is still "M".
    const std::vector<Case> cases {
        { mono, 0, "M", "Mono" },
        { mono, 5, "M", "Mono" },
        { stereo, 0, "L", "Left" },
        { stereo, 1, "R", "Right" },
        { stereo, 2, "3", "Ch 3" },
        { stereo, -1, "0", "Ch 0" },
        { surround, 2, "C", "Centre" },
        { surround, 3, "Lfe", "LFE" },
        { surround, 4, "Ls", "Left Surround" },
        { juce::AudioChannelSet::discreteChannels (10), 3, "4", "Ch 4" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (ChannelNames::shortName (c.layout, c.index), c.shortName) << c.layout.getDescription() << " " << c.index;
        EXPECT_EQ (ChannelNames::longName (c.layout, c.index), c.longName) << c.layout.getDescription() << " " << c.index;
    }
}

TEST (ChannelNames, LayoutDescription)
{
    EXPECT_EQ (ChannelNames::layoutDescription (juce::AudioChannelSet::discreteChannels (10)), "10-channel");
    // Named layouts keep JUCE's own wording, so the expected text is taken from the layout itself.
    EXPECT_EQ (ChannelNames::layoutDescription (stereo), stereo.getDescription());
    EXPECT_EQ (ChannelNames::layoutDescription (surround), surround.getDescription());
}

TEST (ChannelNames, TokensToChannelIndices)
{
    struct Case
    {
        juce::AudioChannelSet layout;
        const char* token;
        int index;
    };
    // On 5.1, "6" is index 5, while "7" and "0" fall outside and give -1. Case and outer spaces
    // don't matter. Signs and decimals are refused, leading zeros are accepted, and a number too
    // large for an integer must give -1, not wrap round to a real channel.
    const std::vector<Case> cases {
        { mono, "l", 0 },
        { mono, "r", -1 },
        { mono, "all", -1 },
        { stereo, "Right", 1 },
        { stereo, "c", -1 },
        { stereo, "", -1 },
        { stereo, "   ", -1 },
        { surround, "ls", 4 },
        { surround, "Left Surround", 4 },
        { surround, "c", 2 },
        { surround, "centre", 2 },
        { surround, "center", 2 },
        { surround, "sub", 3 },
        { surround, "subwoofer", 3 },
        { surround, "LFE", 3 },
        { surround, "Ch 6", 5 },
        { surround, "6", 5 },
        { surround, "7", -1 },
        { surround, "0", -1 },
        { surround, " Ch2 ", 1 },
        { surround, "ch 2", 1 },
        { surround, "CH3", 2 },
        { surround, "channel 2", -1 },
        { surround, "1.5", -1 },
        { surround, "-1", -1 },
        { surround, "+2", -1 },
        { surround, "ch", -1 },
        { surround, "99999999999999999999", -1 },
        { surround, "0000000000002", 1 },
        { juce::AudioChannelSet(), "left", -1 },
        { juce::AudioChannelSet::discreteChannels (4), "4", 3 },
    };
    // The quotes keep empty and blank tokens visible in a failure message.
    for (const auto& c : cases)
        EXPECT_EQ (ChannelNames::channelIndexForToken (c.layout, c.token), c.index)
            << "'" << c.token << "' on " << c.layout.getDescription();
}
