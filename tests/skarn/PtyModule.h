#pragma once

// A module on the master side of a pseudo-terminal for the serial tests: it
// reads command frames, upload blocks and the library's single bytes, keeps
// them, and answers each as its script says. By default a question (0x92,
// 0x93, 0x9F, 0xAF) gets an empty answer (0x04), every other frame and every
// upload block an acknowledgement.

#include "tests/skarn/PtyPair.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace skarn::testing {

class PtyModule {
public:
    enum class Kind { Frame, Upload, Byte };
    // What the module writes back; empty: nothing.
    using Script = std::function<std::string(Kind kind, const std::string& bytes)>;

    explicit PtyModule(const PtyPair& pty, Script script = {}) : pty_(pty), script_(std::move(script)) {
        thread_ = std::thread([this] { run(); });
    }
    ~PtyModule() {
        stop_ = true;
        thread_.join();
    }

    static std::string defaultAnswer(Kind kind, const std::string& bytes) {
        static const std::set<unsigned char> questions{0x92, 0x93, 0x9F, 0xAF};
        if (kind == Kind::Frame)
            return questions.count(static_cast<unsigned char>(bytes[2])) ? "\x04" : "\x06";
        if (kind == Kind::Upload)
            return "\x06";
        return {};
    }

    // Frames (1C through the check byte) and upload blocks (3A through the check byte), in order.
    std::vector<std::string> frames() const {
        std::lock_guard guard(mutex_);
        return frames_;
    }
    std::vector<std::string> uploads() const {
        std::lock_guard guard(mutex_);
        return uploads_;
    }
    std::string bytes() const {
        std::lock_guard guard(mutex_);
        return bytes_;
    }
    // Waits until count frames have come.
    bool waitForFrames(std::size_t count, std::chrono::milliseconds wait = std::chrono::milliseconds(3000)) const {
        auto deadline = std::chrono::steady_clock::now() + wait;
        while (frames().size() < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

private:
    // One byte, or false when stopped.
    bool next(unsigned char& byte) {
        while (!stop_) {
            pollfd entry{pty_.master(), POLLIN, 0};
            if (::poll(&entry, 1, 20) > 0 && ::read(pty_.master(), &byte, 1) == 1)
                return true;
        }
        return false;
    }

    void run() {
        unsigned char byte = 0;
        while (next(byte)) {
            std::string got(1, static_cast<char>(byte));
            Kind kind = Kind::Byte;
            if (byte == 0x1C) {
                kind = Kind::Frame;
                do {
                    if (!next(byte))
                        return;
                    got += static_cast<char>(byte);
                } while (byte != 0x04 || got.size() < 4);
                if (!next(byte))
                    return;
                got += static_cast<char>(byte);
            } else if (byte == 0x3A) {
                kind = Kind::Upload;
                if (!next(byte))
                    return;
                got += static_cast<char>(byte);
                for (int i = 0; i < byte + 3; ++i) {
                    unsigned char more = 0;
                    if (!next(more))
                        return;
                    got += static_cast<char>(more);
                }
            }
            {
                std::lock_guard guard(mutex_);
                if (kind == Kind::Frame)
                    frames_.push_back(got);
                else if (kind == Kind::Upload)
                    uploads_.push_back(got);
                else
                    bytes_ += got;
            }
            std::string answer = script_ ? script_(kind, got) : defaultAnswer(kind, got);
            if (!answer.empty())
                pty_.send(answer);
        }
    }

    const PtyPair& pty_;
    Script script_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> frames_;
    std::vector<std::string> uploads_;
    std::string bytes_;
    std::thread thread_;
};

}  // namespace skarn::testing
