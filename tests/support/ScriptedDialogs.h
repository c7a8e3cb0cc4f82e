#pragma once
// Dialogs for widget tests: every box is recorded, and its answer comes from the script (OK, or
// the first button, when the script is empty). Install it with DialogsScope.

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ui/widgets/Dialogs.h"

class ScriptedDialogs : public Dialogs {
public:
    struct Box {
        std::string text;
        std::string caption;
        unsigned flags;
    };

    int messageBox(const std::string& text, const std::string& caption, unsigned flags) override {
        std::unique_lock<std::mutex> lock(mutex_);
        boxes.push_back({text, caption, flags});
        if (whileOpen && !ended_) {
            // The box stays open while the hook runs (it may serve the main loop there).
            const std::function<void(const Box&)> hook = whileOpen;
            const Box box = boxes.back();
            ++open_;
            lock.unlock();
            hook(box);
            lock.lock();
            --open_;
        }
        if (ended_) return QtDialogs::defaultAnswer(flags);
        if (!answers.empty()) {
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        }
        const unsigned buttons = flags & BoxFlags::ButtonMask;
        return buttons == BoxFlags::YesNo || buttons == BoxFlags::YesNoCancel ? BoxAnswer::Yes : BoxAnswer::Ok;
    }
    void showMessage(const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        messages.push_back(text);
    }
    std::optional<std::string> openFileName(const std::string&, const std::string& filter,
                                            const std::string&) override {
        std::lock_guard<std::mutex> lock(mutex_);
        filters.push_back(filter);
        return takeFile();
    }
    std::optional<std::string> folderName(const std::string&, const std::string&) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return takeFile();
    }

    bool boxOpen() const override { return open_ > 0; }
    /// Ends the boxes as a close does: the hook's box and every later one take the default answer.
    void endBoxes() override { ended_ = true; }
    bool ended() const { return ended_; }

    /// Runs while a box is open, before it answers; empty: every box answers at once.
    std::function<void(const Box&)> whileOpen;
    std::deque<int> answers;
    std::deque<std::optional<std::string>> files;
    std::vector<Box> boxes;
    std::vector<std::string> messages;
    std::vector<std::string> filters;

private:
    std::optional<std::string> takeFile() {
        if (files.empty())
            return std::nullopt;
        auto file = files.front();
        files.pop_front();
        return file;
    }
    std::mutex mutex_;
    std::atomic<int> open_{0};
    std::atomic<bool> ended_{false};
};

/// Installs dialogs for the life of this object.
class DialogsScope {
public:
    explicit DialogsScope(Dialogs& dialogs) { dialogsLocator.install(&dialogs); }
    ~DialogsScope() { dialogsLocator.install(nullptr); }
    DialogsScope(const DialogsScope&) = delete;
    DialogsScope& operator=(const DialogsScope&) = delete;
};
