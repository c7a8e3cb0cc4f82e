/*
 * Keeps the process-wide link driver and the device object built over it. The device holds a
 * reference to the driver, so the driver is made first and destroyed last.
 */
#include "skarn/LibraryState.h"

namespace skarn {

LibraryState& LibraryState::instance() {
    static LibraryState state;
    return state;
}

FmDevice& LibraryState::install(std::unique_ptr<LinkDriver> driver) {
    // Call closeAndDestroy first: this assignment destroys an earlier driver while an earlier
    // device would still refer to it.
    driver_ = std::move(driver);
    device_ = std::make_unique<FmDevice>(*driver_);
    return *device_;
}

void LibraryState::closeAndDestroy() noexcept {
    if (device_) {
        try {
            device_->closeLink();
        } catch (...) {
        }
    }
    device_.reset();
    driver_.reset();
}

}  // namespace skarn
