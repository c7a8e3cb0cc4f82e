// The language files the program ships, Qt's own translation, and the windows' language
// observers, on the offscreen platform.

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/TformMain.h"
#include "common/FmException.h"
#include "common/Lang.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/RecordingTray.h"
#include "tests/support/ScriptedDialogs.h"
#include "ui/config/TformConfig.h"
#include "ui/widgets/ErrorUi.h"
#include "ui/widgets/QtText.h"
#include "ui/widgets/QtTranslation.h"

namespace {

namespace fs = std::filesystem;

// The shipped files and the sources are read from the source tree, not from the test's program
// folder, so a test that writes its own language files does not change what shipped() returns.
const fs::path kSource = ZR_SOURCE_DIR;

// Binary mode keeps the bytes and the "\r\n" line ends as they are in the file. A file that cannot
// be opened gives an empty string, not an error.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

using Sections = std::map<std::string, std::map<std::string, std::string>>;

/// A shipped language file by section and key, as the INI reader splits its lines.
Sections shipped(const std::string& name) {
    // A missing file ends as an empty map. Callers therefore check for a section with count()
    // first, or use at(), whose exception fails the test.
    Sections sections;
    std::istringstream in(readFile(kSource / "app/lang" / name));
    std::string line;
    std::string section;
    while (std::getline(in, line)) {
        // getline takes away the '\n' only. Without this step each value of a "\r\n" file would
        // end in '\r' and match none of the expected texts.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // For "[ERR]" the bracket is found at 4, so three characters from position 1 give "ERR".
        // Other lines are split at their first '=', so a value may hold one itself; of a key that
        // appears twice in a section, emplace keeps the first value.
        if (line.starts_with('['))
            section = line.substr(1, line.find(']') - 1);
        else if (const auto eq = line.find('='); eq != std::string::npos)
            sections[section].emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    return sections;
}

/// Every key our sources pass to Lang::translate, or put into a Lang::Text, as a literal.
std::set<std::string> literalKeys() {
    std::set<std::string> keys;
    for (const char* folder : {"platform", "common", "config", "ekasa", "intake", "adapter", "db", "model", "reports",
                               "app", "ui"}) {
        // The iterator throws when a folder does not exist, so a renamed source folder fails the
        // test instead of silently dropping its keys from the check.
        for (const auto& entry : fs::recursive_directory_iterator(kSource / folder)) {
            const auto extension = entry.path().extension();
            if (extension != ".cpp" && extension != ".h")
                continue;
            const std::string text = readFile(entry.path());
            for (const std::string call : {"Lang::translate(", "Lang::Text{"}) {
                for (auto at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
                    // The key may stand on the line after the call, so line breaks are skipped as
                    // well as blanks. For Lang::translate("held", ...) the text between the two
                    // quotes, held, is taken; a call whose first argument is not a literal is
                    // passed over.
                    const auto open = text.find_first_not_of(" \t\r\n", at + call.size());
                    if (open != std::string::npos && text[open] == '"')
                        keys.insert(text.substr(open + 1, text.find('"', open + 1) - open - 1));
                }
            }
        }
    }
    return keys;
}

/// Every key a window looks up: the dialog's four caption lists, the main window's captions and
/// program items, and the literal keys.
std::vector<std::string> windowKeys() {
    // The lists may name a key twice. That is harmless here, because the keys are only looked up
    // one after another.
    std::vector<std::string> keys;
    const TformConfig::CaptionKeys& dialog = TformConfig::captionKeys();
    for (const auto* list : {&dialog.labels, &dialog.labelledEdits, &dialog.speedButtons, &dialog.buttons})
        keys.insert(keys.end(), list->begin(), list->end());
    for (const TformMain::Caption& caption : TformMain::captions())
        keys.push_back(caption.key);
    // These keys are put together from a number, externPrg0 to externPrg2, so the search for
    // literals cannot find them and they are added by hand.
    for (int tag = 0; tag < 3; ++tag)
        keys.push_back("externPrg" + std::to_string(tag));
    const std::set<std::string> literal = literalKeys();
    keys.insert(keys.end(), literal.begin(), literal.end());
    return keys;
}

/// A test of the process-wide translation; at its end the program's start state is back ("SK"
/// without texts), so no test after it sees its texts.
class LanguageTest : public ::testing::Test {
protected:
    // The destructor's body runs before the members are destroyed, so the program folder still
    // exists here. The empty SK.lang has to be written before the switch, because setLanguage
    // would otherwise load the texts a test copied there.
    ~LanguageTest() override {
        folder.write("SK.lang", "");
        Lang::setLanguage("SK");
    }

    /// Puts the shipped files into the program folder and switches to `code`.
    void useShipped(const std::string& code) {
        // Tests call this more than once, and copy_file reports an existing target as an error
        // unless overwriting is asked for. Both files are copied each time, so a test can later
        // switch to the other language without copying again.
        for (const char* name : {"SK.lang", "EN.lang"})
            fs::copy_file(kSource / "app/lang" / name, folder.file(name), fs::copy_options::overwrite_existing);
        Lang::setLanguage(code);
        // A failed ASSERT leaves just this function, not the test that called it; the test goes on
        // with whatever language is set.
        ASSERT_EQ(Lang::currentLanguage(), code);
    }

    // The order of these members matters: scope refers to dialogs, so it is built after it and
    // destroyed before it.
    ProgramFolder folder;
    ScriptedDialogs dialogs;
    DialogsScope scope{dialogs};
};

TEST_F(LanguageTest, EveryKeyAWindowLooksUpIsInBothFiles)
{
    const std::vector<std::string> keys = windowKeys();
    const std::set<std::string> literal = literalKeys();
    // A guard for the search itself: if literalKeys() found nothing, the loop below would still
    // pass with the window lists alone. These keys show that it finds literals.
    for (const char* known : {"loadingConfig", "chbLocalHost", "labelQorvReadTout", "appRunsInTray", "stillSaving",
                              "holdDamagedRecord", "salesFolderMode", "infoFileAtStart"})
        EXPECT_TRUE(literal.count(known)) << known;
    for (const char* name : {"SK.lang", "EN.lang"}) {
        const Sections file = shipped(name);
        ASSERT_TRUE(file.count("TRANSLATION")) << name;
        for (const std::string& key : keys) {
            // An entry with nothing after the '=' counts as missing too, since it would leave a
            // control without a caption.
            const auto found = file.at("TRANSLATION").find(key);
            EXPECT_TRUE(found != file.at("TRANSLATION").end() && !found->second.empty()) << name << ": " << key;
        }
    }
}

TEST_F(LanguageTest, TheFilesAreWindows1250InCorrectSlovakAndEnglish)
{
    const struct {
        const char* key;
        const char* slovak;
        const char* english;
    } cases[] = {
        {"trayConfig", "Konfigurácia", "Configuration"},
        {"labelUsers", "Užívatelia", "Users"},
        {"btnUser", "Užívatelia", "Users"},
        {"labelDelInfo", "Zmaž info", "Delete info"},
        {"labelReleaseInput", "Uvoľni", "Release"},
        {"trayLastCopy", "Kópia posledného dokladu", "Copy Last Receipt"},
        {"labelHeader", "Doplňujúca hlavička", "Additional header"},
        {"labelMailTimeout", "Časový limit (ms):", "Timeout (ms):"},
        {"labelLogin", "Prihlásenie", "Log in"},
        {"buttonLogin", "Prihlásiť", "Log in"},
        {"btnSaveConfig", "Ulož nastavenie", "Save configuration"},
        {"editCertPass", "Heslo k certifikátu:", "Certificate password:"},
        {"mainLabelDate", "Dátum", "Date:"},
        {"appRunsInTray", "Aplikácia beží na pozadí", "App runs in background"},
        // the boxes of a failed bill or start, by key
        {"infoFileNotAccessible", "Stavový súbor '%1' nie je prístupný: program doň nemôže zapísať.",
         "Info file: '%1' is not accessible"},
        {"infoPathRefused",
         "Odkaz '%1' na tejto ceste patrí používateľovi %2, nie používateľovi programu ani rootovi, a program ním "
         "neprejde. Nahraďte odkaz samotným priečinkom alebo odkazom používateľa programu.",
         "The link '%1' on its way belongs to the user %2, not to the program's user or root, and is not followed. "
         "Replace the link by the folder itself or by a link of the program's user."},
        {"debugFileNotAccessible", "Ladiaci súbor '%1' nie je prístupný.", "Debug file: '%1' is not accessible"},
        {"receiptRecordNotWritten", "Záznam rozpracovaného dokladu '%1' nemožno zapísať.",
         "The record of the receipt under way '%1' cannot be written."},
        {"inputPathRefused",
         "Z priečinka '%1' sa neprevezme žiadna tlač: odkaz '%2' na tejto ceste patrí používateľovi %3, nie "
         "používateľovi programu ani rootovi, a program ním neprejde. Nahraďte odkaz samotným priečinkom alebo "
         "odkazom používateľa programu; preberanie pokračuje, keď na ceste nebude odkaz iného používateľa.",
         "No bill is taken from the folder '%1': the link '%2' on its way belongs to the user %3, not to the "
         "program's user or root, and is not followed. Replace the link by the folder itself or by a link of the "
         "program's user; intake goes on once the path holds no other user's link."},
        {"configurationNotSaved",
         "Konfigurácia, ktorej ukladanie sa začalo %1, sa neuložila: program sa ukončil, kým uloženie čakalo na "
         "dokončenie tlače. Otvorte konfiguráciu, nastavte ju znova a uložte.",
         "The configuration whose save began at %1 was not saved: the program was closed while the save waited for "
         "the bill in hand. Open the configuration, set it again and save it."},
        {"portTaken", "Port %1 je obsadený inou aplikáciou", "Port %1 is in use by another application"},
        {"inputElsewhere",
         "Vstupný súbor '%1' nie je v priečinku, kam teraz vedie jeho cesta, a tento priečinok nie je ten, z ktorého "
         "sa súbor prečítal (zdieľaný priečinok alebo kľúč ešte nie je pripojený, cez priečinok je pripojený iný "
         "alebo je na jeho mieste iný, alebo tam priečinok nie je): jeho tlač je zaregistrovaná a nesmie sa poslať "
         "znova. Súbor sa odstráni, keď bude jeho vlastný priečinok opäť dostupný.",
         "Input file: '%1' is not in the folder its path leads to now, and that folder is not the one the file was "
         "read from (a share or stick not mounted yet, another folder mounted over it or put in its place, or no "
         "folder): its bill is registered and must not be sent again. The file is removed once its own folder is "
         "back."},
        {"switchOnOffscreen",
         "Bez displeja ponuka nie je: ukončite program (Ctrl-C alebo SIGTERM) a spustite ho znova s voľbou "
         "--end-hold (ZR7700S --end-hold); toto spustenie zapne preberanie tlače tak ako položka ponuky a "
         "pozastavenie, na ktoré narazí, ukončí tak ako jej druhé použitie.",
         "Without a display there is no menu: end the program (Ctrl-C or SIGTERM) and start it again with the option "
         "--end-hold (ZR7700S --end-hold); that start switches intake on as the menu item does, and ends a hold it "
         "meets as a second use of the menu item does."},
        {"receiptCancelled",
         "Doklad sa zrušil, nič sa nezaregistrovalo; tlač možno poslať znova. Požiadavka %1 skončila s kódom %2",
         "Receipt cancelled, nothing registered; the bill can be sent again. Request %1 ended with code %2"},
        {"keptForBill", "Práve sa spracúva tlač: táto operácia sa vykoná, keď sa tlač skončí.",
         "A bill is under way: this operation runs once the bill has ended."},
        {"refusedForBill",
         "Práve sa spracúva tlač alebo doklad predchádzajúcej tlače ešte nie je vybavený: doklad sa odtiaľto "
         "medzitým nezruší ani neopraví a do fiškálneho modulu sa nič neposlalo.",
         "A bill is under way, or the receipt of an earlier bill is not settled yet: the receipt is not cancelled or "
         "corrected from here meanwhile, and nothing was sent to the fiscal module."},
        // amounts in a Slovak text with a decimal comma
        {"decimalSeparator", ",", "."},
        {"receiptRecordNotWrittenSale",
         "Tento predaj sa nezaregistroval (do fiškálneho modulu z neho nič neodišlo). Uvoľnite miesto na disku alebo "
         "vráťte používateľovi programu právo zapisovať do adresára programu, potom tlač pošlite znova.",
         "This sale is not registered (nothing of it went to the fiscal module). Free disk space or give the "
         "program's user back the right to write the program folder, then send the bill again."},
    };
    const Sections slovak = shipped("SK.lang");
    const Sections english = shipped("EN.lang");
    // The texts are compared byte for byte, so a file saved in another encoding than these
    // literals fails even when it looks right in an editor. A missing key makes at() throw, which
    // also fails the test.
    for (const auto& c : cases) {
        EXPECT_EQ(slovak.at("TRANSLATION").at(c.key), c.slovak) << c.key;
        EXPECT_EQ(english.at("TRANSLATION").at(c.key), c.english) << c.key;
    }
    // An input file is processed (spracuje), not started, again: in the live holds and the start's.
    for (const char* key : {"holdUnknownOutcome", "holdUnreadOutcome", "holdKeptUnknownOutcome"}) {
        const std::string& text = slovak.at("TRANSLATION").at(key);
        EXPECT_NE(text.find("sa už nespracuje"), std::string::npos) << key;
        EXPECT_EQ(text.find("nespustí"), std::string::npos) << key;
    }
}

TEST_F(LanguageTest, SlovakValuesAreTheSlovakTextsTheWindowsCarry)
{
    // The windows as built, before any language file: their own Slovak captions by key.
    RecordingTray tray;
    // Both windows must be built before a language file is loaded. After a switch their controls
    // would show the file's texts, and the test would compare the file with itself.
    TformMain mainWindow{tray};
    TformConfig dialog;
    std::map<std::string, std::string> carried;
    // Controls without a caption are left out, as there is nothing to compare. When two lists name
    // the same key, the caption met first stays.
    const auto carry = [&](const std::string& key, const QString& text) {
        if (!text.isEmpty())
            carried.emplace(key, fromQString(text));
    };
    const TformConfig::CaptionKeys& keys = TformConfig::captionKeys();
    for (const char* name : keys.labels)
        if (auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name)))
            carry(name, label->text());
    // The key is the name of the edit field, but the text belongs to the label beside it, so the
    // label is looked up through the edit.
    for (const char* name : keys.labelledEdits)
        if (QLabel* label = dialog.editLabel(dialog.findChild<QLineEdit*>(QString::fromLatin1(name))))
            carry(name, label->text());
    for (const auto* list : {&keys.speedButtons, &keys.buttons})
        for (const char* name : *list)
            if (auto* button = dialog.findChild<QAbstractButton*>(QString::fromLatin1(name)))
                carry(name, button->text());
    // A caption has two names: name finds the control, key finds the text in the language file.
    // The control may be a tray menu action, a label or a button, so the three are tried in turn;
    // a name that fits none of them adds nothing.
    for (const TformMain::Caption& caption : TformMain::captions()) {
        const QString name = QString::fromLatin1(caption.name);
        if (auto* action = mainWindow.popupMenuTray->findChild<QAction*>(name))
            carry(caption.key, action->text());
        else if (auto* label = mainWindow.findChild<QLabel*>(name))
            carry(caption.key, label->text());
        else if (auto* button = mainWindow.findChild<QAbstractButton*>(name))
            carry(caption.key, button->text());
    }
    // Captions the windows carry in English or as a short name, not as a Slovak text.
    for (const char* key : {"btnExpert", "labelExpert", "btnTcpServer", "btnTestDrawer", "externPrg", "labelCalcSum",
                            "labelDelInput", "labelMsg", "labelOfflineMsg", "labelOpenDrw", "labelListenerTimeout",
                            "labelMailTimeout", "mainMenu", "trayInfo"})
        EXPECT_EQ(carried.erase(key), 1u) << key;
    // A file's line holds no line break: the welcome's two lines are one.
    std::string& welcome = carried.at("welcomeSign");
    // The blank and the line break become one blank, the form in which the file can hold the sign.
    // If the pair were not there, replace would throw and fail the test.
    welcome.replace(welcome.find(" \n"), 2, " ");
    // If the lookups by name stopped finding controls, few captions would be left and the
    // comparison below would pass with hardly anything checked. The lower bound prevents that.
    ASSERT_GT(carried.size(), 50u);
    EXPECT_EQ(carried.at("labelWrongPass"), "Nesprávne heslo");
    // The map is kept in a variable because slovak refers into it. Taking the section straight
    // from the call's result would leave a reference to a destroyed object.
    const Sections file = shipped("SK.lang");
    const auto& slovak = file.at("TRANSLATION");
    for (const auto& [key, text] : carried) {
        const auto found = slovak.find(key);
        ASSERT_NE(found, slovak.end()) << key;
        EXPECT_EQ(found->second, text) << key;
    }
}

TEST_F(LanguageTest, EnglishHoldsNoSlovakTextAndNoKeyReadsTheSameInBoth)
{
    // Names, and the few words Slovak writes as English does.
    const std::set<std::string> shared = {"E-Kasa", "eLX5200", "SKUBA", "TEST", "Localhost",
                                          "E-mail", "Import/Export", "PRG1", "PRG2", "PRG3"};
    // Reduces a section to its keys, so that EXPECT_EQ compares which entries exist without their
    // texts, and prints both sets when they differ.
    const auto keys = [](const std::map<std::string, std::string>& texts) {
        std::set<std::string> found;
        for (const auto& [key, text] : texts)
            found.insert(key);
        return found;
    };
    const Sections slovak = shipped("SK.lang");
    const Sections english = shipped("EN.lang");
    for (const char* section : {"TRANSLATION", "ERR"}) {
        ASSERT_TRUE(slovak.count(section) && english.count(section)) << section;
        const auto& sk = slovak.at(section);
        const auto& en = english.at(section);
        EXPECT_EQ(keys(sk), keys(en)) << section;
        for (const auto& [key, text] : en) {
            // Letters with a Slovak accent have the top bit set, in Windows-1250 as in UTF-8.
            // Masking the bit works whether char is signed or not.
            const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
            EXPECT_TRUE(ascii) << section << "/" << key << ": " << text;
            // A key that the Slovak file lacks has already been reported by the comparison of the
            // key sets, so it is skipped here instead of failing twice.
            if (const auto found = sk.find(key); found != sk.end()) {
                // Equal texts usually mean an entry that was not translated. The exceptions are
                // listed by text, not by key, so "E-mail" may be the same under several keys.
                EXPECT_TRUE(found->second != text || shared.count(text)) << section << "/" << key << ": " << text;
            }
        }
    }
}

TEST_F(LanguageTest, BothFilesPutInTheSameValuesAsTheProgramsOwnTexts)
{
    // The values ("%1" to "%9") a text puts in.
    const auto values = [](const std::string& text) {
        // A set, because the order and the number of uses may differ between languages: "%2 of %1"
        // and "%1, %2, %1" both give 1 and 2. A '%' without a digit from 1 to 9 behind it is
        // ordinary text.
        std::set<char> found;
        for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1))
            if (at + 1 < text.size() && text[at + 1] >= '1' && text[at + 1] <= '9')
                found.insert(text[at + 1]);
        return found;
    };
    const Sections slovak = shipped("SK.lang");
    const Sections english = shipped("EN.lang");
    std::size_t withValues = 0;
    for (const auto& [key, text] : english.at("TRANSLATION")) {
        EXPECT_EQ(values(slovak.at("TRANSLATION").at(key)), values(text)) << key;
        // The comparison gives 0 or 1, so this counts the texts that put in at least one value.
        // The minimum below keeps the test from passing on texts without any.
        withValues += !values(text).empty();
    }
    EXPECT_GE(withValues, 5u);

    // A box of the program in either language: its values put in, also one that holds a '%'.
    const Lang::Text held{"holdUnstoredSale", "built-in %1 '%2'", {"17", "/a%1b/receipt_in_progress.txt"}};
    // The second value holds "%1" itself. It has to stay as it is: a second pass over the finished
    // text would turn the path into "/a17b/...".
    EXPECT_EQ(Lang::builtIn(held), "built-in 17 '/a%1b/receipt_in_progress.txt'");
    const struct {
        const char* code;
        const char* start;
    } languages[] = {
        {"SK", "Zaregistrovaný doklad 17 sa nezapísal do databázy predajov: jeho záznam "
               "'/a%1b/receipt_in_progress.txt' zostáva"},
        {"EN", "The registered receipt 17 is not written into the sales database: its record "
               "'/a%1b/receipt_in_progress.txt' stays"},
    };
    for (const auto& language : languages) {
        useShipped(language.code);
        // rfind with position 0 can match at the start only, so the result 0 means that the text
        // begins with the expected words; what follows them is left open.
        EXPECT_EQ(Lang::translate(held).rfind(language.start, 0), 0u) << Lang::translate(held);
    }

    // An amount: a decimal comma in Slovak, a point in English and in the built-in text.
    const Lang::Text notRegistered{"startBillNotRegistered", "built-in %1", {"4.85"}, {1}};
    EXPECT_EQ(Lang::builtIn(notRegistered), "built-in 4.85");
    for (const auto& [code, amount] : {std::pair{"SK", "(suma 4,85)"}, std::pair{"EN", "(amount 4.85)"}}) {
        useShipped(code);
        EXPECT_NE(Lang::translate(notRegistered).find(amount), std::string::npos) << Lang::translate(notRegistered);
    }
}

TEST_F(LanguageTest, TheMailTimeoutCaptionNamesMilliseconds)
{
    TformConfig dialog;
    const auto caption = [&] {
        // The caption is the label of the form row that holds the edit field, so it is found
        // through the layout. It is read anew on each call, because the switches below change it
        // while the dialog exists.
        auto* form = qobject_cast<QFormLayout*>(dialog.gbEmail->layout());
        return fromQString(static_cast<QLabel*>(form->labelForField(dialog.editMailTime))->text());
    };
    EXPECT_EQ(caption(), "Timeout (ms):");
    useShipped("SK");
    EXPECT_EQ(caption(), "Časový limit (ms):");
    useShipped("EN");
    EXPECT_EQ(caption(), "Timeout (ms):");
}

TEST_F(LanguageTest, NoControlShowsItsNameInEitherLanguage)
{
    RecordingTray tray;
    TformMain mainWindow{tray};
    TformConfig dialog;
    for (const char* code : {"SK", "EN"}) {
        // Adds the language code to each failure message inside the loop, since the control names
        // alone would not tell which of the two runs failed.
        SCOPED_TRACE(code);
        useShipped(code);
        mainWindow.applyLanguage();
        const TformConfig::CaptionKeys& keys = dialog.captionKeys();
        for (const char* name : keys.labels) {
            if (auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name))) {
                EXPECT_NE(fromQString(label->text()), name);
            }
        }
        for (const auto* list : {&keys.speedButtons, &keys.buttons}) {
            for (const char* name : *list) {
                if (auto* button = dialog.findChild<QAbstractButton*>(QString::fromLatin1(name))) {
                    EXPECT_NE(fromQString(button->text()), name);
                }
            }
        }
        // Which label belongs to which edit is not looked up here: no label of the dialog may show
        // the name of any of these edits, wherever it stands.
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            for (const char* name : keys.labelledEdits)
                EXPECT_NE(fromQString(label->text()), name);
    }
    // The shipped SK.lang is still in the folder from the first round, so a plain switch is
    // enough. The texts below also prove that the windows show real captions and not merely
    // something other than their names.
    Lang::setLanguage("SK");
    EXPECT_EQ(fromQString(dialog.labelLogin->text()), "Prihlásenie");
    EXPECT_EQ(fromQString(dialog.buttonLogin->text()), "Prihlásiť");
    EXPECT_EQ(fromQString(mainWindow.labelRec->text()), "Doklad");
    // The object name has to be spelled as the menu has it; findChild compares the whole name.
    const auto* configuration = mainWindow.popupMenuTray->findChild<QAction*>(QStringLiteral("Konfigurcia1"));
    EXPECT_EQ(fromQString(configuration->text()), "Konfigurácia");
}

TEST_F(LanguageTest, ErrorEntriesOnlyForCodesWithAFixedText)
{
    // A code whose message names a path, a request or another error's details keeps its message.
    const char* const kept[] = {"-999",  "-1100", "-1102", "-1103", "-1104", "-1105", "-1109", "-1110",
                                "-1116", "-1117", "-1123", "-507",  "-508",  "-124",  "-1003", "-553",
                                "-1005", "-1228", "-126",  "-1"};
    for (const char* name : {"SK.lang", "EN.lang"}) {
        const Sections file = shipped(name);
        for (const char* section : {"ERR_QORV", "ERR_QORV_FD", "ERR_QORV_EKS"})
            EXPECT_FALSE(file.count(section)) << name << ": " << section;
        ASSERT_TRUE(file.count("ERR")) << name;
        for (const char* code : kept)
            EXPECT_FALSE(file.at("ERR").count(code)) << name << ": " << code;
    }
    const auto codes = [](const std::string& name) {
        const Sections file = shipped(name);
        std::set<std::string> found;
        for (const auto& [code, text] : file.at("ERR"))
            found.insert(code);
        return found;
    };
    EXPECT_EQ(codes("SK.lang"), codes("EN.lang"));

    useShipped("SK");
    // A code with an entry gives its text and one without gives an empty string, by which a caller
    // can tell that the error's own message is to be shown.
    EXPECT_EQ(Lang::translateError(-1101, "ERR"), "Aplikácia je už spustená");
    EXPECT_EQ(Lang::translateError(-999, "ERR"), "");
}

TEST_F(LanguageTest, TheBoxOfABillWhoseModuleCheckFailedSaysToSendItAgain)
{
    // Nothing of the bill went out: the box says so and what to do, as the error log keeps its code.
    const FmException failed(-1008, "Chdu connection test failed at paragon start");
    // Builds the text anew on each call, so the same error can be shown in both languages.
    const auto box = [&] { return ErrorUi::errorText(std::make_exception_ptr(failed)); };
    const struct {
        const char* code;
        const char* sendAgain;
    } languages[] = {
        {"SK", "tlač sa nezaregistrovala (do fiškálneho modulu z nej nič neodišlo). Keď modul opäť odpovie, tlač "
               "pošlite znova."},
        {"EN", "the bill is not registered (nothing of it went to the fiscal module). Send the bill again once the "
               "module answers."},
    };
    for (const auto& language : languages) {
        useShipped(language.code);
        // Only the end of the text is fixed, the part that tells the user what to do; the words
        // before it may change without breaking this test.
        EXPECT_TRUE(box().ends_with(language.sendAgain)) << box();
    }
}

TEST_F(LanguageTest, SlovakAlsoTranslatesQtsOwnButtons)
{
    auto qtTranslation = std::make_shared<QtTranslation>();
    Lang::addObserver(qtTranslation);
    // The box is created after each switch, because the standard buttons get their captions when
    // they are made. The '&' that marks a shortcut key is removed before comparing.
    const auto buttons = [] {
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        return std::vector<std::string>{fromQString(box.button(QMessageBox::Yes)->text().remove(u'&')),
                                        fromQString(box.button(QMessageBox::No)->text().remove(u'&'))};
    };
    useShipped("SK");
    EXPECT_EQ(buttons(), (std::vector<std::string>{"Áno", "Nie"}));
    useShipped("EN");
    EXPECT_EQ(buttons(), (std::vector<std::string>{"Yes", "No"}));
    // The fixture switches the language once more when the test ends; the observer is taken out
    // first, so that this switch and those of later tests no longer reach it.
    Lang::removeObserver(qtTranslation);
}

TEST_F(LanguageTest, AClosedDialogIsNotToldOfTheNextLanguage)
{
    folder.write("XX.lang", "[TRANSLATION]\r\nlabelLogin=Log in\r\n");
    { TformConfig gone; }
    // A second dialog stays open beside the destroyed one. Its caption shows that the switch still
    // reaches living windows, so the test cannot pass just because nobody was told.
    TformConfig dialog;
    Lang::setLanguage("XX");  // reached the destroyed window while its observer stayed registered
    EXPECT_EQ(fromQString(dialog.labelLogin->text()), "Log in");
}

TEST_F(LanguageTest, TheInfoPanelWritesAmountsWithTheLanguagesDecimalSeparator)
{
    RecordingTray tray;
    TformMain form{tray};
    useShipped("SK");
    EXPECT_EQ(fromQString(form.editObrat1->text()), "");  // no snapshot yet: nothing to show
    tolmar::pn8100::be::FullInfo info;
    info.grossRate1 = 12.5;
    info.vatAmount1 = 2.08;
    // A whole negative number shows that the sign is kept and two decimals are filled in: -3
    // becomes "-3,00". The field expected as "0,00" shows an amount this snapshot never sets.
    info.voAmount = -3;
    info.receiptNumber = "00000000042";
    info.dateText = "16.12.2026";
    form.infoCallback(info);
    // Reads the fields as they are at the moment of the call, in the order of the expected lists.
    // No event loop runs in between, so the panel must be up to date when infoCallback or the
    // switch returns.
    const auto shown = [&] {
        std::vector<std::string> texts;
        for (QLineEdit* field : {form.editObrat1, form.editDph1, form.editVo, form.editOsl, form.editDoklNum,
                                 form.Edit_datum})
            texts.push_back(fromQString(field->text()));
        return texts;
    };
    // The receipt's number and the date are the snapshot's texts, whatever the language.
    const std::vector<std::string> slovak = {"12,50", "2,08", "-3,00", "0,00", "00000000042", "16.12.2026"};
    const std::vector<std::string> english = {"12.50", "2.08", "-3.00", "0.00", "00000000042", "16.12.2026"};
    EXPECT_EQ(shown(), slovak);
    // A change of language shows the same snapshot anew.
    useShipped("EN");
    // The callback is not called again, so the form has to keep the snapshot's numbers and format
    // them anew. Changing the shown text instead would depend on the separator of the previous
    // language.
    EXPECT_EQ(shown(), english);
    useShipped("SK");
    EXPECT_EQ(shown(), slovak);
}

TEST_F(LanguageTest, TheInfoPanelAndTheWelcomeFollowTheLanguage)
{
    RecordingTray tray;
    TformMain form{tray};
    const struct {
        QLabel* label;
        const char* key;
        const char* fallback;
        const char* translated;
    } cases[] = {
        {form.labelWelcome, "welcomeSign", "ZR 7700 WELCOME", "ZR 7700S VITAJTE"},
        {form.labelRec, "mainLabelRec", "Receipt:", "Doklad"},
        {form.labelRecId, "mainLabelRecId", "Rec. ID:", "ID doklad"},
        {form.labelDate, "mainLabelDate", "Date:", "Dátum"},
    };
    // A language file without these keys: the labels must fall back to their built-in English
    // texts instead of going blank or showing the key.
    folder.write("XX.lang", "[TRANSLATION]\r\n");
    Lang::setLanguage("XX");
    std::string file = "[TRANSLATION]\r\n";
    for (const auto& c : cases) {
        EXPECT_EQ(fromQString(c.label->text()), c.fallback) << c.key;
        file += std::string(c.key) + "=" + c.translated + "\r\n";
    }
    folder.write("XX.lang", file);
    // The code is the same as before but the file is not, so setLanguage has to read it again even
    // when the language does not change.
    Lang::setLanguage("XX");
    for (const auto& c : cases)
        EXPECT_EQ(fromQString(c.label->text()), c.translated) << c.key;
}

}  // namespace
