#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/socket.h>

#include "adapter/QorvErrors.h"
#include "adapter/Wrapper.h"
#include "intake/TcpBillListener.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/support/Unprivileged.h"

namespace modeltest {
namespace {

using tolmar::pn8100::bll::TolmarModel;

struct ModelLifecycle : ModelTest {
    void SetUp() override {
        ModelTest::SetUp();
        startDevice();
    }

    // A copy made now is refused as a second copy.
    static void expectASecondCopyRefused() {
        try {
            TolmarModel second([](const FullInfo&) {});
            ADD_FAILURE() << "a second copy was made";
        } catch (const FmException& error) {
            EXPECT_EQ(error.code(), -1101);
            EXPECT_STREQ(error.what(), "Aplikácia je už spustená");
        }
    }
};

TEST_F(ModelLifecycle, ASecondCopyIsRefusedAndBringsTheFirstToTheFront) {
    TolmarModel& first = makeModel();
    std::vector<platform::WindowMessage> received;
    first.setWindowMessageHandler([&](const platform::WindowMessage& m) { received.push_back(m); });
    EXPECT_EQ(first.applicationTitle(), "ZRTEST");
    // Records the first copy owns, as the second would find them mid-run: a second copy reads,
    // rewrites and renames none of them (an unreadable line would be dropped, a garbled record set
    // aside, by the copy that reads them).
    folder.write("undeleted_inputs.txt", "garbage\n");
    folder.write("receipt_in_progress.txt", "garbage");
    expectASecondCopyRefused();
    EXPECT_TRUE(logged(-1101));
    EXPECT_EQ(folder.read("undeleted_inputs.txt"), "garbage\n");
    EXPECT_EQ(folder.read("receipt_in_progress.txt"), "garbage");
    EXPECT_FALSE(logged(-999));
    ASSERT_TRUE(runUntil([&] { return !received.empty(); }, 5s));
    EXPECT_EQ(received[0].message, platform::kActivateMessage);
    // once the first copy has ended, another may start
    held.reset();
    EXPECT_NO_THROW(TolmarModel([](const FullInfo&) {}));
}

// A copy started with another runtime folder (another user's, a service's without XDG_RUNTIME_DIR)
// in the same program folder is refused as a second copy is, and touches the first copy's records
// no more; once the first has ended it starts.
TEST_F(ModelLifecycle, ASecondCopyWithAnotherRuntimeFolderIsRefusedInTheSameProgramFolder) {
    makeModel();
    folder.write("receipt_in_progress.txt", "garbage");
    const std::size_t logBefore = log.entries().size();
    {
        RuntimeFolder another;
        expectASecondCopyRefused();
        EXPECT_EQ(log.entries().size(), logBefore + 1);  // its one -1101 line
        EXPECT_TRUE(logged(-1101, logBefore));
        EXPECT_EQ(folder.read("receipt_in_progress.txt"), "garbage");
        held.reset();
        std::filesystem::remove(folder.file("receipt_in_progress.txt"));
        EXPECT_NO_THROW(TolmarModel([](const FullInfo&) {}));
    }
}

// The running copy's lock file is readable for every account whatever the umask: a copy of another
// user in the same program folder meets the lock. A copy that can neither open nor make the file (a
// program folder it may not write, without the file) runs, with one -999 line that says so.
TEST_F(ModelLifecycle, TheProgramFoldersLockBindsOtherUsersAndStopsNoCopyThatCannotMakeIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root starts a copy as another user";
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);  // the other user may read it, not write it
    TempFolder otherRuntime;
    handOverToUnprivileged(otherRuntime.path());
    ASSERT_EQ(::chmod(otherRuntime.path().c_str(), 0700), 0);
    const auto asTheOtherUser = [&](const std::function<void()>& body) {
        runAsUnprivileged([&] {
            ::setenv("XDG_RUNTIME_DIR", otherRuntime.path().c_str(), 1);
            body();
        });
    };
    const mode_t umask = ::umask(077);
    makeModel();
    ::umask(umask);
    asTheOtherUser(expectASecondCopyRefused);

    held.reset();
    std::filesystem::remove(folder.file("zr7700s.lock"));
    asTheOtherUser([&] {
        const std::size_t logBefore = log.entries().size();
        EXPECT_NO_THROW(TolmarModel([](const FullInfo&) {}));
        const auto entries = log.entries();
        ASSERT_EQ(entries.size(), logBefore + 1);
        EXPECT_EQ(entries.back(), (std::pair<int16_t, std::string>{
                                      -999, "Lock file '" + folder.file("zr7700s.lock") +
                                                "' cannot be opened: Permission denied; a copy started with another "
                                                "runtime folder is not refused"}));
    });
}

// A write stopped halfway (a kill) leaves its temporary file in the info folder or the program
// folder. The copy that starts alone removes those of the program's own names, a link of such a
// name itself and never its target; a copy refused at the start touches nothing.
TEST_F(ModelLifecycle, TheOnlyCopyRemovesTheTemporariesOfStoppedWritesAtItsStart) {
    std::filesystem::create_directory(folder.file("info"));
    config().paths.infoPath = folder.file("info");
    folder.write("target", "kept");
    const std::vector<std::string> stale = {"info/.~zr0123abcd.tmp", ".~zr89abcdef.tmp", ".~zrfeedbeef.tmp"};
    const std::vector<std::string> others = {"info/.~zr0123.tmp", "info/x.tmp", ".~zr0123ABCD.tmp", "target"};
    const auto leave = [&] {
        folder.write(stale[0], "half");
        folder.write(stale[1], "half");
        std::filesystem::remove(folder.file(stale[2]));
        std::filesystem::create_symlink(folder.file("target"), folder.file(stale[2]));
    };
    const auto present = [&](const std::string& name) {
        return std::filesystem::is_symlink(folder.file(name)) || folder.exists(name);
    };
    for (const std::string& name : others) folder.write(name, "kept");
    leave();
    makeModel();
    for (const std::string& name : stale) EXPECT_FALSE(present(name)) << name;
    leave();
    EXPECT_THROW(TolmarModel([](const FullInfo&) {}), FmException);
    for (const std::string& name : stale) EXPECT_TRUE(present(name)) << name << " went at a refused start";
    held.reset();
    makeModel();
    for (const std::string& name : stale) EXPECT_FALSE(present(name)) << name;
    for (const std::string& name : others) EXPECT_EQ(folder.read(name), "kept") << name;
}

TEST_F(ModelLifecycle, CryptoLibrariesAreLoadedByTheirSystemNamesOnly) {
    const struct {
        const char* crypto;
        const char* ssl;
        const char* refused;  // nullptr: loads
    } cases[] = {
        {"libcrypto.so.3", "libssl.so.3", nullptr},
        {"libcrypto.so.3", "libzrmissing.so.9", "libzrmissing.so.9"},
        {"libzrnone.so.1", "libssl.so.3", "libzrnone.so.1"},
        {"libzrnone.so.1", "libzrmissing.so.9", "libzrnone.so.1"},  // the second is not tried
        {"./libcrypto.so.3", "libssl.so.3", "./libcrypto.so.3"},    // never a path
    };
    for (const auto& c : cases) {
        TolmarModel::setCryptoLibrariesForTests(c.crypto, c.ssl);
        try {
            TolmarModel attempt([](const FullInfo&) {});
            EXPECT_EQ(c.refused, nullptr) << c.crypto << " " << c.ssl;
        } catch (const FmException& error) {
            ASSERT_NE(c.refused, nullptr) << error.what();
            EXPECT_EQ(error.code(), -1102);
            EXPECT_EQ(std::string(error.what()), std::string("Chyba knižnice '") + c.refused + "'");
        }
    }
    TolmarModel::setCryptoLibrariesForTests("", "");
    EXPECT_EQ(log.entries().size(), 4u);
}

// A construction refused after the adapter was taken (here a crypto library that cannot be loaded)
// leaves the adapter no close check over the model that is gone: a later start of the PPEKK, whose
// wait asks the check, runs without it.
TEST_F(ModelLifecycle, ARefusedConstructionLeavesTheAdapterNoCloseCheck) {
    TolmarModel::setCryptoLibrariesForTests("libzrnone.so.1", "");
    EXPECT_THROW(std::make_unique<TolmarModel>([](const FullInfo&) {}), FmException);
    TolmarModel::setCryptoLibrariesForTests("", "");
    std::filesystem::create_directories(folder.file("PPEKK"));
    folder.write("PPEKK/start_PPEKK.sh", "#!/bin/sh\nsleep 0.3\nexit 2\n");
    writeAdapterSettings(folder, {{"TCP", {{"host", "127.0.0.1:1"}, {"localhost", "1"}, {"connTimeout", "500"}}},
                                  {"PPEKK", {{"startupDelay", "0"}}}});
    reloadAdapterSettings();
    EXPECT_THROW(Qorv::Wrapper::instance().setConnection("127.0.0.1:1", 500), Qorv::Error);
    EXPECT_FALSE(Qorv::Wrapper::instance().isOpen());
}

TEST_F(ModelLifecycle, PrinterSequencesBecomeReplacementTexts) {
    config().printerSequences.drawer = "0x1B,0x70";
    config().printerSequences.highFont = "0x1B,0x21,0x30";
    config().printerSequences.boldFont = "";
    config().printerSequences.normalFont = "0x1b,0x21,0x0";
    TolmarModel& model = makeModel();
    const auto& map = model.escapeReplacements();
    EXPECT_EQ(map.at('Z'), "~1B~70");
    EXPECT_EQ(map.at('H'), "~1B~21~30");
    EXPECT_EQ(map.at('B'), "");
    EXPECT_EQ(map.at('N'), "~1B~21~00");
}

TEST_F(ModelLifecycle, AListenerThatCannotBeMadeIsShownAndConstructionGoesOn) {
    // the TCP port is taken
    const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    socklen_t size = sizeof address;
    ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &size);
    config().listenerType = 1;
    config().tcpListener.port = ntohs(address.sin_port);
    TolmarModel& model = makeModel();
    EXPECT_FALSE(model.hasListener());
    EXPECT_TRUE(logged(-1110));
    ASSERT_EQ(ui.callsOf("error:").size(), 1u);
    EXPECT_EQ(ui.callsOf("error:")[0].rfind("error:-1110:", 0), 0u);
    model.setAccepting(true);  // no listener to resume: nothing fails
    ::close(taken);
}

TEST_F(ModelLifecycle, InitChecksTheFoldersOnlyWhenAskedTo) {
    config().paths.outPath = folder.file("missing/journal.txt");
    config().accessControl = false;
    EXPECT_EQ(makeModel().init(), nullptr);
    EXPECT_TRUE(log.entries().empty());
    config().accessControl = true;
    std::exception_ptr error = held->init();
    ASSERT_NE(error, nullptr);
    try {
        std::rethrow_exception(error);
    } catch (const FmException& e) {
        EXPECT_EQ(e.code(), -1104);
        EXPECT_TRUE(logged(-1104));
    }
}

TEST_F(ModelLifecycle, RegisteringTheMessageAgainMovesTheTitle) {
    TolmarModel& model = makeModel();
    const uint32_t first = model.messageId();
    EXPECT_GE(first, platform::kFirstRegisteredMessage);
    const uint32_t other = model.registerWindowMessage("OTHERMSG", "OTHERAPP");
    EXPECT_NE(other, first);
    EXPECT_EQ(model.messageId(), other);
    EXPECT_EQ(model.applicationTitle(), "OTHERAPP");
    EXPECT_EQ(model.registerWindowMessage(), first);  // the configured names again
    EXPECT_EQ(model.applicationTitle(), "ZRTEST");
}

}  // namespace
}  // namespace modeltest
