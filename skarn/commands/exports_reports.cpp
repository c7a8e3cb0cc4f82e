// Exports of the report and journal printing commands.
#include "skarn/ExportSupport.h"

using skarn::CallLine;
using skarn::FmDevice;
using skarn::firstChar;
using skarn::runOnDevice;

namespace {

int printReportAs(const char* logName, int device, char reportType, int reportNumber) {
    CallLine(logName).arg("device ", device).arg(", reportType ", reportType).arg(", reportNumber ", reportNumber)
        .write();
    return runOnDevice([&](FmDevice& fm) { fm.printReport(device, reportType, reportNumber); });
}

int printJournalAs(const char* logName, int device, char journalType, int journalNumber) {
    CallLine(logName).arg("device ", device).arg(", journalType ", journalType)
        .arg(", journalNumber ", journalNumber).write();
    return runOnDevice([&](FmDevice& fm) { fm.printJournal(device, journalType, journalNumber); });
}

void logStructD(const char* logName, int device, char journalType, const char* dateFrom, const char* dateTo) {
    CallLine(logName).arg("device ", device).arg(", journalType ", journalType).arg(", dateFrom ", dateFrom)
        .arg(", dateTo ", dateTo).write();
}

}  // namespace

extern "C" {

SKARN_API int printReport(int device, char reportType, int reportNumber) {
    return printReportAs("printReport", device, reportType, reportNumber);
}

SKARN_API int printReport_str(int device, const char* reportType, int reportNumber) {
    return printReportAs("printReport_str", device, firstChar(reportType), reportNumber);
}

SKARN_API int printJournal(int device, char journalType, int journalNumber) {
    return printJournalAs("printJournal", device, journalType, journalNumber);
}

SKARN_API int printJournal_str(int device, const char* journalType, int journalNumber) {
    return printJournalAs("printJournal_str", device, firstChar(journalType), journalNumber);
}

SKARN_API int printJournalStructD(int device, char journalType, const char* dateFrom, const char* dateTo) {
    logStructD("printJournalStructD", device, journalType, dateFrom, dateTo);
    return runOnDevice([&](FmDevice& fm) { fm.printJournalStructD(device, journalType, dateFrom, dateTo); });
}

SKARN_API int printJournalStructD_str(int device, const char* journalType, const char* dateFrom, const char* dateTo) {
    logStructD("printJournalStructD_str", device, firstChar(journalType), dateFrom, dateTo);
    return runOnDevice([&](FmDevice& fm) {
        fm.printJournalStructD(device, firstChar(journalType), dateFrom, dateTo);
    });
}

SKARN_API int printJournalStructD1(int device, const char* journalType, const char* dateFrom, const char* dateTo) {
    logStructD("printJournalStructD1", device, firstChar(journalType), dateFrom, dateTo);
    return runOnDevice([&](FmDevice& fm) {
        fm.printJournalStructD1(device, firstChar(journalType), dateFrom, dateTo);
    });
}

SKARN_API int printJournalStructZ(int deviceNumber, int numberFrom, int numberTo) {
    CallLine("printJournalStructZ ").arg("deviceNumber ", deviceNumber).arg(", numberFrom ", numberFrom)
        .arg(", numberTo ", numberTo).write();
    return runOnDevice([&](FmDevice& fm) { fm.printJournalStructZ(deviceNumber, numberFrom, numberTo); });
}

SKARN_API int printJournalStructZ1(int deviceNumber, const char* docType, int numberFrom, int numberTo) {
    CallLine("printJournalStructZ1 ").arg("deviceNumber ", deviceNumber).arg(", docType ", firstChar(docType))
        .arg(", numberFrom ", numberFrom).arg(", numberTo ", numberTo).write();
    return runOnDevice([&](FmDevice& fm) {
        fm.printJournalStructZ1(deviceNumber, firstChar(docType), numberFrom, numberTo);
    });
}

SKARN_API int printJournalStructU(int deviceNumber, const char* paragonSn) {
    CallLine("printJournalStructU ").arg("deviceNumber ", deviceNumber).arg(", paragonSn ", paragonSn).write();
    return runOnDevice([&](FmDevice& fm) { fm.printJournalStructU(deviceNumber, paragonSn); });
}

SKARN_API int printYearlyClosure(int deviceNumber, const char* password) {
    CallLine("printYearlyClosure ").arg("deviceNumber ", deviceNumber).password(", password ").write();
    return runOnDevice([&](FmDevice& fm) { fm.printYearlyClosure(deviceNumber, password); });
}

SKARN_API int printIntervalFPD(int device, int printType, const char* dateFrom, const char* dateTo) {
    CallLine("printIntervalFPD ").arg("device ", device).arg(", printType ", printType).arg(", dateFrom ", dateFrom)
        .arg(", dateTo ", dateTo).write();
    return runOnDevice([&](FmDevice& fm) { fm.printIntervalFPD(device, printType, dateFrom, dateTo); });
}

SKARN_API int printIntervalFPC(int device, int printType, int numberFrom, int numberTo) {
    CallLine("printIntervalFPC ").arg("device ", device).arg(", printType ", printType)
        .arg(", numberFrom ", numberFrom).arg(", numberTo ", numberTo).write();
    return runOnDevice([&](FmDevice& fm) { fm.printIntervalFPC(device, printType, numberFrom, numberTo); });
}

SKARN_API int validateArchiveDb(int device, const char* archiveDbName) {
    CallLine("validateArchiveDb ").arg("device ", device).arg(", archiveDbName ", archiveDbName).write();
    return runOnDevice([&](FmDevice& fm) { fm.validateArchiveDb(device, archiveDbName); });
}

SKARN_API int printJournalStructDArchive(int device, char journalType, const char* dateFrom, const char* dateTo,
                                         const char* archiveDbName) {
    CallLine("printJournalStructDArchive ").arg("device ", device).arg(", journalType ", journalType)
        .arg(", dateFrom ", dateFrom).arg(", dateTo ", dateTo).arg(", archiveDbName ", archiveDbName).write();
    return runOnDevice([&](FmDevice& fm) {
        fm.printJournalStructDArchive(device, journalType, dateFrom, dateTo, archiveDbName);
    });
}

SKARN_API int printJournalStructUArchive(int device, const char* paragonSn, const char* journalType) {
    CallLine("printJournalStructUArchive ").arg("device ", device).arg(", paragonSn ", paragonSn)
        .arg(", journalType ", journalType).write();
    return runOnDevice([&](FmDevice& fm) { fm.printJournalStructUArchive(device, paragonSn, journalType); });
}

SKARN_API int printIntervalFPDArchive(int device, int printType, const char* dateFrom, const char* dateTo,
                                      const char* journalType) {
    CallLine("printIntervalFPDArchive ").arg("device ", device).arg(", printType ", printType)
        .arg(", dateFrom ", dateFrom).arg(", dateTo ", dateTo).arg(", journalType ", journalType).write();
    return runOnDevice([&](FmDevice& fm) {
        fm.printIntervalFPDArchive(device, printType, dateFrom, dateTo, journalType);
    });
}

}  // extern "C"
