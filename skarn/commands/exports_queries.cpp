// Exports of the queries: variables, the last receipt, interval summaries and journals.
#include "skarn/Numbers.h"
#include "skarn/QueryHandOut.h"

#include <algorithm>

using skarn::CallLine;
using skarn::FmDevice;
using skarn::copyBytes;
using skarn::copyText;
using skarn::copyWithSpaces;
using skarn::fillResultObject;
using skarn::firstChar;
using skarn::integerText;
using skarn::queryAndHandOut;
using skarn::writeAnswerFile;

namespace {

constexpr int kOk = skarn::codes::kSuccess;

// The D journal's result objects carry blanks for zero bytes and one zero byte at the end.
int fillWithSpacesAndZero(SkarnResultObject* result, std::string answer) {
    std::replace(answer.begin(), answer.end(), '\0', ' ');
    answer += '\0';
    fillResultObject(result, std::move(answer));
    return kOk;
}

int fill(SkarnResultObject* result, std::string& answer) {
    fillResultObject(result, std::move(answer));
    return kOk;
}

// A text argument as the log shows it (a null pointer as nothing).
std::string_view textOf(const char* text) {
    return text ? std::string_view(text) : std::string_view();
}

std::string resultText(const SkarnResultObject* result) {
    return result ? result->bytes : std::string();
}

// Text in the caller's buffer up to its zero byte (empty for no buffer).
std::string bufferText(const char* buffer, int bufferSize) {
    if (!buffer || bufferSize < 1)
        return std::string();
    return std::string(buffer, std::find(buffer, buffer + bufferSize, '\0'));
}

void logStructD(const char* logName, int device, std::string_view journalType, const char* dateFrom,
                const char* dateTo, const char* fileName = nullptr) {
    CallLine line(logName);
    line.arg("device ", device).arg(", journalType ", journalType).arg(", dateFrom ", dateFrom)
        .arg(", dateTo ", dateTo);
    if (fileName)
        line.arg(", fileName ", fileName);
    line.write();
}

void logStructZ(const char* logName, int device, int numberFrom, int numberTo, const char* fileName = nullptr) {
    CallLine line(logName);
    line.arg("device ", device).arg(", numberFrom ", numberFrom).arg(", numberTo ", numberTo);
    if (fileName)
        line.arg(", fileName ", fileName);
    line.write();
}

void logStructZ1(const char* logName, int device, const char* docType, int numberFrom, int numberTo,
                 const char* fileName = nullptr) {
    CallLine line(logName);
    line.arg("device ", device).arg("docType ", docType).arg(", numberFrom ", numberFrom)
        .arg(", numberTo ", numberTo);
    if (fileName)
        line.arg(", fileName ", fileName);
    line.write();
}

void logStructU(const char* logName, int device, const char* paragonSn, const char* fileName = nullptr) {
    CallLine line(logName);
    line.arg("device ", device).arg(", paragonSn ", paragonSn);
    if (fileName)
        line.arg(", fileName ", fileName);
    line.write();
}

void logLastParagon(const char* logName, const std::string& answer) {
    CallLine(logName).raw(integerText(static_cast<long long>(answer.size()))).raw(" bytes)\n").raw(answer).write();
}

std::string& variableStrText() {
    thread_local std::string text;
    return text;
}

}  // namespace

extern "C" {

// ---- variables

SKARN_API int getVariable(int device, const char* variableCode, char* result, int resultSize) {
    return queryAndHandOut([&](FmDevice& fm) { return fm.getVariable(device, variableCode); },
                           [&](const std::string& answer) {
                               copyText(answer, result, resultSize);
                               CallLine("getVariable ").arg("device ", device).arg(", variableCode ", variableCode)
                                   .arg(", result ", bufferText(result, resultSize)).write();
                               return kOk;
                           });
}

SKARN_API int getVariableResultObject(int device, const char* variableCode, SkarnResultObject* result) {
    return queryAndHandOut([&](FmDevice& fm) { return fm.getVariable(device, variableCode); },
                           [&](std::string& answer) {
                               fill(result, answer);
                               CallLine("getVariableResultObject ").arg("device ", device)
                                   .arg(", variableCode ", variableCode).arg(", result ", resultText(result)).write();
                               return kOk;
                           });
}

SKARN_API const char* getVariableStr(int device, const char* variableCode) {
    std::string& text = variableStrText();
    const int code = queryAndHandOut([&](FmDevice& fm) { return fm.getVariable(device, variableCode); },
                                     [&](const std::string& answer) {
                                         text.assign(answer.c_str());
                                         CallLine("getVariableStr ").arg("device ", device)
                                             .arg(", variableCode ", variableCode).arg(", result ", text).write();
                                         return kOk;
                                     });
    return code == kOk ? text.c_str() : "Error";
}

// ---- last receipt

SKARN_API int getLastParagon(int device, char* buffer, int bufferSize) {
    return queryAndHandOut([&](FmDevice& fm) { return fm.getLastParagon(device); },
                           [&](const std::string& answer) {
                               copyWithSpaces(answer, buffer, bufferSize, false);
                               logLastParagon("getLastParagon (", answer);
                               return kOk;
                           });
}

SKARN_API int getLastParagonResultObject(int device, SkarnResultObject* result) {
    return queryAndHandOut([&](FmDevice& fm) { return fm.getLastParagon(device); },
                           [&](std::string& answer) {
                               fill(result, answer);
                               logLastParagon("getLastParagonResultObject (", resultText(result));
                               return kOk;
                           });
}

// ---- interval summaries

SKARN_API int getIntervalFPD(int device, int printType, const char* dateFrom, const char* dateTo, char* result,
                             int resultSize) {
    CallLine("getIntervalFPD ").arg("device ", device).arg(", printType ", printType).arg(", dateFrom ", dateFrom)
        .arg(", dateTo ", dateTo).write();
    return queryAndHandOut([&](FmDevice& fm) { return fm.getIntervalFPD(device, printType, dateFrom, dateTo); },
                           [&](const std::string& answer) {
                               copyText(answer, result, resultSize);
                               return kOk;
                           });
}

SKARN_API int getIntervalFPC(int device, int printType, int numberFrom, int numberTo, char* result, int resultSize) {
    CallLine("getIntervalFPC ").arg("device ", device).arg(", printType ", printType)
        .arg(", numberFrom ", numberFrom).arg(", numberTo ", numberTo).write();
    return queryAndHandOut([&](FmDevice& fm) { return fm.getIntervalFPC(device, printType, numberFrom, numberTo); },
                           [&](const std::string& answer) {
                               copyText(answer, result, resultSize);
                               return kOk;
                           });
}

// ---- electronic journal

SKARN_API int getJournal(int device, char* buffer, int bufferSize) {
    CallLine("getJournal ").arg("device ", device).write();
    return queryAndHandOut([&](FmDevice& fm) { return fm.getJournal(device); },
                           [&](const std::string& answer) {
                               copyBytes(answer, buffer, bufferSize);
                               return kOk;
                           });
}

SKARN_API int getJournal_ResultObject(int device, SkarnResultObject* result) {
    return queryAndHandOut([&](FmDevice& fm) { return fm.getJournal(device); },
                           [&](std::string& answer) {
                               fill(result, answer);
                               CallLine("getJournal_ResultObject ").arg("device ", device)
                                   .arg(", result ", resultText(result)).write();
                               return kOk;
                           });
}

SKARN_API int getJournal_str_tofile(int device, const char* fileName) {
    CallLine("getJournal_str_tofile ").arg("device ", device).arg(", fileName ", fileName).write();
    return queryAndHandOut([&](FmDevice& fm) { return fm.getJournal(device); },
                           [&](const std::string& answer) { return writeAnswerFile(fileName, answer); });
}

SKARN_API int getJournal_str_count(int device, char* buffer, int bufferSize, int* count) {
    CallLine("getJournal_str_count ").arg("device ", device).write();
    return queryAndHandOut([&](FmDevice& fm) { return fm.getJournal(device); },
                           [&](const std::string& answer) {
                               copyBytes(answer, buffer, bufferSize);
                               if (count)
                                   *count = static_cast<int>(answer.size());
                               return kOk;
                           });
}

// ---- structured journal by dates

SKARN_API int getJournalStructD(int device, char journalType, const char* dateFrom, const char* dateTo, char* buffer,
                                int bufferSize) {
    logStructD("getJournalStructD ", device, std::string_view(&journalType, 1), dateFrom, dateTo);
    return queryAndHandOut([&](FmDevice& fm) { return fm.getJournalStructD(device, journalType, dateFrom, dateTo); },
                           [&](const std::string& answer) {
                               copyWithSpaces(answer, buffer, bufferSize, true);
                               return kOk;
                           });
}

SKARN_API int getJournalStructD_ResultObject(int device, char journalType, const char* dateFrom, const char* dateTo,
                                             SkarnResultObject* result) {
    logStructD("getJournalStructD_ResultObject ", device, std::string_view(&journalType, 1), dateFrom, dateTo);
    return queryAndHandOut([&](FmDevice& fm) { return fm.getJournalStructD(device, journalType, dateFrom, dateTo); },
                           [&](std::string& answer) { return fillWithSpacesAndZero(result, std::move(answer)); });
}

SKARN_API int getJournalStructD_str(int device, const char* journalType, const char* dateFrom, const char* dateTo,
                                    char* buffer, int bufferSize) {
    logStructD("getJournalStructD_str ", device, textOf(journalType), dateFrom, dateTo);
    return queryAndHandOut(
        [&](FmDevice& fm) { return fm.getJournalStructD(device, firstChar(journalType), dateFrom, dateTo); },
        [&](const std::string& answer) {
            copyWithSpaces(answer, buffer, bufferSize, true);
            return kOk;
        });
}

SKARN_API int getJournalStructD_Str_ResultObject(int device, const char* journalType, const char* dateFrom,
                                                 const char* dateTo, SkarnResultObject* result) {
    logStructD("getJournalStructD_str_ResultObject ", device, textOf(journalType), dateFrom, dateTo);
    return queryAndHandOut(
        [&](FmDevice& fm) { return fm.getJournalStructD(device, firstChar(journalType), dateFrom, dateTo); },
        [&](std::string& answer) { return fillWithSpacesAndZero(result, std::move(answer)); });
}

SKARN_API int getJournalStructD_str_tofile(int device, const char* journalType, const char* dateFrom,
                                           const char* dateTo, const char* fileName) {
    logStructD("getJournalStructD_str_tofile ", device, textOf(journalType), dateFrom, dateTo, fileName);
    return queryAndHandOut(
        [&](FmDevice& fm) { return fm.getJournalStructD(device, firstChar(journalType), dateFrom, dateTo); },
        [&](const std::string& answer) { return writeAnswerFile(fileName, answer); });
}

SKARN_API int getJournalStructD1(int device, const char* journalType, const char* dateFrom, const char* dateTo,
                                 char* buffer, int bufferSize) {
    const char type = firstChar(journalType);
    logStructD("getJournalStructD1 ", device, std::string_view(&type, 1), dateFrom, dateTo);
    return queryAndHandOut([&](FmDevice& fm) { return fm.getJournalStructD1(device, type, dateFrom, dateTo); },
                           [&](const std::string& answer) {
                               copyBytes(answer, buffer, bufferSize);
                               return kOk;
                           });
}

SKARN_API int getJournalStructD1_ResultObject(int device, const char* journalType, const char* dateFrom,
                                              const char* dateTo, SkarnResultObject* result) {
    const char type = firstChar(journalType);
    logStructD("getJournalStructD1_ResultObject ", device, std::string_view(&type, 1), dateFrom, dateTo);
    return queryAndHandOut([&](FmDevice& fm) { return fm.getJournalStructD1(device, type, dateFrom, dateTo); },
                           [&](std::string& answer) { return fill(result, answer); });
}

SKARN_API int getJournalStructD1_tofile(int device, const char* journalType, const char* dateFrom, const char* dateTo,
                                        const char* fileName) {
    logStructD("getJournalStructD1_tofile ", device, textOf(journalType), dateFrom, dateTo, fileName);
    return queryAndHandOut(
        [&](FmDevice& fm) { return fm.getJournalStructD1(device, firstChar(journalType), dateFrom, dateTo); },
        [&](const std::string& answer) { return writeAnswerFile(fileName, answer); });
}

// ---- structured journal by closure numbers

SKARN_API int getJournalStructZ(int device, int numberFrom, int numberTo, char* buffer, int bufferSize) {
    logStructZ("getJournalStructZ ", device, numberFrom, numberTo);
    return queryAndHandOut([&](FmDevice& fm) { return fm.getJournalStructZ(device, numberFrom, numberTo); },
                           [&](const std::string& answer) {
                               copyBytes(answer, buffer, bufferSize);
                               return kOk;
                           });
}

SKARN_API int getJournalStructZ_ResultObject(int device, int numberFrom, int numberTo, SkarnResultObject* result) {
    logStructZ("getJournalStructZ_ResultObject ", device, numberFrom, numberTo);
    return queryAndHandOut([&](FmDevice& fm) { return fm.getJournalStructZ(device, numberFrom, numberTo); },
                           [&](std::string& answer) { return fill(result, answer); });
}

SKARN_API int getJournalStructZ_tofile(int device, int numberFrom, int numberTo, const char* fileName) {
    logStructZ("getJournalStructZ_tofile ", device, numberFrom, numberTo, fileName);
    return queryAndHandOut([&](FmDevice& fm) { return fm.getJournalStructZ(device, numberFrom, numberTo); },
                           [&](const std::string& answer) { return writeAnswerFile(fileName, answer); });
}

SKARN_API int getJournalStructZ1(int device, const char* docType, int numberFrom, int numberTo, char* buffer,
                                 int bufferSize) {
    logStructZ1("getJournalStructZ1 ", device, docType, numberFrom, numberTo);
    return queryAndHandOut(
        [&](FmDevice& fm) { return fm.getJournalStructZ1(device, firstChar(docType), numberFrom, numberTo); },
        [&](const std::string& answer) {
            copyBytes(answer, buffer, bufferSize);
            return kOk;
        });
}

SKARN_API int getJournalStructZ1_ResultObject(int device, const char* docType, int numberFrom, int numberTo,
                                              SkarnResultObject* result) {
    logStructZ1("getJournalStructZ1_ResultObject ", device, docType, numberFrom, numberTo);
    return queryAndHandOut(
        [&](FmDevice& fm) { return fm.getJournalStructZ1(device, firstChar(docType), numberFrom, numberTo); },
        [&](std::string& answer) { return fill(result, answer); });
}

SKARN_API int getJournalStructZ1_tofile(int device, const char* docType, int numberFrom, int numberTo,
                                        const char* fileName) {
    logStructZ1("getJournalStructZ1_tofile ", device, docType, numberFrom, numberTo, fileName);
    return skarn::runOnDevice([&](FmDevice& fm) {
        fm.getJournalStructZ1ToFile(device, firstChar(docType), numberFrom, numberTo, fileName);
    });
}

// ---- structured journal of one receipt

SKARN_API int getJournalStructU(int device, const char* paragonSn, char* buffer, int bufferSize) {
    logStructU("getJournalStructU ", device, paragonSn);
    return queryAndHandOut([&](FmDevice& fm) { return fm.getJournalStructU(device, paragonSn); },
                           [&](const std::string& answer) {
                               copyBytes(answer, buffer, bufferSize);
                               return kOk;
                           });
}

SKARN_API int getJournalStructU_ResultObject(int device, const char* paragonSn, SkarnResultObject* result) {
    logStructU("getJournalStructU_ResultObject ", device, paragonSn);
    return queryAndHandOut([&](FmDevice& fm) { return fm.getJournalStructU(device, paragonSn); },
                           [&](std::string& answer) { return fill(result, answer); });
}

SKARN_API int getJournalStructU_tofile(int device, const char* paragonSn, const char* fileName) {
    logStructU("getJournalStructU_tofile ", device, paragonSn, fileName);
    return queryAndHandOut([&](FmDevice& fm) { return fm.getJournalStructU(device, paragonSn); },
                           [&](const std::string& answer) { return writeAnswerFile(fileName, answer); });
}

// ---- journal into a file

SKARN_API int saveJournalToFile(int device, char journalType, int journalNumber, const char* journalFile) {
    CallLine("saveJournalToFile").arg("device ", device).arg(", journalType ", journalType)
        .arg(", journalNumber ", journalNumber).arg(", journalFile ", journalFile).write();
    return skarn::runOnDevice([&](FmDevice& fm) {
        fm.saveJournalToFile(device, journalType, journalNumber, journalFile);
    });
}

SKARN_API int saveJournalToFile_str(int device, const char* journalType, int journalNumber, const char* journalFile) {
    CallLine("saveJournalToFile_str").arg("device ", device).arg(", journalType ", firstChar(journalType))
        .arg(", journalNumber ", journalNumber).arg(", journalFile ", journalFile).write();
    return skarn::runOnDevice([&](FmDevice& fm) {
        fm.saveJournalToFile(device, firstChar(journalType), journalNumber, journalFile);
    });
}

}  // extern "C"
