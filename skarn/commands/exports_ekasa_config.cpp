// Exports of the eKasa configuration and transmission commands.
#include "skarn/ExportSupport.h"

using skarn::CallLine;
using skarn::FmDevice;
using skarn::firstChar;
using skarn::runOnDevice;

namespace {

// Shared path for the commands whose only input is the device number. The caller supplies the log
// name and a pointer to the FmDevice method, so another command of this shape needs just a
// one-line export. The two are not tied together: a wrong name would compile and mislabel the log.
int bareCommand(const char* logName, int device, void (FmDevice::*method)(std::uint8_t)) {
    CallLine(logName).arg("device ", device).write();
    // The method takes std::uint8_t, so the int is narrowed at this call. Numbers from 0 to 255
    // arrive unchanged, while 257 would arrive as 1 although the log line shows 257.
    return runOnDevice([&](FmDevice& fm) { (fm.*method)(device); });
}

// Common body of setPCHDU and setPCHDU_str, which differ only in how interfaceType arrives. Both
// appear in the log as setPCHDU.
int pchdu(int device, char interfaceType, const char* interfaceTitle) {
    CallLine("setPCHDU").arg("device ", device).arg("interfaceType ", interfaceType)
        .arg("interfaceTitle ", interfaceTitle).write();
    return runOnDevice([&](FmDevice& fm) { fm.setPCHDU(device, interfaceType, interfaceTitle); });
}

}  // namespace

extern "C" {

SKARN_API int setLocationGPS(int device, double vertX, double vertY) {
    CallLine("setLocationGPS").arg("device ", device).arg("vertX ", vertX).arg("vertY ", vertY).write();
    return runOnDevice([&](FmDevice& fm) { fm.setLocationGPS(device, vertX, vertY); });
}

// Five texts of the same type follow each other, so the compiler cannot catch a swapped pair. The
// order here must match the order of the device method.
SKARN_API int setLocationAddress(int device, const char* municipality, const char* street, const char* number,
                                 const char* subNumber, const char* zip) {
    CallLine("setLocationAddress").arg("device ", device).arg("municipality ", municipality).arg("street ", street)
        .arg("number ", number).arg("subNumber ", subNumber).arg("zip ", zip).write();
    return runOnDevice([&](FmDevice& fm) {
        fm.setLocationAddress(device, municipality, street, number, subNumber, zip);
    });
}

SKARN_API int setLocationOther(int device, const char* description) {
    CallLine("setLocationOther").arg("device ", device).arg("description ", description).write();
    return runOnDevice([&](FmDevice& fm) { fm.setLocationOther(device, description); });
}

SKARN_API int setEmail(int device, const char* email) {
    CallLine("setEmail").arg("device ", device).arg("email ", email).write();
    return runOnDevice([&](FmDevice& fm) { fm.setEmail(device, email); });
}

// type is a text even though this export has no _str suffix, and only its first character is
// logged and sent.
SKARN_API int setSMTP(int device, const char* type, const char* ipAddress, short port, const char* localDir) {
    // The cast concerns only the log, which gets the port as an int; the device method below
    // receives the original short.
    CallLine("setSMTP").arg("device ", device).arg("type ", firstChar(type)).arg("ipAddress ", ipAddress)
        .arg("port ", static_cast<int>(port)).arg("localDir ", localDir).write();
    return runOnDevice([&](FmDevice& fm) { fm.setSMTP(device, firstChar(type), ipAddress, port, localDir); });
}

SKARN_API int setAutKey(int device, const char* password, const char* filePath) {
    // The key file path is logged but the password is not: password() is given just its label.
    CallLine("setAutKey").arg("device ", device).password("password ").arg("filePath ", filePath).write();
    return runOnDevice([&](FmDevice& fm) { fm.setAutKey(device, password, filePath); });
}

SKARN_API int setPCHDU(int device, char interfaceType, const char* interfaceTitle) {
    return pchdu(device, interfaceType, interfaceTitle);
}

// Reduces the text to one char and then joins the path of setPCHDU, so both forms lead to the same
// device call.
SKARN_API int setPCHDU_str(int device, const char* interfaceType, const char* interfaceTitle) {
    return pchdu(device, firstChar(interfaceType), interfaceTitle);
}

SKARN_API int setSubjectIDData(int device, const char* filePath) {
    CallLine("setSubjectIDData").arg("device ", device).arg("filePath ", filePath).write();
    return runOnDevice([&](FmDevice& fm) { fm.setSubjectIDData(device, filePath); });
}

// The pointer passed here selects the device method, and it has to have the signature
// void(std::uint8_t) that bareCommand expects.
SKARN_API int printUnsentSFSpackets(int device) {
    return bareCommand("printUnsentSFSpackets", device, &FmDevice::printUnsentSFSpackets);
}

SKARN_API int sendUnsentSFSpacket(int device) {
    return bareCommand("sendUnsentSFSpacket", device, &FmDevice::sendUnsentSFSpacket);
}

SKARN_API int synchronizationToPPEKK(int device) {
    return bareCommand("synchronizationToPPEKK", device, &FmDevice::synchronizationToPPEKK);
}

// Has a second argument besides the device number, so it cannot go through bareCommand and calls
// runOnDevice itself.
SKARN_API int getLastTransactionPackets(int device, int transactionCount) {
    CallLine("getLastTransactionPackets").arg("transactionCount ", transactionCount).write();
    return runOnDevice([&](FmDevice& fm) { fm.getLastTransactionPackets(device, transactionCount); });
}

SKARN_API int clearErrorStates(int device) {
    return bareCommand("clearErrorStates", device, &FmDevice::clearErrorStates);
}

}  // extern "C"
