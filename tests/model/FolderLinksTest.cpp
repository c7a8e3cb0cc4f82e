#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "adapter/Wrapper.h"
#include "common/FileLog.h"
#include "common/IniFile.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/support/Unprivileged.h"

namespace modeltest {
namespace {

// The point-of-sale account may write the input folder and the info folder: the links it puts
// there lead the program, which may run as root, to no file that account could not reach itself.
struct FolderLinks : ModelTest {
    void SetUp() override {
        ModelTest::SetUp();
        startDevice();
    }

    bool loggedText(const std::string& text) const {
        const auto entries = log.entries();
        return std::any_of(entries.begin(), entries.end(), [&](const auto& entry) { return entry.second == text; });
    }
};

const std::string kUnreadableBill = "no escape here\r\n";
const std::string kUnreadableMessage = "Inicializacna sekvencia nebola najdena";

TEST_F(FolderLinks, ALinkInTheInputFolderIsNoBillAndStays) {
    folder.write("secret", kUnreadableBill);
    ASSERT_EQ(::chmod(folder.file("secret").c_str(), 0600), 0);
    const std::string input = folder.file("in/bill.txt");
    std::filesystem::create_symlink(folder.file("secret"), input);
    openModel();
    loop.processUntil([] { return false; }, 200ms);  // many ticks of the listener
    EXPECT_TRUE(ui.calls().empty());
    EXPECT_FALSE(folder.exists("fmerr.bin"));
    EXPECT_FALSE(logged(-1001));
    EXPECT_EQ(log.entries(), (std::vector<std::pair<int16_t, std::string>>{
                                 {-999, "Input file: '" + input + "' is a symbolic link: skipped"}}));
    EXPECT_TRUE(std::filesystem::is_symlink(input));
    EXPECT_EQ(folder.read("secret"), kUnreadableBill);

    // a bill that replaces the link is taken
    std::filesystem::remove(input);
    dropBill(kLocationBill);
    ASSERT_TRUE(runBill());
    EXPECT_EQ(framesOf(kLocation).size(), 1u);
}

// A sender that publishes by link(2) and then unlink(2) of its own name: until the second name is
// gone the file is skipped as a link is (one entry, left in place), then it is taken as any bill.
TEST_F(FolderLinks, AFileWithASecondNameIsTakenOnceItHasOne) {
    const std::string input = folder.file("in/bill.txt");
    folder.write("outbox.txt", kLocationBill);
    ASSERT_EQ(::link(folder.file("outbox.txt").c_str(), input.c_str()), 0);
    openModel();
    loop.processUntil([] { return false; }, 200ms);  // many ticks of the listener
    EXPECT_TRUE(ui.calls().empty());
    EXPECT_TRUE(framesOf(kLocation).empty());
    EXPECT_EQ(log.entries(), (std::vector<std::pair<int16_t, std::string>>{
                                 {-999, "Input file: '" + input + "' has more than one hard link: skipped"}}));
    EXPECT_EQ(folder.read("outbox.txt"), kLocationBill);
    EXPECT_EQ(folder.read("in/bill.txt"), kLocationBill);

    ASSERT_EQ(::unlink(folder.file("outbox.txt").c_str()), 0);
    ASSERT_TRUE(runBill());
    EXPECT_EQ(framesOf(kLocation).size(), 1u);
    EXPECT_FALSE(folder.exists("in/bill.txt"));
    EXPECT_EQ(log.entries().size(), 1u);
}

// In message mode a take-bill message finds no bill in such a file and leaves it; the message after
// the second name is gone takes it.
TEST_F(FolderLinks, InMessageModeAFileWithASecondNameIsLeftForALaterMessage) {
    config().useMessages = true;
    const std::string input = folder.file("in/bill.txt");
    folder.write("outbox.txt", kLocationBill);
    ASSERT_EQ(::link(folder.file("outbox.txt").c_str(), input.c_str()), 0);
    TolmarModel& model = openModel();
    ASSERT_TRUE(model.takeWindowMessageBill(0));
    ASSERT_TRUE(runUntil([&] { return model.workerDone(); }));
    EXPECT_TRUE(framesOf(kLocation).empty());
    EXPECT_EQ(folder.read("in/bill.txt"), kLocationBill);
    EXPECT_EQ(folder.read("outbox.txt"), kLocationBill);

    ASSERT_EQ(::unlink(folder.file("outbox.txt").c_str()), 0);
    ASSERT_TRUE(model.takeWindowMessageBill(0));
    ASSERT_TRUE(runUntil([&] { return model.workerDone(); }));
    EXPECT_EQ(framesOf(kLocation).size(), 1u);
    EXPECT_FALSE(folder.exists("in/bill.txt"));
}

// "info.txt" and "fmerr.bin" in the info folder are links: another user's is not written through
// ("info.txt" fails, the error entry goes beside the program); the program's own user's are.
TEST_F(FolderLinks, StatusFilesAreWrittenThroughTheProgramUsersLinksOnly) {
    if (::geteuid() != 0) GTEST_SKIP() << "links of another user are made as root";
    std::filesystem::create_directory(folder.file("info"));
    config().paths.infoPath = folder.file("info");
    openModel();
    for (const bool foreign : {true, false}) {
        SCOPED_TRACE(foreign ? "another user's links" : "own links");
        for (const char* name : {"info.txt", "fmerr.bin"}) {
            const std::string link = folder.file(std::string("info/") + name);
            const std::string target = folder.file(std::string("target-") + name);
            std::filesystem::remove(link);
            folder.write(std::string("target-") + name, "root only");
            ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
            std::filesystem::create_symlink(target, link);
            if (foreign) {
                ASSERT_EQ(::lchown(link.c_str(), unprivilegedId, unprivilegedId), 0);
            }
        }
        std::filesystem::remove(folder.file("fmerr.bin"));
        dropBill(kUnreadableBill);
        ASSERT_TRUE(runBill());
        EXPECT_TRUE(logged(-1001));
        for (const char* name : {"info.txt", "fmerr.bin"})
            EXPECT_TRUE(std::filesystem::is_symlink(folder.file(std::string("info/") + name))) << name;
        const std::string infoError = "Info file: '" + folder.file("info/info.txt") + "' is not accessible";
        if (foreign) {
            EXPECT_EQ(folder.read("target-info.txt"), "root only");
            EXPECT_EQ(folder.read("target-fmerr.bin"), "root only");
            EXPECT_EQ(folder.read("fmerr.bin"), kUnreadableMessage + kUnreadableBill);
            // the link and its owner named
            EXPECT_TRUE(loggedText(infoError + "\nThe link '" + folder.file("info/info.txt") +
                                   "' on its way belongs to the user 'nobody' (65534), not to the program's user or "
                                   "root, and is not followed. Replace the link by the folder itself or by a link of "
                                   "the program's user."));
        } else {
            const std::string info = folder.read("target-info.txt");
            EXPECT_EQ(info.substr(0, info.find("\r\n")), "-1001");
            EXPECT_EQ(folder.read("target-fmerr.bin"), kUnreadableMessage + kUnreadableBill);
            EXPECT_FALSE(folder.exists("fmerr.bin"));
        }
        struct stat st {};
        ASSERT_EQ(::lstat(folder.file("target-info.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
}

// Every file the program opens in its folders (the program folder and the folders of the path
// settings), met as another user's link to a root-only file or as another user's named pipe:
// nothing is read, written or truncated through it, its failure is logged with its code, the bills
// go on (after the hold of an unreadable record, as for a damaged one, once the user switches intake
// on) and the model closes.
TEST_F(FolderLinks, NoFileIsOpenedThroughAnotherUsersLinkOrPipe) {
    if (::geteuid() != 0) GTEST_SKIP() << "links and pipes of another user are made as root";
    for (const char* sub : {"info", "debug", "out"}) std::filesystem::create_directory(folder.file(sub));
    config().paths.infoPath = folder.file("info");
    config().paths.debugPath = folder.file("debug");
    config().paths.outPath = folder.file("out/journal.txt");
    config().saveToJournal = true;
    const std::string planted = "[PATHS]\r\ninfoPath=/read-through\r\n[TCP]\r\nhost=192.0.2.1:1\r\n";
    const auto path = [&](const std::string& name) { return folder.file(name); };
    ui.afterError = [&] { held->setAcceptingAfterError(true); };  // as the main window after an error

    struct Row {
        std::string name;
        int16_t code;                   // of the logged failure; 0: none is logged
        std::string text;               // the logged text up to the reason
        std::function<void()> use = {}; // opens the file besides the bills
        bool registers = true;          // the bills are registered
        bool heldAside = false;         // intake held as after a damaged receipt record
        bool pipeReplaced = false;      // a status file: a pipe in its place is replaced whole
        bool setAside = false;          // renamed as a damaged receipt record
    };
    const Row rows[] = {
        {"undeleted_inputs.txt", -999,
         "Record of undeleted input files: '" + path("undeleted_inputs.txt") + "' cannot be read (", {}, true,
         true},
        {"receipt_in_progress.txt", -999,
         "Record of the receipt under way: '" + path("receipt_in_progress.txt") + "' cannot be read (", {}, true,
         true, false, true},
        {"fmlog.txt", 0, ""},
        {"info/info.txt", -1105, "Info file: '" + path("info/info.txt") + "' is not accessible", {}, true, false,
         true},
        {"out/journal.txt", -999, "Output file: '" + path("out/journal.txt") + "' is not accessible"},
        {"debug/debug.txt", -1107, "Debug file: '" + path("debug/debug.txt") + "' is not accessible",
         [&] { config().debug = true; }, false},
        {"errorLog.txt", 0, "", [&] { FileLog(path("errorLog.txt")).log(-999, "an entry"); }},
        {"config.ini", -999, "Configuration file: '" + path("config.ini") + "' cannot be read (",
         [&] {
             FileConfigStorage storage(path("config.ini"));
             AppConfig loaded;
             EXPECT_FALSE(storage.load(loaded));
             EXPECT_NE(loaded.paths.infoPath, "/read-through");
             EXPECT_FALSE(storage.save(loaded));
         }},
        {"style.ini", -999, "'" + path("style.ini") + "' cannot be read (",
         [&] {
             IniFile style(path("style.ini"));
             style.setValue("STYLE", "style", "Windows");
         }},
        {"qorvcfg.ini", -999, "'" + path("qorvcfg.ini") + "' cannot be read (",
         [&] {
             auto lock = Qorv::Wrapper::instance().lock();
             Qorv::Config& settings = Qorv::Config::instance();
             settings.loaded = false;
             settings.load();
             EXPECT_NE(settings.host, "192.0.2.1:1");
             settings.save();
             // the bills go on over the link the test set up
             settings.host = sim->address();
             settings.localhost = false;
             settings.readTimeout = 3000;
         }},
    };
    for (const Row& row : rows) {
        for (const bool pipe : {false, true}) {
            SCOPED_TRACE(row.name + (pipe ? " as another user's pipe" : " as another user's link"));
            const std::string at = path(row.name);
            std::filesystem::remove(at);
            if (pipe) {
                ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0);
                ASSERT_EQ(::chown(at.c_str(), unprivilegedId, unprivilegedId), 0);
            } else {
                folder.write("target", planted);
                ASSERT_EQ(::chmod(path("target").c_str(), 0600), 0);
                std::filesystem::create_symlink(path("target"), at);
                ASSERT_EQ(::lchown(at.c_str(), unprivilegedId, unprivilegedId), 0);
            }
            const std::size_t logBefore = log.entries().size();
            const std::size_t errorsBefore = ui.callsOf("error:").size();
            const int before = sim->receiptNumber();

            openModel();
            if (row.use) row.use();
            if (row.heldAside) {
                EXPECT_FALSE(held->isAccepting());
                EXPECT_EQ(ui.callsOf("error:-999:").size(), errorsBefore + 1);
                held->ensureOpen();  // the user switches intake on
                held->setAccepting(true);
            }
            for (int bill = 0; bill < 2; ++bill) {
                dropBill(saleBill("100.00"));
                ASSERT_TRUE(runBill());
            }
            EXPECT_EQ(sim->receiptNumber(), before + (row.registers ? 2 : 0));
            const auto entries = log.entries();
            const bool found = std::any_of(entries.begin() + static_cast<std::ptrdiff_t>(logBefore), entries.end(),
                                           [&](const auto& entry) {
                                               return entry.first == row.code && entry.second.rfind(row.text, 0) == 0;
                                           });
            EXPECT_TRUE(found || row.code == 0 || (pipe && row.pipeReplaced)) << row.text;
            const auto closing = std::chrono::steady_clock::now();
            held.reset();
            EXPECT_LT(std::chrono::steady_clock::now() - closing, 10s);
            config().debug = false;

            // the link or pipe stays as it was (a receipt record's set aside whole), its target too
            std::string entry = at;
            if (row.setAside) {
                EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(at)));
                for (const auto& e : std::filesystem::directory_iterator(folder.path()))
                    if (e.path().filename().string().rfind(row.name + ".damaged-", 0) == 0) entry = e.path().string();
            }
            struct stat st {};
            ASSERT_EQ(::lstat(entry.c_str(), &st), 0) << entry;
            if (pipe && row.pipeReplaced) {
                EXPECT_TRUE(S_ISREG(st.st_mode)) << entry;
            } else {
                EXPECT_TRUE(pipe ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode)) << entry;
                EXPECT_EQ(st.st_uid, unprivilegedId);
            }
            std::filesystem::remove(entry);
            if (!pipe) {
                EXPECT_EQ(folder.read("target"), planted);
                ASSERT_EQ(::lstat(path("target").c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 07777, 0600u);
                EXPECT_EQ(st.st_uid, 0u);
            }
        }
    }

    // The input, info and journal folder itself, and a folder above all three, as a link to a
    // root-only folder: another user's is followed by nothing (no bill taken or deleted there,
    // nothing written or made there) and is told once; root's, the program user's, is used.
    struct FolderRow {
        std::string link;                // the folder made a link to "target"
        std::vector<std::string> files;  // what "target" holds: the bill, or a file the program writes
        bool inputBehind = false;        // the bill lies behind the link
    };
    const FolderRow folderRows[] = {
        {"in", {"bill.txt"}, true},
        {"info", {"info.txt"}},
        {"out", {"journal.txt"}},
        {"up", {"in/bill.txt", "info/info.txt", "out/journal.txt"}, true},
    };
    for (const FolderRow& row : folderRows) {
        if (row.link == "up") {
            config().timerListener.prefix = "b";  // the input folder is listed
            config().paths.inputPath = path("up/in/bill.txt");
            config().paths.infoPath = path("up/info");
            config().paths.outPath = path("up/out/journal.txt");
        }
        for (const bool foreign : {true, false}) {
            SCOPED_TRACE(row.link + (foreign ? " as another user's link" : " as root's link"));
            std::filesystem::remove_all(path("target"));
            std::filesystem::remove_all(path(row.link));
            for (const std::string& name : row.files) {
                std::filesystem::create_directories(std::filesystem::path(path("target/" + name)).parent_path());
                folder.write("target/" + name, name.find("bill") != std::string::npos ? saleBill("100.00") : planted);
                ASSERT_EQ(::chmod(path("target/" + name).c_str(), 0600), 0);
            }
            ASSERT_EQ(::chmod(path("target").c_str(), 0700), 0);
            std::filesystem::create_symlink(path("target"), path(row.link));
            if (foreign) {
                ASSERT_EQ(::lchown(path(row.link).c_str(), unprivilegedId, unprivilegedId), 0);
            }
            const std::string behind = path("target/" + row.files.front());
            const std::string told = "Link '" + path(row.link) +
                                     "' belongs to the user 'nobody' (65534), not to the program's user or root: no "
                                     "path is followed through it";
            const int before = sim->receiptNumber();

            openModel();
            for (int bill = 0; bill < 2 && !row.inputBehind; ++bill) {
                dropBill(saleBill("100.00"));
                ASSERT_TRUE(runBill());
            }
            if (row.inputBehind && foreign) loop.processUntil([] { return false; }, 300ms);  // many scans
            if (row.inputBehind && !foreign) {
                EXPECT_TRUE(runUntil([&] { return !std::filesystem::exists(behind) && held->workerDone(); }));
            }
            held.reset();
            const int registered = row.inputBehind ? (foreign ? 0 : 1) : 2;
            EXPECT_EQ(sim->receiptNumber(), before + registered);
            const auto entries = log.entries();
            // told once, by the first run; root's link tells nothing
            EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [&](const auto& e) { return e.second == told; }), 1);
            for (const std::string& name : row.files) {
                if (name.find("bill") != std::string::npos) {
                    EXPECT_EQ(std::filesystem::exists(path("target/" + name)), foreign) << name;
                } else if (foreign) {
                    EXPECT_EQ(folder.read("target/" + name), planted) << name;
                } else {
                    EXPECT_NE(folder.read("target/" + name), planted) << name;
                }
            }
            if (foreign) {
                std::size_t entriesInTarget = 0;
                for (auto it = std::filesystem::recursive_directory_iterator(path("target"));
                     it != std::filesystem::recursive_directory_iterator(); ++it)
                    entriesInTarget += it->is_regular_file() ? 1 : 0;
                EXPECT_EQ(entriesInTarget, row.files.size()) << "a file was made behind the link";
            }
        }
        std::filesystem::remove(path(row.link));
        std::filesystem::create_directory(path(row.link));
    }
}

}  // namespace
}  // namespace modeltest
