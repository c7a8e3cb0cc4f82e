#pragma once
// The parts of command-bill answers that need no device: the frame sent back, the texts of the
// answer files, and the small query answers built from values the model has read.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

/// Acknowledge byte before a framed answer, and the single byte of an empty answer.
inline constexpr char answerAck = 0x06;
inline constexpr char answerNak = 0x15;
/// The program's version as the main window shows it, and the model word ESC 'i' answers.
inline constexpr const char* programVersionText = "1.3.0";
inline constexpr const char* modelWordAnswer = "RU730090";
/// Answer of ESC '!' 'C'.
inline constexpr const char* notSupportedAnswer = "NOT SUPPORTED";
/// Longest answer a 16-bit length can frame.
inline constexpr std::size_t maxFramedAnswer = 65535;

/// The answer as sent back for ESC '!', 'Q', 'q', 'U': an empty answer is the byte 0x15; any
/// other is 0x06, its length in two bytes (high first) and the answer. A longer answer than
/// 65,535 bytes is cut to its first 65,535 bytes, with one log entry -999 "Answer cut to 65535
/// bytes".
std::string frameAnswer(const std::string& answer);

/// The number of the ESC 0x11 answer: 0 for fewer than five bytes, else byte 2 * 256 + byte 3
/// (unsigned), 0 becoming 1; as a signed 16-bit value.
int16_t numberAnswerValue(const std::string& answer);

/// The info-file text of the ESC 0x11 answer: "9999", CR LF, the number.
std::string numberAnswerText(const std::string& answer);

/// The status-file text of a yes/no query: "FALSE" for an empty answer or the single byte 0x15,
/// else "TRUE".
std::string boolAnswerText(const std::string& answer);

/// The five bytes of the ESC 0x11 answer: 'F', 'S', 0x00 (printer ready) or 0x10, 0x01, 0xAA.
std::string printerStatusAnswer(bool printerReady);

/// The expiry "ddmmyyyy" as "yyyymmdd"; a text of any other length comes back unchanged.
std::string certificateDateAnswer(const std::string& expiry);

/// The five VAT rates, each as an unsigned number of at least two digits followed by CR LF.
std::string vatRatesAnswer(const std::array<uint16_t, 5>& rates);

/// The decimal digits of the version text, filled with '0' to four characters ("1.3.0" -> "1300").
std::string versionAnswer(const std::string& version);

/// The number of unsent documents, at least five digits.
std::string offlineCountAnswer(int32_t count);

/// The receipt number carried after the command: the body up to and including its last decimal
/// digit; the empty text when the body has no digit.
std::string receiptNumberArgument(const std::string& body);

/// False when the text holds a byte below 0x20, which could end a device frame field.
bool isFrameSafeText(const std::string& text);

/// The test-mode switch of ESC '+': true for the body "T1", false for "T0", none for any other.
std::optional<bool> testModeSwitch(const std::string& body);

/// Fails with FmException -1006 "Cannot read CHDU serial number" for an empty serial or "null".
void requireChduSerial(const std::string& serial);
