/*
 * Hands DorEZApplication to JUCE, which creates it and runs the message loop.
 */
#include "app/DorEZApplication.h"

START_JUCE_APPLICATION (DorEZApplication)
