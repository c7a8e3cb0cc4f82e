// Exports of the service commands.
#include "skarn/QueryHandOut.h"

using skarn::CallLine;
using skarn::FmDevice;
using skarn::runOnDevice;

extern "C" {

// Logs the call, then runs the matching FmDevice method inside runOnDevice and returns the code it
// yields. The exports here that end in runOnDevice share this shape, so a new command of that kind
// needs its own log line and lambda and nothing more.
SKARN_API int printBC(int device, int codeType, const char* code) {
    // write() comes before the device work, so the call is logged even when the command itself
    // then fails. Separators belong to the labels, so the wording of the line is fixed by these
    // literals.
    CallLine("printBC").arg("device ", device).arg(", codeType ", codeType).arg(", code ", code).write();
    // The lambda captures the parameters by reference, so it must not outlive this call. The
    // pointers stay the caller's, and no copy is made here.
    return runOnDevice([&](FmDevice& fm) { fm.printBC(device, codeType, code); });
}

SKARN_API int setBCparm(int device, int textPosition, int textFont, int height, int width) {
    CallLine("setBCparm").arg("device ", device).arg(", textPosition ", textPosition).arg(", textFont ", textFont)
        .arg(", height ", height).arg(", width ", width).write();
    return runOnDevice([&](FmDevice& fm) { fm.setBCparm(device, textPosition, textFont, height, width); });
}

SKARN_API int setPRNcolumns(int device, int width) {
    CallLine("setPRNcolumns").arg("device ", device).arg(", width ", width).write();
    return runOnDevice([&](FmDevice& fm) { fm.setPRNcolumns(device, width); });
}

SKARN_API int setPParameter(int device, const char* password, int paramType, int value) {
    // password() gets just the label, while arg() gets the value as well. A password passed
    // through arg() would put its text into the log line.
    CallLine("setPParameter").arg("device ", device).password(", password ").arg(", paramType ", paramType)
        .arg(", value ", value).write();
    return runOnDevice([&](FmDevice& fm) { fm.setPParameter(device, password, paramType, value); });
}

SKARN_API int closeELJcard(int device) {
    CallLine("closeELJcard").arg("device ", device).write();
    return runOnDevice([&](FmDevice& fm) { fm.closeELJcard(device); });
}

SKARN_API int setPRNBd(int device, int baud) {
    CallLine("setPRNBd").arg("device ", device).arg("baud ", baud).write();
    return runOnDevice([&](FmDevice& fm) { fm.setPRNBd(device, baud); });
}

SKARN_API int setDeltaSI(int device, const char* password, int deltaSI) {
    CallLine("setDeltaSI").arg("device ", device).write();
    return runOnDevice([&](FmDevice& fm) { fm.setDeltaSI(device, password, deltaSI); });
}

SKARN_API int setDispF(int device, const char* password, int dispF, int dispT, const char* parameter) {
    CallLine("setDispF").arg("device ", device).arg("dispF ", dispF).arg("dispT ", dispT)
        .arg("parameter ", parameter).write();
    return runOnDevice([&](FmDevice& fm) { fm.setDispF(device, password, dispF, dispT, parameter); });
}

SKARN_API int inspectionE1(int device, const char* password, int deltaSI) {
    CallLine("inspectionE1").arg("device ", device).arg("deltaSI ", deltaSI).write();
    return runOnDevice([&](FmDevice& fm) { fm.inspectionE1(device, password, deltaSI); });
}

SKARN_API int verifyCRCELJ(int device, int closureNumber) {
    CallLine("verifyCRCELJ").arg("device ", device).arg("closureNumber ", closureNumber).write();
    return runOnDevice([&](FmDevice& fm) { fm.verifyCRCELJ(device, closureNumber); });
}

// The parameter has the same name as the function and hides it inside the body. The lambda
// therefore passes on the text, while fm.freeID still names the device method.
SKARN_API int freeID(int device, bool print, const char* freeID) {
    CallLine("freeID").arg("device ", device).arg("print ", print).arg("freeID ", freeID).write();
    return runOnDevice([&](FmDevice& fm) { fm.freeID(device, print, freeID); });
}

SKARN_API int swReset(int device, const char* password) {
    CallLine("swReset").arg("device ", device).password("password ").write();
    return runOnDevice([&](FmDevice& fm) { fm.swReset(device, password); });
}

SKARN_API int restoreBCKP(int device, const char* password) {
    CallLine("restoreBCKP").arg("device ", device).password("password ").write();
    return runOnDevice([&](FmDevice& fm) { fm.restoreBCKP(device, password); });
}

SKARN_API int testOstrelFM(int device, const char* password, int value) {
    CallLine("testOstrelFM").arg("device ", device).password("password ").arg("device ", value).write();
    return runOnDevice([&](FmDevice& fm) { fm.testOstrelFM(device, password, value); });
}

// A query rather than a plain command. The first lambda fetches the answer from the device as a
// string, and the second hands it to the caller and supplies the code for a successful hand-out.
SKARN_API int getBCKP(int device, const char* password, int page, void* buffer, int bufferSize) {
    CallLine("getBCKP ").arg("device ", device).password("password ").arg("page ", page).write();
    return skarn::queryAndHandOut([&](FmDevice& fm) { return fm.getBCKP(device, password, page); },
                                  [&](const std::string& answer) {
                                      // The answer may hold arbitrary bytes, so it is handed over
                                      // with the caller's buffer size and not treated as C text.
                                      skarn::copyBytes(answer, buffer, bufferSize);
                                      return skarn::codes::kSuccess;
                                  });
}

// Takes the same page argument as getBCKP but passes a file path to the device method instead of
// filling a buffer, so plain runOnDevice is enough. The path is not part of the log line.
SKARN_API int saveBCKP(int device, const char* password, int page, const char* filePath) {
    CallLine("saveBCKP").arg("device ", device).password("password ").arg("page ", page).write();
    return runOnDevice([&](FmDevice& fm) { fm.saveBCKP(device, password, page, filePath); });
}

// Works in the two stages of getBCKP, without a page: query first, then copy into the caller's
// buffer. The buffer is not touched by the query lambda.
SKARN_API int getRAMMP(int device, const char* password, void* buffer, int bufferSize) {
    CallLine("getRAMMP ").arg("device ", device).password("password ").write();
    return skarn::queryAndHandOut([&](FmDevice& fm) { return fm.getRAMMP(device, password); },
                                  [&](const std::string& answer) {
                                      skarn::copyBytes(answer, buffer, bufferSize);
                                      return skarn::codes::kSuccess;
                                  });
}

// The file counterpart of getRAMMP. No answer comes back through the parameters, and the return
// code is the caller's sole result.
SKARN_API int saveRAMMP(int device, const char* password, const char* filePath) {
    CallLine("saveRAMMP").arg("device ", device).password("password ").write();
    return runOnDevice([&](FmDevice& fm) { fm.saveRAMMP(device, password, filePath); });
}

}  // extern "C"
