#pragma once

#include <functional>

/** Runs task on the message thread and waits until it has run; on the message thread itself it
    runs at once. For work that plug-in hosts accept only there (state, prepare, release) while a
    render runs elsewhere. The caller gives up when its thread-pool job or thread is asked to
    stop, for the message thread may be the one waiting for it: the task then never runs. Returns
    whether the task ran; false too when no message loop can take it.
*/
bool runOnMessageThreadUnlessStopped (std::function<void()> task);
