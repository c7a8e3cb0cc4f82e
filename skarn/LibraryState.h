#pragma once

#include "skarn/FmDevice.h"
#include "skarn/protocol/LinkDriver.h"

#include <memory>

namespace skarn {

// The one link driver and device object of the process, made by the open
// exports and destroyed by closeFM. Not guarded: the open and close exports
// must not run while a command is under way.
class LibraryState {
public:
    static LibraryState& instance();

    FmDevice* device() { return device_.get(); }
    LinkDriver* driver() { return driver_.get(); }

    // Takes over a new driver and makes a device object over it.
    FmDevice& install(std::unique_ptr<LinkDriver> driver);
    // Closes the link, then destroys the device object and the driver.
    // Failures while closing are swallowed.
    void closeAndDestroy() noexcept;

private:
    LibraryState() = default;

    std::unique_ptr<LinkDriver> driver_;
    std::unique_ptr<FmDevice> device_;
};

}  // namespace skarn
