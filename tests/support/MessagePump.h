#pragma once

// Runs the message loop on the calling (message) thread for about the given time, so tests can
// let timers, async updates and posted calls happen. The program itself never runs nested
// message loops, so JUCE is built without its modal-loop API and tests bring this one.
namespace testsupport
{
void pumpMessages (int milliseconds);
}
