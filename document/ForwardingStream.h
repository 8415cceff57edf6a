#pragma once

#include <juce_core/juce_core.h>

// A stream that writes through to one it does not own: handed to owners that delete their
// stream, such as JUCE's format writers, while the stream itself lives on.
class ForwardingStream : public juce::OutputStream
{
public:
    explicit ForwardingStream (juce::OutputStream& destination) : target (destination) {}
    ~ForwardingStream() override { target.flush(); }

    void flush() override { target.flush(); }
    bool setPosition (juce::int64 newPosition) override { return target.setPosition (newPosition); }
    juce::int64 getPosition() override { return target.getPosition(); }
    bool write (const void* data, size_t numBytes) override { return target.write (data, numBytes); }

private:
    juce::OutputStream& target;
};
