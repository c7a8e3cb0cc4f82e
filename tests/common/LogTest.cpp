/*
 * Checks the log file that FileLog writes and the two locators through which code reaches the log
 * and the user interface. The FileLog tests work in a temporary folder and read the file back;
 * where the time stamp is compared, zone and clock are fixed first. The last test installs local
 * objects in the global locators, so it has to install null again before those objects go out of
 * scope.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "common/FileLog.h"
#include "common/FmException.h"
#include "common/Log.h"
#include "common/UserInterface.h"
#include "platform/Clock.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestTime.h"

namespace {

// Records what the business model tells it.
class RecordingUserInterface : public UserInterface {
public:
    void asyncNotify(const std::string& text) override { seen += "async:" + text + ";"; }
    void notify(const std::string& text) override { seen += "notify:" + text + ";"; }
    // Answers false, as start() does, while the do-nothing interface answers true, so the return
    // value shows which object was reached.
    bool ask(const std::string& text) override {
        seen += "ask:" + text + ";";
        return false;
    }
    // Throwing the exception again is the way to get at its type. Only FmException is caught, so
    // another type would leave this method.
    void error(std::exception_ptr e) override {
        try {
            std::rethrow_exception(e);
        } catch (const FmException& fm) {
            seen += "error:" + std::to_string(fm.code()) + ";";
        }
    }
    bool start() override {
        seen += "start;";
        return false;
    }
    void end() override { seen += "end;"; }

    // One text for all calls, each closed by ';', so a single comparison covers the calls and
    // their order.
    std::string seen;
};

}  // namespace

TEST(FileLog, writesOneTimeStampedLinePerEntry) {
    ZoneGuard zone("Europe/Bratislava");
    platform::FixedClock clock(utc(2024, 3, 5, 13, 7, 9));  // 14:07:09 CET
    TempFolder dir;
    // The file already has content, which must still stand first afterwards: entries are appended.
    dir.write("errorLog.txt", "old\r\n");
    FileLog log(dir.file("errorLog.txt"));
    EXPECT_EQ(log.path(), dir.file("errorLog.txt"));

    log.log(-1008, "Chdu connection test failed at paragon start");
    log.log(0, "");
    // A line break inside the text is written as it is, so one entry can cover two lines. The
    // codes -32768 and 32767 are the ends of the int16_t range.
    log.log(-32768, "two\nlines");
    log.log(7, "Chyba knižnice 'x'");
    // 300 days after 5 March 2024 is 30 December. Both dates lie in winter time, so the local hour
    // stays 14.
    clock.advance(std::chrono::hours(24 * 300));
    log.log(32767, "later");

    EXPECT_EQ(dir.read("errorLog.txt"),
              "old\r\n"
              "2024.03.05 14:07:09 :\tErrNo: -1008\tChdu connection test failed at paragon start\r\n"
              "2024.03.05 14:07:09 :\tErrNo: 0\t\r\n"
              "2024.03.05 14:07:09 :\tErrNo: -32768\ttwo\nlines\r\n"
              "2024.03.05 14:07:09 :\tErrNo: 7\tChyba knižnice 'x'\r\n"
              "2024.12.30 14:07:09 :\tErrNo: 32767\tlater\r\n");
}

TEST(FileLog, entryIsLostWhenTheFileCannotBeOpened) {
    TempFolder dir;
    // Creating the log on a path that cannot be opened does not fail. The same object writes once
    // the folder exists, so the file is opened again at a later log() call.
    FileLog log(dir.file("missing/errorLog.txt"));
    log.log(-1, "lost");
    EXPECT_FALSE(dir.exists("missing"));
    std::filesystem::create_directory(dir.file("missing"));
    log.log(-2, "kept");
    EXPECT_NE(dir.read("missing/errorLog.txt").find("ErrNo: -2\tkept\r\n"), std::string::npos);
}

TEST(FileLog, linesOfConcurrentThreadsNeverInterleave) {
    TempFolder dir;
    FileLog log(dir.file("errorLog.txt"));
    constexpr int threads = 4;
    constexpr int perThread = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&log, t] {
            // Letter and length both depend on the worker, from 100 times 'a' to 250 times 'd', so
            // a torn or mixed line fails one of the checks below.
            std::string text(100 + t * 50, static_cast<char>('a' + t));
            for (int i = 0; i < perThread; ++i)
                log.log(static_cast<int16_t>(-t), text);
        });
    for (std::thread& w : workers)
        w.join();

    std::string content = dir.read("errorLog.txt");
    // \2* accepts just repeats of the captured letter, so letters of two workers in one line do
    // not match.
    std::regex line(R"(\d{4}\.\d\d\.\d\d \d\d:\d\d:\d\d :\tErrNo: (0|-[1-3])\t([a-d])\2*)");
    int count = 0;
    std::string::size_type start = 0;
    for (std::string::size_type end; (end = content.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
        std::string entry = content.substr(start, end - start);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(entry, m, line)) << entry;
        // The error number is the negated worker index, which ties the line back to its letter and
        // length: -2 means 'c', 200 times.
        int t = -std::stoi(m[1]);
        EXPECT_EQ(m[2].str()[0], 'a' + t);
        EXPECT_EQ(entry.size() - entry.find_last_of('\t') - 1, 100u + t * 50);
        ++count;
    }
    // The search stops behind the last \r\n; if that is the end of the content, no unfinished line
    // is left over.
    EXPECT_EQ(start, content.size());
    EXPECT_EQ(count, threads * perThread);
}

TEST(Locators, startAtDoNothingObjectsAndFallBackToThemOnNull) {
    TempFolder dir;
    logLocator->log(-1, "nowhere");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    FileLog file(dir.file("errorLog.txt"));
    logLocator.install(&file);
    logLocator->log(-2, "here");
    EXPECT_EQ(&logLocator.get(), &file);
    // The locator is global and the log is local, so it must let go of the log before the test
    // ends.
    logLocator.install(nullptr);
    logLocator->log(-3, "nowhere again");
    std::string content = dir.read("errorLog.txt");
    EXPECT_NE(content.find("ErrNo: -2\there\r\n"), std::string::npos);
    // Time stamps are written with dots and colons, so "-3" could come from nothing but the error
    // number.
    EXPECT_EQ(content.find("-3"), std::string::npos);

    EXPECT_TRUE(uiLocator->ask("?"));
    EXPECT_TRUE(uiLocator->start());
    uiLocator->notify("lost");
    uiLocator->asyncNotify("lost");
    uiLocator->error(std::make_exception_ptr(FmException(-1, "x")));
    uiLocator->end();

    RecordingUserInterface window;
    uiLocator.install(&window);
    uiLocator->asyncNotify("a");
    uiLocator->notify("n");
    EXPECT_FALSE(uiLocator->ask("q"));
    uiLocator->error(std::make_exception_ptr(FmException(-1104, "db")));
    EXPECT_FALSE(uiLocator->start());
    uiLocator->end();
    EXPECT_EQ(window.seen, "async:a;notify:n;ask:q;error:-1104;start;end;");

    uiLocator.install(nullptr);
    EXPECT_TRUE(uiLocator->ask("q"));
    EXPECT_TRUE(uiLocator->start());
    uiLocator->notify("lost");
    // The record has not grown, so the calls after the null install no longer reached the window.
    EXPECT_EQ(window.seen, "async:a;notify:n;ask:q;error:-1104;start;end;");
}
