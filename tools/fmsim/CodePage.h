// Code page 852 on the serial line, and in the last receipt's text and the receipt journal over TCP:
// the module reads and writes its texts in it, the state keeps Windows-1250. Our own table of the
// characters the two code pages share; other bytes pass unchanged.
#pragma once

#include <string>
#include <string_view>

namespace fmsim {

std::string cp1250ToCp852(std::string_view text);
std::string cp852ToCp1250(std::string_view text);

}  // namespace fmsim
