// One session's waiting on its link: an idle module sleeps between its looks at the line.
#include "tools/fmsim/Session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace fmsim::test {
namespace {

using namespace std::chrono_literals;

// A link where nothing ever comes: each read waits its whole time-out, as poll does.
class QuietLink : public detail::ByteLink {
public:
    explicit QuietLink(std::atomic<int>& reads) : reads_(reads) {}
    std::optional<std::uint8_t> read(std::chrono::milliseconds timeout) override
    {
        ++reads_;
        std::this_thread::sleep_for(timeout);
        return std::nullopt;
    }
    void write(std::string_view) override {}
    void close() override {}

private:
    std::atomic<int>& reads_;
};

TEST(FmSimSession, AnIdleReadSleepsThroughItsWait)
{
    detail::Shared shared{Options{}};
    std::atomic<int> reads{0};
    detail::Session session(shared, std::make_unique<QuietLink>(reads), 1);
    for (const auto wait : {10ms, 55ms}) {
        reads = 0;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(session.read(wait));
        EXPECT_GE(std::chrono::steady_clock::now() - start, wait);
        // one look per slice of 10 ms and perhaps one more for the rest, not a spin over the last millisecond
        EXPECT_LE(reads.load(), static_cast<int>(wait / 10ms) + 2) << wait.count() << " ms";
    }
}

}  // namespace
}  // namespace fmsim::test
