// ByteLink over one accepted TCP connection.
#pragma once

#include "tools/fmsim/ByteLink.h"


namespace fmsim::detail {

class TcpLink final : public DescriptorLink {
public:
    explicit TcpLink(int fd);  // takes ownership
    ~TcpLink() override;
    TcpLink(const TcpLink&) = delete;
    TcpLink& operator=(const TcpLink&) = delete;

    void write(std::string_view bytes) override;
    void close() override;
};

}  // namespace fmsim::detail
