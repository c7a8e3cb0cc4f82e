#pragma once
// Runs a question on the device and hands its answer out once the device lock is released.

#include "skarn/ExportSupport.h"

#include <string>
#include <utility>

namespace skarn {

// Runs ask(FmDevice&) -> answer; on success calls handOut(answer). Returns the
// code of runOnDevice; a failed question hands nothing out. Never throws.
template <typename Ask, typename HandOut>
int queryAndHandOut(Ask ask, HandOut handOut) noexcept {
    std::string answer;
    const int code = runOnDevice([&](FmDevice& fm) { answer = ask(fm); });
    if (code != codes::kSuccess)
        return code;
    try {
        return handOut(answer);
    } catch (...) {
        return unexpectedFailureCode(currentDevice());
    }
}

}  // namespace skarn
