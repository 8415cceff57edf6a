/*
 * Replaces Xlib's process-wide error handler with one that lets the process continue.
 */
#include "tests/support/XErrors.h"

#include <X11/Xlib.h>

namespace
{
int ignoreError (Display*, XErrorEvent*)
{
    return 0;
}
}

void ignoreXErrorsAsTheApplicationDoes()
{
    XSetErrorHandler (ignoreError);
}
