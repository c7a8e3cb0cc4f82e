#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace skarn {

// Where the data of an answer's blocks go as they come. A question that is
// sent again starts its answer afresh.
class AnswerSink {
public:
    virtual ~AnswerSink() = default;
    // Forgets what earlier attempts delivered.
    virtual void restart() = 0;
    virtual void append(std::string_view data) = 0;
};

// Largest answer held in memory (16 MiB); a longer one fails with -10002.
// Answers streamed into files have no limit.
inline constexpr std::size_t kMaxHeldAnswer = std::size_t{16} << 20;

// An answer held in memory, up to its limit.
class HeldAnswer : public AnswerSink {
public:
    explicit HeldAnswer(std::size_t limit = heldAnswerLimit()) : limit_(limit) {}
    void restart() override { text_.clear(); }
    void append(std::string_view data) override;
    std::string take() { return std::move(text_); }

    // The limit of the library's answers: kMaxHeldAnswer; tests that link the
    // library's objects may lower it.
    static std::size_t heldAnswerLimit();
    static void setHeldAnswerLimit(std::size_t limit);

private:
    std::size_t limit_;
    std::string text_;
};

}  // namespace skarn
