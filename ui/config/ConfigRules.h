#pragma once
// The configuration dialog's rules that need no window: its fixed tables, the strict number
// conversions of the save, and the small text rules of its cards.

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace ConfigRules {

/// Entry text of the printer list -> printer type code of the adapter settings.
const std::map<std::string, int32_t>& printerTypes();
/// Entry text of the PPEKK console -> the fiscal-module variable it reads.
const std::map<std::string, std::string>& qorvCommands();

/// The file filter of the eKasa pickers' end state.
inline constexpr const char* kAllFilesFilter = "Všetky súbory (*.*)|*.*";
inline constexpr const char* kXmlFilter = "Xml súbory (*.xml)|*.xml";

/// The whole text as a signed 32-bit decimal number; platform::Exception when it is none.
int32_t strToInt(const std::string& text);
/// The whole text as an unsigned 32-bit decimal number; platform::Exception when it is none.
uint32_t strToUInt(const std::string& text);

/// The listener prefix of an input path: the name after the last '/', up to its last '*'; empty
/// when there is no '/', the name is empty or has no '*'.
std::string inputPrefix(const std::string& path);
/// The text up to and including its last '/'; empty when there is none.
std::string folderPart(const std::string& path);

/// The response time-out text after its edit was left: empty, below 2000 or no 32-bit number
/// gives "2000", above 60000 gives "60000", anything else stays as typed.
std::string clampResponseTimeout(const std::string& text);

/// The barcode parameters as "0x02,0x01,0x28,0x02"; a value held negative shows as its byte.
std::string barcodeText(const std::array<int32_t, 4>& params);
/// The four barcode parameters of a hex-list text, each byte taken as a signed 8-bit value; a
/// list that is not exactly four bytes long gives 02 00 32 03.
std::array<int32_t, 4> barcodeParams(const std::string& text);

/// True when the text holds a byte below 0x20 (not allowed in a frame field).
bool hasControlByte(const std::string& text);

/// The text of the header-and-footer sequence list's fixed entries 4 to 7; empty for others.
std::string fixedDrawerSequence(int entry);

}  // namespace ConfigRules
