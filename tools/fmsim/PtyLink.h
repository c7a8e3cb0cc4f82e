// ByteLink over a pseudo-terminal: fmsim holds the master, the library opens the slave as its serial port.
#pragma once

#include "tools/fmsim/ByteLink.h"

#include <string>

namespace fmsim::detail {

class PtyLink final : public DescriptorLink {  // over the master
public:
    // Opens a new pseudo-terminal with its slave in raw mode. Throws std::runtime_error.
    PtyLink();
    ~PtyLink() override;
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    // The slave's path, for the library's open.
    const std::string& slavePath() const { return path_; }

    void write(std::string_view bytes) override;
    void close() override;

private:
    // Kept open for the simulator's whole life: the master reads EIO while no slave is open, and a
    // library that closes and opens its port again must find the line as it left it.
    int slave_ = -1;
    std::string path_;
};

}  // namespace fmsim::detail
