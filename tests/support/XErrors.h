#pragma once

// Test programs are no JUCEApplication, so JUCE leaves Xlib's default error handler in place,
// which ends the process on the first protocol error. Under Xvfb without a window manager,
// JUCE asks for properties of atoms that do not exist; the application ignores those errors,
// and so do the tests after this call.
void ignoreXErrorsAsTheApplicationDoes();
