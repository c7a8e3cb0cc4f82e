/*
 * Looks up the main loop at each call and picks sync or a direct call.
 */
#include "ui/widgets/MainThread.h"

#include "platform/MainLoop.h"

void onMainThread(const std::function<void()>& step)
{
    if (platform::MainLoop* loop = platform::MainLoop::currentOrNull())
        loop->sync(step);
    else
        step();
}
