#pragma once
// Where the answer of a command bill goes: the answer file its command selects, and the bytes
// sent back to the sender.

#include <string>
#include <vector>

namespace tolmar::pn8100::dal {
class BillCommand;
}

/// The file an answer is written into (all in the configured info folder).
enum class AnswerFile {
    none,          ///< no file (ESC 'g', 'L' and every command without an answer file)
    numberInfo,    ///< ESC 0x11: "info.txt" with one attempt, numberAnswerText
    status,        ///< ESC '!', 'Q', 'q', 'U': "Fm_sts.bin", the answer unchanged
    infoOnce,      ///< ESC 'i': "info.txt" with one attempt, the answer unchanged
    infoRetries,   ///< ESC 'I': "info.txt" with retries, the answer unchanged
    yesNoStatus,   ///< ESC 'C', '+': "Fm_sts.bin", boolAnswerText
};

/// The answer file of a command, first match in the order of the table above.
AnswerFile answerFileOf(const tolmar::pn8100::dal::BillCommand& command);

/// The text written into that file (empty for AnswerFile::none).
std::string answerFileText(AnswerFile file, const std::string& answer);

/// The bytes sent back: framed (frameAnswer) for a status query that is no yes/no query,
/// otherwise the answer unchanged.
std::string replyOf(const tolmar::pn8100::dal::BillCommand& command, const std::string& answer);

/// The lines of a non-fiscal text, split at LF only: a CR before the LF stays at the end of its
/// line, an empty line between two LFs is a line, and the text after the last LF is a line only
/// when it is not empty.
std::vector<std::string> printLines(const std::string& text);
