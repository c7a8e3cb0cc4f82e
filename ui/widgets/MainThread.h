#pragma once

#include <functional>

/// Runs `step` on the main thread and returns when it ran (MainLoop::sync); inline when no main
/// loop is set.
void onMainThread(const std::function<void()>& step);
