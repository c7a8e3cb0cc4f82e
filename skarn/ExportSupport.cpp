#include "skarn/ExportSupport.h"

#include "skarn/FileNames.h"
#include "skarn/LibraryState.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace skarn {

FmDevice* currentDevice() {
    return LibraryState::instance().device();
}

int unexpectedFailureCode(const FmDevice* device) {
    return device && device->isSerial() ? codes::kSerialFailure : codes::kTcpFailure;
}

void copyText(std::string_view answer, char* buffer, int bufferSize) {
    if (!buffer || bufferSize < 1)
        return;
    std::string_view text = answer.substr(0, answer.find('\0'));
    if (text.size() + 1 <= static_cast<std::size_t>(bufferSize)) {
        std::memcpy(buffer, text.data(), text.size());
        buffer[text.size()] = '\0';
    } else {
        buffer[0] = '\0';
    }
}

void copyBytes(std::string_view answer, void* buffer, int bufferSize) {
    if (!buffer || bufferSize < 1 || answer.empty())
        return;
    if (answer.size() <= static_cast<std::size_t>(bufferSize))
        std::memcpy(buffer, answer.data(), answer.size());
    else
        std::memset(buffer, 0, static_cast<std::size_t>(bufferSize));
}

void copyWithSpaces(std::string_view answer, char* buffer, int bufferSize, bool terminate) {
    if (!buffer || bufferSize < 1)
        return;
    std::size_t size = static_cast<std::size_t>(bufferSize);
    std::size_t count = std::min(answer.size(), size);
    for (std::size_t i = 0; i < count; ++i)
        buffer[i] = answer[i] == '\0' ? ' ' : answer[i];
    if (terminate && answer.size() < size)
        buffer[answer.size()] = '\0';
}

void fillResultObject(SkarnResultObject* result, std::string answer) {
    if (result)
        result->bytes = std::move(answer);
}

int writeAnswerFile(const char* fileName, std::string_view answer) {
    try {
        OutputFile file;
        file.open(fileName);
        file.stream().write(answer.data(), static_cast<std::streamsize>(answer.size()));
        file.finish();
        return codes::kSuccess;
    } catch (const Ostrel06FMException& e) {
        return e.code();
    } catch (...) {
        return codes::kLinkFailure;
    }
}

void OutputFile::open(const char* fileName) {
    if (!fileName)
        throw Ostrel06FMException(codes::kLinkFailure);
    file_.open(systemFileName(fileName), std::ios::binary | std::ios::out | std::ios::trunc);
    if (!file_.is_open())
        throw Ostrel06FMException(codes::kLinkFailure);
}

void OutputFile::finish() {
    file_.flush();
    bool written = static_cast<bool>(file_);
    file_.close();
    if (!written || file_.fail())
        throw Ostrel06FMException(codes::kLinkFailure);
}

}  // namespace skarn
