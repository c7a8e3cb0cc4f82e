// The table of the configuration window's regular controls and the walks over it.
#include "ui/config/ConfigBindings.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>

#include "ui/widgets/QtText.h"
#include "ui/config/TformConfig.h"
#include "ui/config/ConfigRules.h"

namespace ConfigBindings {

// Walks the whole table but touches just the rows of the given loader, so filling one card leaves
// the fields of the others as they stand. The kind of a row decides both the widget class it is
// cast to and the variant alternative it takes. The static_cast is unchecked, so a row with the
// wrong kind for its control is undefined behaviour, while a getter returning another alternative
// than the kind expects makes std::get throw std::bad_variant_access.
void load(const std::vector<Binding>& table, Loader loader, const AppConfig& config)
{
    for (const Binding& row : table) {
        if (row.loader != loader)
            continue;
        const Value value = row.get(config);
        switch (row.kind) {
            case Kind::text:
                static_cast<QLineEdit*>(row.control)->setText(toQString(std::get<std::string>(value)));
                break;
            case Kind::memo:
                TformConfig::setMemoText(static_cast<QPlainTextEdit*>(row.control), std::get<std::string>(value));
                break;
            case Kind::number:
                static_cast<QLineEdit*>(row.control)->setText(QString::number(std::get<long long>(value)));
                break;
            case Kind::unsignedNumber:
                // Turns the stored signed bits back into the number the user typed, the reverse of
                // the cast in convert: a stored -1 shows as 4294967295.
                static_cast<QLineEdit*>(row.control)
                    ->setText(QString::number(static_cast<uint32_t>(std::get<long long>(value))));
                break;
            case Kind::flag: {
                // Showing a stored setting is no user's click.
                const QSignalBlocker quiet(row.control);
                static_cast<QCheckBox*>(row.control)->setChecked(std::get<bool>(value));
                break;
            }
        }
    }
}

// Yields one value per row in table order, so index k of the result belongs to row k; convert and
// commit rely on that pairing. No number is parsed here: a mistyped one is staged as plain text
// and fails later, in convert.
std::vector<Value> read(const std::vector<Binding>& table)
{
    std::vector<Value> staged;
    staged.reserve(table.size());
    for (const Binding& row : table) {
        switch (row.kind) {
            case Kind::memo:
                staged.emplace_back(TformConfig::memoText(static_cast<const QPlainTextEdit*>(row.control)));
                break;
            case Kind::flag:
                staged.emplace_back(static_cast<const QCheckBox*>(row.control)->isChecked());
                break;
            // Covers text, number and unsignedNumber, which share a QLineEdit. A new kind with
            // another widget needs a case of its own, or this cast would treat it as a line edit.
            default:
                staged.emplace_back(fromQString(static_cast<const QLineEdit*>(row.control)->text()));
                break;
        }
    }
    return staged;
}

// Expects the result of read over the same table. The values go into a new vector, so when a row
// throws, the staged texts and the configuration stay as they were and the rows after it are not
// looked at.
std::vector<Value> convert(const std::vector<Binding>& table, const std::vector<Value>& staged)
{
    std::vector<Value> values;
    values.reserve(table.size());
    for (std::size_t k = 0; k < table.size(); ++k) {
        switch (table[k].kind) {
            case Kind::number:
                values.emplace_back(static_cast<long long>(ConfigRules::strToInt(std::get<std::string>(staged[k]))));
                break;
            // The step through int32_t is what folds the upper half of the unsigned range into
            // negative numbers: 3000000000 becomes -1294967296 here, and load casts it back to
            // 3000000000. Values up to 2147483647 pass unchanged.
            case Kind::unsignedNumber:
                // Kept in a signed setting as the bits of the unsigned number.
                values.emplace_back(static_cast<long long>(
                    static_cast<int32_t>(ConfigRules::strToUInt(std::get<std::string>(staged[k])))));
                break;
            // Text, memo and flag rows already hold their final alternative and are copied over,
            // which keeps the indexes in step with the table.
            default:
                values.push_back(staged[k]);
                break;
        }
    }
    return values;
}

// Takes the output of convert, not of read: a number row still holding its text would throw
// std::bad_variant_access in the setter, with the rows before it already stored. The index is not
// checked either, so values needs at least as many entries as the table.
void commit(const std::vector<Binding>& table, const std::vector<Value>& values, AppConfig& config)
{
    for (std::size_t k = 0; k < table.size(); ++k)
        table[k].set(config, values[k]);
}

}  // namespace ConfigBindings

// Rows keep raw pointers to the controls, so these must exist before this runs and outlive the
// table. The configuration is not captured; it is passed in with each get or set. Assigning the
// list replaces the former table, so a second call adds no duplicate rows.
void TformConfig::bindControls()
{
    using namespace ConfigBindings;
    // Builds rows for listener settings that are reached through a getter and setter pair, where
    // bind would need a reference to the setting itself. The member pointers are captured by
    // value, and the rows belong to the files loader.
    const auto tcp = [](QWidget* control, Kind kind, auto getter, auto setter) {
        return Binding{control, kind, Loader::files,
                       [getter](const AppConfig& c) -> Value {
                           // The getter's return type picks the branch at compile time: exactly
                           // bool stays a flag, other types widen to long long, the alternative
                           // load expects for a number row.
                           if constexpr (std::is_same_v<decltype((c.tcpListener.*getter)()), bool>)
                               return (c.tcpListener.*getter)();
                           else
                               return static_cast<long long>((c.tcpListener.*getter)());
                       },
                       [setter](AppConfig& c, const Value& value) {
                           // Here the choice is made at run time by what the value holds. A flag
                           // row brings a bool from read; a number row brings the long long of
                           // convert, narrowed to int32_t for the setter.
                           if (const bool* on = std::get_if<bool>(&value))
                               (c.tcpListener.*setter)(*on);
                           else
                               (c.tcpListener.*setter)(static_cast<int32_t>(std::get<long long>(value)));
                       }};
    };
    // Converted in this order: the first failing number is the one reported.
    bindings = {
        // receipt layout
        bind(editInitSeq, Kind::text, Loader::lx5200, [](auto& c) -> auto& { return c.printerSequences.init; }),
        bind(editNormalFont, Kind::text, Loader::lx5200, [](auto& c) -> auto& { return c.printerSequences.normalFont; }),
        bind(editHighFont, Kind::text, Loader::lx5200, [](auto& c) -> auto& { return c.printerSequences.highFont; }),
        bind(editBoldFont, Kind::text, Loader::lx5200, [](auto& c) -> auto& { return c.printerSequences.boldFont; }),
        bind(editOpenDrw, Kind::text, Loader::lx5200, [](auto& c) -> auto& { return c.printerSequences.drawer; }),
        bind(memoCustomFooter, Kind::memo, Loader::lx5200, [](auto& c) -> auto& { return c.footer; }),
        bind(memoCustomHeader, Kind::memo, Loader::lx5200, [](auto& c) -> auto& { return c.header; }),
        bind(editSumaStr, Kind::text, Loader::lx5200, [](auto& c) -> auto& { return c.sumStr; }),
        bind(editOutWidth, Kind::number, Loader::lx5200, [](auto& c) -> auto& { return c.outWidth; }),
        bind(editSumOutWidth, Kind::number, Loader::lx5200, [](auto& c) -> auto& { return c.sumOutWidth; }),
        // e-mail
        bind(editMailHost, Kind::text, Loader::mail, [](auto& c) -> auto& { return c.emailHost; }),
        bind(editMailPort, Kind::unsignedNumber, Loader::mail, [](auto& c) -> auto& { return c.emailPort; }),
        bind(editMailTime, Kind::unsignedNumber, Loader::mail, [](auto& c) -> auto& { return c.emailTimeout; }),
        bind(editMailUser, Kind::text, Loader::mail, [](auto& c) -> auto& { return c.emailUser; }),
        bind(editMailPass, Kind::text, Loader::mail, [](auto& c) -> auto& { return c.emailPass; }),
        // expert
        bind(swAccessControl, Kind::flag, Loader::expert, [](auto& c) -> auto& { return c.accessControl; }),
        bind(swDeleteControl, Kind::flag, Loader::expert, [](auto& c) -> auto& { return c.deleteControl; }),
        bind(swBillCopy, Kind::flag, Loader::expert, [](auto& c) -> auto& { return c.billCopy; }),
        bind(swCurrencies, Kind::flag, Loader::expert, [](auto& c) -> auto& { return c.current; }),
        bind(swShowMsg, Kind::flag, Loader::expert, [](auto& c) -> auto& { return c.showErrors; }),
        bind(swDebug, Kind::flag, Loader::expert, [](auto& c) -> auto& { return c.debug; }),
        bind(swDeas, Kind::flag, Loader::expert, [](auto& c) -> auto& { return c.useDeas; }),
        bind(swSkuba, Kind::flag, Loader::expert, [](auto& c) -> auto& { return c.useSkuba; }),
        bind(swCalcSum, Kind::flag, Loader::expert, [](auto& c) -> auto& { return c.calcSum; }),
        // bill intake
        bind(editBillPath, Kind::text, Loader::files, [](auto& c) -> auto& { return c.paths.inputPath; }),
        bind(editOutputPath, Kind::text, Loader::files, [](auto& c) -> auto& { return c.paths.outPath; }),
        bind(editInfoPath, Kind::text, Loader::files, [](auto& c) -> auto& { return c.paths.infoPath; }),
        bind(editPTlac, Kind::number, Loader::files, [](auto& c) -> auto& { return c.timerListener.interval; }),
        bind(swDel, Kind::flag, Loader::files, [](auto& c) -> auto& { return c.billDelete; }),
        bind(swRelease, Kind::flag, Loader::files, [](auto& c) -> auto& { return c.billRelease; }),
        bind(swCopy, Kind::flag, Loader::files, [](auto& c) -> auto& { return c.saveToJournal; }),
        bind(swRemoveInfo, Kind::flag, Loader::files, [](auto& c) -> auto& { return c.deleteInfo; }),
        bind(editDelay, Kind::number, Loader::files, [](auto& c) -> auto& { return c.appDelay; }),
        tcp(editTcpServerPort, Kind::number, &TcpListenerConfig::getPort, &TcpListenerConfig::setPort),
        tcp(editTcpMaxTimeout, Kind::number, &TcpListenerConfig::getDisconnectTime,
            &TcpListenerConfig::setDisconnectTime),
        tcp(swFilterTcp, Kind::flag, &TcpListenerConfig::isFiltering, &TcpListenerConfig::setFiltering),
        tcp(editTcpServerRead, Kind::number, &TcpListenerConfig::getReadTimeout, &TcpListenerConfig::setReadTimeout),
        bind(swTcpWelcome, Kind::flag, Loader::files, [](auto& c) -> auto& { return c.tcpListener.welcome; }),
        Binding{swUseTcp, Kind::flag, Loader::files, [](const AppConfig& c) -> Value { return c.listenerType == 1; },
                [](AppConfig& c, const Value& on) { c.listenerType = std::get<bool>(on) ? 1 : 0; }},
        bind(swUseWinMsg, Kind::flag, Loader::files, [](auto& c) -> auto& { return c.useMessages; }),
        bind(editMsgId, Kind::text, Loader::files, [](auto& c) -> auto& { return c.idMessage; }),
        bind(editAppId, Kind::text, Loader::files, [](auto& c) -> auto& { return c.idApp; }),
        // eKasa
        bind(swException, Kind::flag, Loader::id, [](auto& c) -> auto& { return c.exception; }),
        bind(editHttpResTime, Kind::number, Loader::id, [](auto& c) -> auto& { return c.responseTimeout; }),
        bind(editCertPass, Kind::text, Loader::id, [](auto& c) -> auto& { return c.eetPassword; }),
        bind(swOfflineMsgs, Kind::flag, Loader::id, [](auto& c) -> auto& { return c.offlineMessage; }),
    };
}
