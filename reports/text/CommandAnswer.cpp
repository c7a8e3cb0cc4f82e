/*
 * Sends the answer of a command bill two ways. answerFileOf picks the file kind from the ESC code
 * and answerFileText shapes the text for it, while replyOf prepares the bytes for the sender. Both
 * shaping functions expect the unframed answer, and only replyOf adds a frame. printLines is
 * independent of this and splits a text for printing.
 */
#include "reports/text/CommandAnswer.h"

#include "intake/Bill.h"
#include "reports/text/Answers.h"

using tolmar::pn8100::dal::BillCommand;
using tolmar::pn8100::dal::matchesEscCode;

AnswerFile answerFileOf(const BillCommand& command) {
    const std::string& code = command.codeText();
    if (matchesEscCode(code, "\x1B\x11"))
        return AnswerFile::numberInfo;
    for (const char* status : {"\x1B!", "\x1BQ", "\x1Bq", "\x1BU"}) {
        if (matchesEscCode(code, status))
            return AnswerFile::status;
    }
    if (matchesEscCode(code, "\x1Bi"))
        return AnswerFile::infoOnce;
    if (matchesEscCode(code, "\x1BI"))
        return AnswerFile::infoRetries;
    // The literal is split because 'C' is a hex digit and would be taken into the \x escape.
    if (matchesEscCode(code, "\x1B" "C") || matchesEscCode(code, "\x1B+"))
        return AnswerFile::yesNoStatus;
    return AnswerFile::none;
}

std::string answerFileText(AnswerFile file, const std::string& answer) {
    switch (file) {
    case AnswerFile::numberInfo:
        return numberAnswerText(answer);
    case AnswerFile::yesNoStatus:
        return boolAnswerText(answer);
    case AnswerFile::status:
    case AnswerFile::infoOnce:
    case AnswerFile::infoRetries:
        return answer;
    case AnswerFile::none:
        break;
    }
    return "";
}

std::string replyOf(const BillCommand& command, const std::string& answer) {
    if (command.isStatusQuery() && !command.isYesNoQuery())
        return frameAnswer(answer);
    return answer;
}

std::vector<std::string> printLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type from = 0;
    // "a\r\n\nb" gives the lines "a\r", "" and "b".
    for (std::string::size_type lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', from)) {
        lines.push_back(text.substr(from, lf - from));
        from = lf + 1;
    }
    if (from < text.size())
        lines.push_back(text.substr(from));
    return lines;
}
