/*
 * Builds a complete environment around a dialog test and drives it from the main thread. The
 * fixture prepares the folder and the process-wide configuration first; a test then adjusts
 * config(), options or language files and calls start(), which brings up simulator, adapter
 * settings, model and window in that order. After that show() and save() run the main loop until
 * the window's worker is done, while logIn() acts at once. What the window causes collects in
 * dialogs, enabledCalls, infos and the simulator's frames.
 */
#pragma once
// Surroundings of the configuration dialog's tests: a program folder with "config.ini" defaults
// and three known users, the simulated fiscal module on loopback with adapter settings pointing at
// it, the real model, scripted dialogs and the window itself.

#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "adapter/QorvConfig.h"
#include "config/AppConfig.h"
#include "config/FileConfigStorage.h"
#include "ekasa/Pkcs12Certificate.h"
#include "model/TolmarModel.h"
#include "model/be/FullInfo.h"
#include "platform/Paths.h"
#include "tests/support/AdapterSettings.h"
#include "tests/support/RuntimeFolder.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempFolder.h"
#include "tools/fmsim/FmSim.h"
#include "ui/config/TformConfig.h"
#include "ui/widgets/QtMainLoop.h"
#include "ui/widgets/QtText.h"

namespace configtest {

using namespace std::chrono_literals;
using tolmar::pn8100::be::FullInfo;
using tolmar::pn8100::bll::TolmarModel;

// The cast is unchecked: the current main loop has to be a QtMainLoop already.
inline QtMainLoop& loop() { return static_cast<QtMainLoop&>(platform::MainLoop::current()); }

/// Runs the main thread's loop until `done` or the time-out; the result of `done`.
inline bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The deadline is part of the condition, so the wait can end without `done`. `done` is asked
    // once more afterwards and so must bear repeated calls.
    loop().waitUntil([&] { return done() || std::chrono::steady_clock::now() > deadline; });
    return done();
}

inline QString q(const char16_t* text) { return QString::fromUtf16(text); }

/// A user with a password and the rights given as nine flags in the switches' order.
inline AppConfig::User user(const std::string& name, const std::string& password, const std::string& rights) {
    AppConfig::User record;
    record.name = name;
    record.pass = OpenSSL::sha256Base64(password);
    // Needs nine characters: "000010001" sets the fifth and the last flag, e-mail and lx5200.
    bool* const flags[] = {&record.rights.listener, &record.rights.connection, &record.rights.ekasa,
                           &record.rights.dph,      &record.rights.email,      &record.rights.round,
                           &record.rights.users,    &record.rights.expert,     &record.rights.lx5200};
    for (std::size_t k = 0; k < 9; ++k) *flags[k] = rights[k] == '1';
    return record;
}

class ConfigDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        char* cwd = getcwd(nullptr, 0);
        savedCwd_ = cwd ? cwd : "";
        free(cwd);
        ASSERT_EQ(chdir(folder.path().c_str()), 0);  // the library's call log goes there
        platform::setProgramFolderForTests(folder.path());
        resetGlobalConfiguration();
        AppConfig& c = globalConfiguration(std::make_shared<FileConfigStorage>(folder.file("config.ini")));
        c.load();
        // Set after load(), so that loaded values cannot replace these.
        c.appDelay = 0;
        c.paths.infoPath = folder.path();
        c.paths.outPath = folder.file("journal.txt");
        std::filesystem::create_directory(folder.file("in"));
        c.paths.inputPath = folder.file("in/bill.txt");
        c.listenerType = 0;
        c.timerListener.interval = 20;
        c.idApp = "ZRTEST";
        c.idMessage = "ZRTESTMSG";
        // The tests rely on this order, for example on users[1] and on list index 2. "\x9E" is 'ž'
        // in Windows-1250, the encoding in which the log-in takes its digest.
        c.users = {user("Admin", "tajne", "111111111"), user("Manager", "\x9E", "000010001"),
                   user("User", "", "000000000")};
        std::filesystem::create_directories(folder.file("tty/ttyUSB0/device"));
    }

    void TearDown() override {
        // The window was given a bare pointer to the model, so it goes first.
        form.reset();
        model.reset();
        if (!savedCwd_.empty()) (void)!chdir(savedCwd_.c_str());
    }

    AppConfig& config() { return globalConfiguration(); }

    /// The simulator, adapter settings that point at it, the model and the window.
    void start(std::map<std::string, std::map<std::string, std::string>> keys = {}) {
        sim = std::make_unique<fmsim::Simulator>(options);
        sim->start();
        // emplace() keeps an entry that is already there, so keys passed by the test win over
        // these defaults. The simulator is started before this because its address goes into the
        // settings.
        keys["TCP"].emplace("host", sim->address());
        keys["TCP"].emplace("localhost", "0");
        keys["TCP"].emplace("readTimeout", "3000");
        keys["PPEKK"].emplace("startupDelay", "0");
        writeAdapterSettings(folder, keys);
        reloadAdapterSettings();
        model = std::make_unique<TolmarModel>([](const FullInfo&) {});
        makeForm();
        form->setModel(model.get());
    }

    void makeForm() {
        // The new window is built before the old one is destroyed. It has no model yet; the caller
        // sets one.
        form = std::make_unique<TformConfig>();
        form->serialClassFolder = folder.file("tty");
        form->localAddress = [] { return std::string("192.168.7.7"); };
        form->mainWindow.setEnabled = [this](bool on) { enabledCalls.push_back(on); };
        form->mainWindow.infoCallback = [this](const FullInfo& info) {
            infos.push_back(info.toText() == FullInfo().toText() ? "empty" : "data");
        };
    }

    /// Shows the window and waits for the load worker.
    void show() {
        form->show();
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE(runUntil([&] { return !form->deviceBusy(); }));
    }

    void logIn(const char16_t* name, const char16_t* password) {
        // An unknown name gives index -1, which clears the choice. The outcome is left to the
        // caller, as some log-ins are meant to fail.
        form->comboLoginName->setCurrentIndex(form->comboLoginName->findText(q(name)));
        form->editLoginPass->setText(q(password));
        form->buttonLogInClick();
    }

    void showAsAdmin() {
        show();
        logIn(u"Admin", u"tajne");
        ASSERT_NE(form->loggedUser, nullptr);
    }

    /// Saves and waits until the save worker is gone.
    void save() {
        form->btnSaveConfigClick();
        // Also passes when the save was refused and no worker started, so callers check the result
        // themselves.
        ASSERT_TRUE(runUntil([&] { return !form->isSaving(); }));
    }

    std::vector<std::uint8_t> commands() {
        // Frames sent during loading count too, unless the test calls sim->clearFrames() first.
        EXPECT_TRUE(sim->waitIdle(2s));
        std::vector<std::uint8_t> bytes;
        for (const fmsim::Frame& frame : sim->frames()) bytes.push_back(frame.command);
        return bytes;
    }

    // Members are destroyed in reverse order: window, model and simulator before the folder, and
    // dialogsScope before the dialogs it was given.
    TempFolder folder;
    RuntimeFolder runtime;
    ScriptedDialogs dialogs;
    DialogsScope dialogsScope{dialogs};
    fmsim::Options options;
    std::unique_ptr<fmsim::Simulator> sim;
    std::unique_ptr<TolmarModel> model;
    std::unique_ptr<TformConfig> form;
    std::vector<bool> enabledCalls;
    std::vector<std::string> infos;

private:
    std::string savedCwd_;
};

}  // namespace configtest
