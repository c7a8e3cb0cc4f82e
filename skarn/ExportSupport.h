#pragma once

// What the command exports share: running one command method on the
// process-wide device with the library's codes, and handing answers out.

#include "skarn/protocol/CallLog.h"
#include "skarn/FmDevice.h"
#include "skarn/Ostrel06FMException.h"
#include "skarn/ResultObject.h"
#include "skarn/ReturnCodes.h"
#include "skarn/protocol/AnswerSink.h"
#include "skarn/skarn.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace skarn {

// The device object of the open link, or null before the first open.
FmDevice* currentDevice();

// The code for a failure that is not the library's own exception.
int unexpectedFailureCode(const FmDevice* device);

// Runs command(FmDevice&) on the device object and returns 0, the code of an
// Ostrel06FMException it throws, -10201 when there is no device object
// (nothing is sent), or -10001 (TCP) / -10000 (serial) for any other
// failure. Never lets an exception out, and allocates nothing of its own.
template <typename Command>
int runOnDevice(Command&& command) noexcept {
    FmDevice* device = currentDevice();
    if (!device)
        return codes::kLinkFailure;
    try {
        command(*device);
        return codes::kSuccess;
    } catch (const Ostrel06FMException& e) {
        return e.code();
    } catch (...) {
        return unexpectedFailureCode(device);
    }
}

// First character of a text argument ("" gives 0).
inline char firstChar(const char* text) { return text ? text[0] : '\0'; }

// ---- Hand-out forms; none writes past bufferSize; a null buffer or a size
// below 1 receives nothing.

// Text copy: the answer up to its first zero byte, with a terminating zero,
// when it fits (length + 1 <= bufferSize); otherwise an empty text.
void copyText(std::string_view answer, char* buffer, int bufferSize);

// Byte copy: an empty answer leaves the buffer alone; one that fits is copied
// without terminator; a longer one is not copied and the buffer is zeroed.
void copyBytes(std::string_view answer, void* buffer, int bufferSize);

// Space copy: the first min(length, bufferSize) bytes, zero bytes written as
// blanks; with terminate, a zero byte after them when the answer is shorter
// than the buffer.
void copyWithSpaces(std::string_view answer, char* buffer, int bufferSize, bool terminate);

// Replaces the result object's bytes by the answer (a null object is ignored).
void fillResultObject(SkarnResultObject* result, std::string answer);

// Writes the answer to the named file (created or emptied, binary).
// 0, or -10201 when the file cannot be opened, written, flushed or closed.
int writeAnswerFile(const char* fileName, std::string_view answer);

// An answer file, written under a temporary name beside it: finish() makes
// it complete on the disk and gives it its name (replacing an earlier file);
// a file not finished is removed, so a failure leaves no part of an answer.
// Every failure throws Ostrel06FMException(-10201).
class OutputFile : public AnswerSink {
public:
    explicit OutputFile(const char* fileName);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() override;

    void restart() override;
    void append(std::string_view data) override;
    void finish();

private:
    void discard() noexcept;

    std::string target_;
    std::string temporary_;
    std::FILE* file_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace skarn
