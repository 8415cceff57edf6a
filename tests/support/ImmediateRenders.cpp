#include "document/AudioDocument.h"

// Tests read the rendered audio right after the change that renders it; those that check the
// background renders themselves ask their documents for them.
namespace
{
const bool rendersImmediately = []
{
    AudioDocument::setDefaultRenderTiming (AudioDocument::RenderTiming::immediate);
    return true;
}();
}
