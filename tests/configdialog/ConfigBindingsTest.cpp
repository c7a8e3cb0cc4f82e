// Every regular control of the configuration window: shown from its setting, saved into
// "config.ini". The expectations name the settings themselves, apart from the window's table.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <cstdio>
#include <functional>
#include <set>

#include "tests/configdialog/ConfigDialogSupport.h"

namespace configtest {
namespace {

// The kind decides how sample() makes up a value, such as CR LF text for a memo or a list of hex
// bytes for a sequence. It does not choose the widget access: shown() and change() look at the
// widget's class.
enum class Sample { text, folder, sequence, memo, number, flag };

/// A setting as the test reaches it: its text ("1"/"0" for a flag) and how to set it.
struct Setting {
    const char* control;
    Sample sample;
    std::function<std::string(const AppConfig&)> get;
    std::function<void(AppConfig&, const std::string&)> set;
};

// Builds both functions from one accessor, so reading and writing cannot drift to different
// members. The accessor sees a const AppConfig in get and a mutable one in set, and is copied into
// both closures.
template <typename Access>
Setting setting(const char* control, Sample sample, Access access)
{
    return Setting{control, sample,
                   [access](const AppConfig& c) {
                       const auto& value = access(c);
                       if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, std::string>)
                           return value;
                       else
                           return std::to_string(static_cast<long long>(value));
                   },
                   [access](AppConfig& c, const std::string& text) {
                       auto& value = access(c);
                       using T = std::remove_cvref_t<decltype(value)>;
                       // stoll() throws on a text without a number, so a member that is no string
                       // must be given digits. For a flag the cast turns 0 into false and any
                       // other number into true.
                       if constexpr (std::is_same_v<T, std::string>)
                           value = text;
                       else
                           value = static_cast<T>(std::stoll(text));
                   }};
}

// The trailing auto& keeps a reference to the member; a returned copy would leave set nothing to
// write to. A nested path such as printerSequences.init works here, which a single pointer to
// member could not express.
#define AT(member) [](auto& c) -> auto& { return c.member; }

std::vector<Setting> settings()
{
    using S = Sample;
    // A row's position feeds sample(), so moving a row changes the test values but not what is
    // proved. The test demands as many rows in the window's table, 46 here, so a new binding needs
    // a row too. Rows written as plain Setting use accessors of tcpListener or, for swUseTcp, map
    // the switch to listenerType 1 or 0.
    return {
        setting("editInitSeq", S::sequence, AT(printerSequences.init)),
        setting("editNormalFont", S::sequence, AT(printerSequences.normalFont)),
        setting("editHighFont", S::sequence, AT(printerSequences.highFont)),
        setting("editBoldFont", S::sequence, AT(printerSequences.boldFont)),
        setting("editOpenDrw", S::sequence, AT(printerSequences.drawer)),
        setting("memoCustomFooter", S::memo, AT(footer)),
        setting("memoCustomHeader", S::memo, AT(header)),
        setting("editSumaStr", S::text, AT(sumStr)),
        setting("editOutWidth", S::number, AT(outWidth)),
        setting("editSumOutWidth", S::number, AT(sumOutWidth)),
        setting("editMailHost", S::text, AT(emailHost)),
        setting("editMailPort", S::number, AT(emailPort)),
        setting("editMailTime", S::number, AT(emailTimeout)),
        setting("editMailUser", S::text, AT(emailUser)),
        setting("editMailPass", S::text, AT(emailPass)),
        setting("swAccessControl", S::flag, AT(accessControl)),
        setting("swDeleteControl", S::flag, AT(deleteControl)),
        setting("swBillCopy", S::flag, AT(billCopy)),
        setting("swCurrencies", S::flag, AT(current)),
        setting("swShowMsg", S::flag, AT(showErrors)),
        setting("swDebug", S::flag, AT(debug)),
        setting("swDeas", S::flag, AT(useDeas)),
        setting("swSkuba", S::flag, AT(useSkuba)),
        setting("swCalcSum", S::flag, AT(calcSum)),
        setting("editBillPath", S::folder, AT(paths.inputPath)),
        setting("editOutputPath", S::folder, AT(paths.outPath)),
        setting("editInfoPath", S::folder, AT(paths.infoPath)),
        setting("editPTlac", S::number, AT(timerListener.interval)),
        setting("swDel", S::flag, AT(billDelete)),
        setting("swRelease", S::flag, AT(billRelease)),
        setting("swCopy", S::flag, AT(saveToJournal)),
        setting("swRemoveInfo", S::flag, AT(deleteInfo)),
        setting("editDelay", S::number, AT(appDelay)),
        Setting{"editTcpServerPort", S::number, [](const AppConfig& c) { return std::to_string(c.tcpListener.getPort()); },
                [](AppConfig& c, const std::string& t) { c.tcpListener.setPort(std::stoi(t)); }},
        Setting{"editTcpMaxTimeout", S::number,
                [](const AppConfig& c) { return std::to_string(c.tcpListener.getDisconnectTime()); },
                [](AppConfig& c, const std::string& t) { c.tcpListener.setDisconnectTime(std::stoi(t)); }},
        Setting{"swFilterTcp", S::flag, [](const AppConfig& c) { return std::string(c.tcpListener.isFiltering() ? "1" : "0"); },
                [](AppConfig& c, const std::string& t) { c.tcpListener.setFiltering(t == "1"); }},
        Setting{"editTcpServerRead", S::number,
                [](const AppConfig& c) { return std::to_string(c.tcpListener.getReadTimeout()); },
                [](AppConfig& c, const std::string& t) { c.tcpListener.setReadTimeout(std::stoi(t)); }},
        setting("swTcpWelcome", S::flag, AT(tcpListener.welcome)),
        Setting{"swUseTcp", S::flag, [](const AppConfig& c) { return std::string(c.listenerType == 1 ? "1" : "0"); },
                [](AppConfig& c, const std::string& t) { c.listenerType = t == "1" ? 1 : 0; }},
        setting("swUseWinMsg", S::flag, AT(useMessages)),
        setting("editMsgId", S::text, AT(idMessage)),
        setting("editAppId", S::text, AT(idApp)),
        setting("swException", S::flag, AT(exception)),
        setting("editHttpResTime", S::number, AT(responseTimeout)),
        setting("editCertPass", S::text, AT(eetPassword)),
        setting("swOfflineMsgs", S::flag, AT(offlineMessage)),
    };
}

#undef AT

std::string hex2(int n)
{
    char text[3];
    std::snprintf(text, sizeof text, "%02X", n & 0xFF);
    return text;
}

/// The value of row `row` in round `round`, before (`changed` false) and after the change. Every
/// two switches differ in some round, so a swap shows.
std::string sample(const Setting& s, const TempFolder& folder, std::size_t row, int round, bool changed)
{
    // Row, round and state make the text unique: row 10 in round 0 gives "t10_0a" before and
    // "t10_0b" after the change. The test calls this again for the expected value, so the result
    // may depend on nothing but the arguments.
    const std::string id = std::to_string(row) + "_" + std::to_string(round) + (changed ? "b" : "a");
    switch (s.sample) {
        case Sample::flag:
            // Bit `round` of the row number, inverted after the change. Row 16 (binary 10000) is
            // "1" before and "0" after in round 4, and the other way round in the remaining
            // rounds.
            return (((row >> round) & 1) != 0) != changed ? "1" : "0";
        case Sample::number:
            // Row 8 in round 2 gives 1082, then 2082. The round stays below 10, so neighbouring
            // rows cannot meet, and row numbers below 100 keep the two ranges apart.
            return std::to_string((changed ? 2000 : 1000) + static_cast<int>(row) * 10 + round);
        case Sample::sequence:
            return std::string(changed ? "0x1C" : "0x1B") + ",0x" + hex2(static_cast<int>(row)) + ",0x" + hex2(round);
        case Sample::memo:
            return "m" + id + "\r\nsecond";
        case Sample::folder: {
            const std::string path = folder.file("d" + id);
            // Succeeds when the folder is there already, as on the second call for the same value.
            std::filesystem::create_directories(path);
            return path;
        }
        case Sample::text:
            break;
    }
    return "t" + id;
}

std::string shown(QWidget* control)
{
    // Anything that is neither a check box nor a plain text edit is cast to QLineEdit unchecked,
    // so a row with another widget class needs a branch here and in change().
    if (auto* sw = qobject_cast<QCheckBox*>(control))
        return sw->isChecked() ? "1" : "0";
    if (auto* memo = qobject_cast<QPlainTextEdit*>(control))
        return TformConfig::memoText(memo);
    return fromQString(static_cast<QLineEdit*>(control)->text());
}

// QLineEdit::setText() does not consult a validator, so the values arrive whole even in edits that
// limit typing.
void change(QWidget* control, const std::string& value)
{
    if (auto* sw = qobject_cast<QCheckBox*>(control))
        sw->setChecked(value == "1");
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(control))
        TformConfig::setMemoText(memo, value);
    else
        static_cast<QLineEdit*>(control)->setText(toQString(value));
}

TEST_F(ConfigDialogTest, EveryBoundControlShowsAndSavesItsOwnSetting)
{
    const std::vector<Setting> expected = settings();
    start();
    int rounds = 0;
    // The smallest number of rounds whose bits tell the rows apart: 46 rows need 6, as 32 is too
    // few and 64 enough. Two different row numbers below 64 differ in at least one of 6 bits,
    // which is what exposes two swapped switches.
    while ((std::size_t{1} << rounds) < expected.size())
        ++rounds;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (std::size_t k = 0; k < expected.size(); ++k)
            expected[k].set(config(), sample(expected[k], folder, k, round, false));
        // A window loads at its first showing and not again, so the round needs a fresh one. In
        // the first round this replaces the window made by start(), which was not shown.
        makeForm();
        form->setModel(model.get());
        showAsAdmin();
        TformConfig& f = *form;

        // The window's table holds exactly these controls.
        std::set<QWidget*> bound;
        for (const ConfigBindings::Binding& row : f.bindings)
            bound.insert(row.control);
        // Equal sizes mean that no control is bound twice. Together with the equal row count and
        // the lookup below, this makes both tables cover the same controls.
        EXPECT_EQ(bound.size(), f.bindings.size());
        ASSERT_EQ(f.bindings.size(), expected.size());
        for (std::size_t k = 0; k < expected.size(); ++k) {
            QWidget* control = f.findChild<QWidget*>(QString::fromLatin1(expected[k].control));
            ASSERT_NE(control, nullptr) << expected[k].control;
            EXPECT_TRUE(bound.count(control)) << expected[k].control;
            EXPECT_EQ(shown(control), sample(expected[k], folder, k, round, false)) << expected[k].control;
            change(control, sample(expected[k], folder, k, round, true));
        }
        ASSERT_TRUE(runUntil([&] { return !f.deviceBusy(); }));
        save();
        EXPECT_TRUE(dialogs.boxes.empty());

        // Loaded from the file into a separate object, so a value that reached the global
        // configuration but not "config.ini" fails here.
        AppConfig written;
        written.storage = std::make_shared<FileConfigStorage>(folder.file("config.ini"));
        ASSERT_TRUE(written.load());
        for (std::size_t k = 0; k < expected.size(); ++k)
            EXPECT_EQ(expected[k].get(written), sample(expected[k], folder, k, round, true)) << expected[k].control;
        form.reset();
    }
}

}  // namespace
}  // namespace configtest
