/*
 * Checks an information window that fills a memo with text lines and starts system tools from its
 * buttons. Without a model only the opening lines appear; with one, the window reads variables
 * from a simulated fiscal module and adds blocks for versions, settings, input mode and file
 * places. The tests compare whole lists of lines, then make the simulator refuse chosen reads to
 * see which block is cut short. The tool buttons are tried against scripts placed on PATH, and the
 * system line is replaced by a fixed text so that results do not depend on the machine.
 */
#include "ui/windows/TformInfo.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <map>
#include <thread>

#include "common/Utilities.h"
#include "tests/support/TempFolder.h"
#include "tests/ui/WindowTestSupport.h"
#include "tests/support/CutControls.h"

namespace windowtest {
namespace {

using Lines = std::vector<std::string>;

const char* const kSystem = "Debian GNU/Linux 12 (bookworm) (Version 6.1, Build 0, 64-bit Edition)";

// The system text is static in TformInfo, so it reaches every window made while it is set. As a
// base class this one is constructed before the fixture's form member and destroyed after it, so
// the form lives wholly under the fixed text. The destructor clears it again, or later tests would
// inherit it.
struct InfoWindowBase {
    InfoWindowBase() { TformInfo::setSystemTextForTests(std::string(kSystem)); }
    ~InfoWindowBase() { TformInfo::setSystemTextForTests(std::nullopt); }
};

struct InfoWindow : WindowTest, InfoWindowBase {
    TformInfo form;
};

TEST_F(InfoWindow, WithoutAModelOnlyTheOpeningLinesShowAndEscapeEmptiesTheMemo)
{
    const Lines opening = {kSystem, "", ZR_MAKER_NAME, "EKASA_QR  ver. 1.3.0", "", "Aplikácia nie je inicializovaná"};
    form.show();
    EXPECT_EQ(form.lines(), opening);
    // The key goes to the memo, not to the form, so this also shows that a focused memo does not
    // swallow Escape.
    press(form.memoInfo, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.lines().empty());
    form.show();  // the same text once, not twice
    EXPECT_EQ(form.lines(), opening);
    EXPECT_EQ(form.inputModeText(), "");
}

TEST_F(InfoWindow, TheToolButtonsShowTheirWholeCaptionsAlsoAtALargerDesktopFont)
{
    const QFont standard = QApplication::font();
    for (int points : {standard.pointSize(), 12}) {
        QFont font = standard;
        font.setPointSize(points);
        QApplication::setFont(font);
        // A new window is built after each font change, so its layout is made with that font from
        // the start. The fixture's own form was made before the change and would not show this.
        TformInfo window;
        window.show();
        for (QPushButton* button : {window.buttonLoad, window.buttonHardware, window.buttonInfo})
            EXPECT_TRUE(cutcontrols::showsWhole(button)) << points << " points: " << button->text().toStdString();
    }
    // The application font is global; left at 12 points it would change the sizes in later tests.
    QApplication::setFont(standard);
}

TEST_F(InfoWindow, TheSystemLineComesFromOsReleaseAndTheKernel)
{
    const struct {
        const char* osRelease;
        const char* kernel;
        const char* line;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n", "6.1.0-18-amd64",
         "Debian GNU/Linux 12 (bookworm) (Version 6.1, Build 0, 64-bit Edition)"},
        {"PRETTY_NAME='Ubuntu 22.04.4 LTS'\n", "5.15.153.1-microsoft-standard-WSL2",
         "Ubuntu 22.04.4 LTS (Version 5.15, Build 153, 64-bit Edition)"},
        {"PRETTY_NAME=\"Fedora Linux 40 (Workstation Edition)\"", "6.8",
         "Fedora Linux 40 (Workstation Edition) (Version 6.8, Build 0, 64-bit Edition)"},
        {"ID=arch\n", "6.9.1-arch1-1", "Linux (Version 6.9, Build 1, 64-bit Edition)"},
        {"PRETTY_NAME=\"Sid \xC5\xBE\"\n", "6.1.0", "Sid \x9E (Version 6.1, Build 0, 64-bit Edition)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TformInfo::describeSystem(c.osRelease, c.kernel), c.line) << c.kernel;
}

TEST_F(InfoWindow, ToolsStartWithAnArgumentVectorAndSayWhenTheyCannot)
{
    TempFolder folder;
    const std::string record = folder.file("args");
    // Each argument is written with a bar after it, which makes the borders between arguments
    // visible. Because >> appends, later starts add to the same record.
    folder.write("control.exe", "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + record + "'\n");
    std::filesystem::permissions(folder.file("control.exe"), std::filesystem::perms::owner_all);
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (folder.path() + ":" + savedPath).c_str(), 1);

    // The tool runs in its own process, so the record is polled until it equals the wanted text or
    // ten seconds pass. Whatever stands there is then returned, so a failed comparison shows the
    // real arguments.
    const auto recorded = [&](const std::string& args) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(folder.exists("args") && folder.read("args") == args) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return folder.exists("args") ? folder.read("args") : std::string();
    };
    // 42 is the result for a program that was started. The single text is split at its blank,
    // which gives the script two arguments.
    EXPECT_EQ(TformInfo::shellExecute("control.exe", "/name Microsoft.DeviceManager"), 42);
    EXPECT_EQ(recorded("/name|Microsoft.DeviceManager|"), "/name|Microsoft.DeviceManager|");
    form.buttonInfo->click();  // not installed
    // Unlike control.exe this file gets no execute permission, so the second click finds it but
    // cannot start it and brings the other message.
    folder.write("msinfo32.exe", "not a program");  // present but not to be run
    form.buttonInfo->click();
    form.buttonLoad->click();
    // PATH goes back before the hardware click, so the folder is no longer searched. The two boxes
    // and the record checked below show that this click neither spoke nor reached the script.
    setenv("PATH", savedPath.c_str(), 1);
    form.buttonHardware->click();  // missing: nothing said

    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[0].text, "Program msinfo32.exe nieje nainštalovaný");
    EXPECT_EQ(dialogs.boxes[1].text, "Nemáte oprávnenie na použitie daného programu");
    EXPECT_EQ(dialogs.boxes[1].flags & BoxFlags::IconMask, BoxFlags::IconError);
    // The record holds both starts in order: the two arguments of the direct call, then the one
    // from buttonLoad.
    EXPECT_EQ(recorded("/name|Microsoft.DeviceManager|admintools|"), "/name|Microsoft.DeviceManager|admintools|");
}

}  // namespace
}  // namespace windowtest

namespace windowtest {
namespace {

// Joins the model fixture with the fixed system text. The base SetUp must run first, and openModel
// has to fill held before the form is given its pointer; the form does not own the model.
struct InfoWithModel : ModelWindowTest, InfoWindowBase {
    void SetUp() override {
        ModelWindowTest::SetUp();
        openModel();
        form.setModel(held.get());
    }
    /// The lines of one showing (closed again afterwards).
    Lines showing() {
        form.show();
        // The lines are copied before the window closes, since closing empties the memo.
        Lines shown = form.lines();
        form.reject();
        return shown;
    }
    /// The variables read after frame `frames`, each with its frame's place after it.
    std::map<std::string, std::size_t> readsSince(std::size_t frames) {
        // Places count from the given frame: with 40 frames before, a read in frame 43 has place
        // 3. emplace keeps the first place when a variable is read more than once.
        std::map<std::string, std::size_t> places;
        for (const fmsim::Frame& frame : sim->frames())
            if (frame.index > frames && frame.command == modeltest::kVariable)
                places.emplace(frame.field(0), frame.index - frames);
        return places;
    }
    TformInfo form;
};

TEST_F(InfoWithModel, TheMemoListsVersionsSettingsInputAndFiles)
{
    config().listenerType = 0;
    std::size_t checkedAt = 0;
    // The hook notes how many frames had been sent when it ran. Equality with the count taken
    // before the showing proves that nothing was read ahead of the check.
    form.checkCombination = [&] { checkedAt = sim->frameCount(); };
    const std::size_t before = sim->frameCount();
    const Lines shown = showing();
    EXPECT_EQ(checkedAt, before);  // the pair check comes first
    // Versions and paths that vary come from the model and the configuration, the rest is written
    // out. Comparing the whole list also fixes the order and the blank lines between blocks.
    Lines expected = {kSystem, "", ZR_MAKER_NAME, "EKASA_QR  ver. 1.3.0", "",
                      "[ Certifikované a podporované kombinácie PPEKK a CHDU ]",
                      "PPEKK: 1.14  - CHDUK7 2.0",
                      "PPEKK: 1.15  - CHDUK7 2.0, CHDUK7 2.1",
                      "PPEKK: 1.16  - CHDUK7 2.0, CHDUK7 2.1, CHDUK7 2.2",
                      "PPEKK: 1.18  - CHDUK7 2.2",
                      "PPEKK: 1.19  - CHDUK7 2.2",
                      "PPEKK: 1.21  - CHDUK7 2.3, CHDUK7 1.3",
                      "PPEKK: 1.22  - CHDUK7 2.3, CHDUK7 1.3",
                      "PPEKK: 1.23  - CHDUKZM7 2.4",
                      "",
                      "[ Aktuálne verzie PPEKK, CHDU, DLL ]",
                      "CERTIF: fmsim",
                      "PPEKK: 121",
                      "CHDU: " + held->getChduVersion(),
                      "DLL: " + held->getLibraryVersion(),
                      "",
                      "[ Nastavenia načítané z QORV PPEKK ]",
                      "Platnosť certifikátu: 31-12-2030",
                      "DPH: 20,10,0,0,0 ",
                      "",
                      "[ Premenné aplikácie ZR7700S ]",
                      "Komunikácia Aplikácia <----> ZR7700S",
                      "Súbor <-----> Timer",
                      "Komunikácia   ZR7700S <-----> LX6200",
                      "",
                      "",
                      "[ Umiestnenie súborov ]",
                      "Adresár aplikácie: " + getAppFolder(),
                      "Vstupný súbor: " + config().paths.inputPath,
                      "Info adresár: " + config().paths.infoPath,
                      "Ladiaci súbor: " + config().paths.debugPath,
                      "Chybový súbor: " + config().paths.errPath};
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(showing(), expected);  // nothing carries over
}

TEST_F(InfoWithModel, TheInputModeFollowsTheListenerSettings)
{
    const struct {
        int type;
        bool useMsg;
        const char* text;
    } cases[] = {
        {0, false, "Súbor <-----> Timer"},
        {0, true, "Súbor <-----> WindowsMessages"},
        {1, false, "TCP Server: 0.0.0.0 : 12000"},
        {2, false, ""},
    };
    // The configuration is changed after the model was attached, so the text must be worked out at
    // each call. useMsg is varied only for type 0, where it picks between the two file texts.
    for (const auto& c : cases) {
        config().listenerType = c.type;
        config().useMsg = c.useMsg;
        config().tcpListener.address = "0.0.0.0";
        config().tcpListener.port = 12000;
        EXPECT_EQ(form.inputModeText(), c.text) << c.type;
    }
}

// A first, undisturbed showing records at which place each variable is read. A later refusal is
// aimed by adding that place to the current frame count: with 60 frames sent and a place of 3,
// frame 63 is refused. This works as long as each showing sends the same frames up to the refused
// one.
TEST_F(InfoWithModel, ReadFailuresCutTheirBlockAndOtherErrorsAreShown)
{
    const std::size_t before = sim->frameCount();
    showing();
    const std::map<std::string, std::size_t> reads = readsSince(before);
    const auto position = [&](const std::string& code) {
        EXPECT_EQ(reads.count(code), 1u) << code;
        return reads.count(code) ? reads.at(code) : 0;
    };
    // Gives "(none)" both when the line is missing and when it is the last, so the iterator is
    // never read past the end.
    const auto lineAfter = [](const Lines& lines, const std::string& line) {
        const auto at = std::find(lines.begin(), lines.end(), line);
        return at == lines.end() || at + 1 == lines.end() ? std::string("(none)") : *(at + 1);
    };

    // The software name: the versions block ends with the error's text.
    sim->refuseAtFrame(sim->frameCount() + position("F71"), fmsim::kErrValue);
    Lines shown = showing();
    const std::string failed = lineAfter(shown, "[ Aktuálne verzie PPEKK, CHDU, DLL ]");
    // rfind with start 0 can match only at the beginning, so this tests for a prefix.
    EXPECT_EQ(failed.rfind("Version read failed: ", 0), 0u) << failed;
    EXPECT_EQ(lineAfter(shown, failed), "");
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [](const std::string& l) { return l.rfind("DLL: ", 0) == 0; }), 0);

    // The certificate: its own line, then the VAT line.
    sim->refuseAtFrame(sim->frameCount() + position("B31"), fmsim::kErrValue);
    shown = showing();
    EXPECT_EQ(lineAfter(shown, "[ Nastavenia načítané z QORV PPEKK ]"), "Platnosť certifikátu sa nepodarilo vyčítať");
    EXPECT_EQ(lineAfter(shown, "Platnosť certifikátu sa nepodarilo vyčítať"), "DPH: 20,10,0,0,0 ");

    // A date of seven characters gives no line; an empty storage version reads "Nenájdené".
    sim->setVariable("B31", "0;3112203");
    sim->setVariable("B11", "0;E;;0;0;0;1000000;999000;0;0;0;0");
    shown = showing();
    EXPECT_EQ(lineAfter(shown, "[ Nastavenia načítané z QORV PPEKK ]"), "DPH: 20,10,0,0,0 ");
    EXPECT_NE(std::find(shown.begin(), shown.end(), "CHDU: Nenájdené"), shown.end());

    // A failed VAT read is not the window's: the box says it and the lines so far stay.
    sim->refuseAtFrame(sim->frameCount() + position("121"), fmsim::kErrValue);
    shown = showing();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    // The short date is still set and gives no certificate line, so the heading is the last line
    // before the failed VAT read.
    EXPECT_EQ(shown.back(), "[ Nastavenia načítané z QORV PPEKK ]");
}

}  // namespace
}  // namespace windowtest
