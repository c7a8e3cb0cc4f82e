/*
 * Checks how Lang finds language files, switches between them, looks up texts and tells its
 * observers. GoogleTest builds a fresh fixture for each test, so each starts with its own
 * ProgramFolder; the tests write .lang files there, call setLanguage and read the outcome through
 * translate and translateError. Lang is used through static functions, so the chosen language and
 * the observers carry over from one test to the next. That is why the test of the untouched state
 * has to come first and why the observed windows are static.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

#include "common/Lang.h"
#include "tests/support/ProgramFolder.h"

namespace {

// Stands in for a window: counts how often its texts were applied and keeps the last title.
struct FakeWindow {
    int applied = 0;
    std::string title;
    void applyLanguage() {
        ++applied;
        // The text is looked up while the observer runs, so the title also shows whether the new
        // texts were already loaded at that moment.
        title = Lang::translate("title", "Default title");
    }
};

class LangTest : public ::testing::Test {
protected:
    ProgramFolder dir;
};

// The two error sections work together: a value that reads as a number leads on to the entry of
// that number in ERR, and other values are the message itself. The empty and the doubled key under
// TRANSLATION serve the lookup checks. Lines end in \r\n here while other files in these tests use
// a plain \n, so both endings are read.
const char* const slovak =
    "[TRANSLATION]\r\n"
    "title=Tlačiareň\r\n"
    "empty=\r\n"
    "twice=first\r\n"
    "twice=second\r\n"
    "[ERR_QORV_EKS]\r\n"
    "5=-1008\r\n"
    "6=Chyba\r\n"
    "7=-2000\r\n"
    "8=70000\r\n"
    "9=-1\r\n"
    "10=-\r\n"
    "11=99999999999\r\n"
    "12=12-3\r\n"
    "13=7\r\n"
    "14=--5\r\n"
    "15=1\r\n"
    "[ERR]\r\n"
    "-1008=Chdu nereaguje\r\n"
    "4464=Nizke bity\r\n"
    "-1=Minus jedna\r\n"
    "12=Dvanast\r\n"
    "7=7\r\n"
    "1=2\r\n"
    "2=1\r\n"
    "3=4\r\n"
    "4=Styri\r\n";

}  // namespace

// Runs first: the state before any switch.
TEST_F(LangTest, withoutLanguageFilesEverythingIsTheDefault) {
    EXPECT_EQ(Lang::currentLanguage(), "SK");
    EXPECT_TRUE(Lang::availableLanguages().empty());
    // The folder holds no language file, so SK is the starting value here and not a loaded
    // language.
    Lang::setLanguage("SK");
    EXPECT_EQ(Lang::currentLanguage(), "SK");
    EXPECT_EQ(Lang::translate("title", "Default"), "Default");
    // An unknown error code gives empty text, whereas translate hands back the default of its
    // caller.
    EXPECT_EQ(Lang::translateError(5, "ERR_QORV_EKS"), "");
}

TEST_F(LangTest, listsLanguageFilesButNotFolders) {
    dir.write("SK.lang", "");
    // Just the final .lang is cut off, so a code may contain a dot itself. CZ.lang.bak does not
    // end in .lang and stays out.
    dir.write("en.gb.lang", "");
    dir.write("notes.txt", "");
    dir.write("CZ.lang.bak", "");
    std::filesystem::create_directory(dir.file("XX.lang"));
    EXPECT_EQ(Lang::availableLanguages(), (std::vector<std::string>{"SK", "en.gb"}));
}

TEST_F(LangTest, switchesOnlyToAListedFileAndTellsObserversAfterLoading) {
    dir.write("SK.lang", slovak);
    dir.write("EN.lang", "[TRANSLATION]\ntitle=Printer\n");
    // Windows and their observers live until the program ends.
    static FakeWindow mainWindow;
    static FakeWindow configWindow;
    Lang::addObserver(std::make_shared<Lang::InitLangObserver<FakeWindow>>(&mainWindow));
    Lang::addObserver(std::make_shared<Lang::InitLangObserver<FakeWindow>>(&configWindow));
    Lang::setLanguage("SK");
    // The switch to SK has already reached both windows, so the counts start again from zero for
    // the checks below.
    mainWindow.applied = 0;
    configWindow.applied = 0;

    // A code has to match a listed one exactly: "sk" differs in case, "EN.lang" still carries the
    // ending and "../SK" is a path, not a listed code.
    for (const char* unknown : {"sk", "DE", "", "EN.lang", "../SK"}) {
        Lang::setLanguage(unknown);
        EXPECT_EQ(Lang::currentLanguage(), "SK") << unknown;
    }
    EXPECT_EQ(mainWindow.applied, 0);

    Lang::setLanguage("EN");
    EXPECT_EQ(Lang::currentLanguage(), "EN");
    EXPECT_EQ(mainWindow.applied, 1);
    EXPECT_EQ(configWindow.applied, 1);
    EXPECT_EQ(mainWindow.title, "Printer");

    Lang::setLanguage("SK");
    EXPECT_EQ(Lang::currentLanguage(), "SK");
    EXPECT_EQ(mainWindow.title, "Tlačiareň");
    // An entry that is present but empty counts as found, so the default is not used. Of a doubled
    // key the first value wins, and a key is compared untrimmed, so "title " with its trailing
    // space is not found.
    EXPECT_EQ(Lang::translate("empty", "default"), "");
    EXPECT_EQ(Lang::translate("twice", "default"), "first");
    EXPECT_EQ(Lang::translate("missing", "default"), "default");
    EXPECT_EQ(Lang::translate("title ", "default"), "default");

    dir.write("SK.lang", "[TRANSLATION]\ntitle=Znova\n");
    Lang::setLanguage("SK");  // the same code reloads and tells again
    // Counted since the reset: EN, SK and SK once more make three.
    EXPECT_EQ(mainWindow.applied, 3);
    EXPECT_EQ(configWindow.title, "Znova");
    // The rewritten file lacks this key, so loading replaces the old texts and does not merge into
    // them.
    EXPECT_EQ(Lang::translate("empty", "default"), "default");
}

TEST_F(LangTest, listedFileThatCannotBeReadChangesNothing) {
    dir.write("SK.lang", slovak);
    static FakeWindow window;
    Lang::addObserver(std::make_shared<Lang::InitLangObserver<FakeWindow>>(&window));
    Lang::setLanguage("SK");
    window.applied = 0;

    // A socket is listed like a file but cannot be opened, not even by root.
    int fd = dir.makeSocket("CZ.lang");
    ASSERT_GE(fd, 0);
    // The socket must show up in the list, or setLanguage would refuse CZ as unknown and the
    // failing read would not be tested.
    ASSERT_EQ(Lang::availableLanguages(), (std::vector<std::string>{"CZ", "SK"}));

    Lang::setLanguage("CZ");
    close(fd);
    EXPECT_EQ(Lang::currentLanguage(), "SK");
    EXPECT_EQ(Lang::translate("title", "default"), "Tlačiareň");
    EXPECT_EQ(window.applied, 0);
}

TEST_F(LangTest, translateErrorFollowsRedirectionsAndAlwaysEnds) {
    dir.write("SK.lang", slovak);
    Lang::setLanguage("SK");
    struct Case {
        int16_t code;
        const char* section;
        const char* message;
    };
    // When the redirections run in a circle, the answer is the value at the first code that comes
    // round again: 15 leads to 1, 1 to 2 and 2 back to 1, so the value stored at 1, "2", is
    // returned. Starting at 2 gives "1" in the same way.
    const Case cases[] = {
        {5, "ERR_QORV_EKS", "Chdu nereaguje"},  // redirected to -1008 in ERR
        {6, "ERR_QORV_EKS", "Chyba"},           // plain text
        {7, "ERR_QORV_EKS", ""},                // redirected to a code ERR lacks
        {8, "ERR_QORV_EKS", "Nizke bity"},      // 70000 keeps its low 16 bits: 4464
        {9, "ERR_QORV_EKS", "Minus jedna"},
        {10, "ERR_QORV_EKS", "-"},              // does not convert: comes back as text
        {11, "ERR_QORV_EKS", "99999999999"},    // outside 32 bits: as text
        {12, "ERR_QORV_EKS", "Dvanast"},        // '12-3' reads 12
        {13, "ERR_QORV_EKS", "7"},              // into the self-loop 7=7
        {14, "ERR_QORV_EKS", "--5"},
        {15, "ERR_QORV_EKS", "2"},              // into the cycle 1=2, 2=1: the value at 1
        {99, "ERR_QORV_EKS", ""},
        {5, "ERR_QORV", ""},
        {7, "ERR", "7"},
        {1, "ERR", "2"},
        {2, "ERR", "1"},
        {3, "ERR", "Styri"},
        {-1008, "ERR", "Chdu nereaguje"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Lang::translateError(c.code, c.section), c.message) << c.code << " " << c.section;
}
