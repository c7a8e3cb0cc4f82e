#pragma once
// The configuration window's regular controls bound to their settings: one row per control with
// the setting it shows and saves and the kind of its text. Loading, the read before saving and the
// save walk this one table; controls with rules of their own (the tenders, the peer list, the
// barcode, the connection card, priority, language, users) stay code.

#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "config/AppConfig.h"

class QWidget;

namespace ConfigBindings {

enum class Kind {
    text,            ///< a line edit with a text setting
    memo,            ///< a multi-line edit, lines joined by CR LF
    number,          ///< a line edit with a signed whole number
    unsignedNumber,  ///< a line edit with an unsigned whole number, kept in a signed setting
    flag,            ///< a switch
};

/// The loader that shows the row: the cards are filled at different moments of the first showing.
enum class Loader { files, mail, expert, id, lx5200 };

/// A setting as the rows carry it: a text, a number or a flag. A line edit's staged text is a text
/// of every kind until it is converted.
using Value = std::variant<std::string, long long, bool>;

struct Binding {
    QWidget* control;
    Kind kind;
    Loader loader;
    std::function<Value(const AppConfig&)> get;
    std::function<void(AppConfig&, const Value&)> set;
};

/// A row over a setting reached by `access`, a generic lambda returning a reference to it.
template <typename Access>
Binding bind(QWidget* control, Kind kind, Loader loader, Access access)
{
    using Setting = std::remove_cvref_t<decltype(access(std::declval<AppConfig&>()))>;
    return Binding{control, kind, loader,
                   [access](const AppConfig& config) -> Value {
                       const Setting& value = access(config);
                       if constexpr (std::is_same_v<Setting, std::string> || std::is_same_v<Setting, bool>)
                           return value;
                       else
                           return static_cast<long long>(value);
                   },
                   [access](AppConfig& config, const Value& value) {
                       if constexpr (std::is_same_v<Setting, std::string> || std::is_same_v<Setting, bool>)
                           access(config) = std::get<Setting>(value);
                       else
                           access(config) = static_cast<Setting>(std::get<long long>(value));
                   }};
}

/// Shows the settings of the rows of `loader` in their controls; switches change without running
/// their handlers. Main thread.
void load(const std::vector<Binding>& table, Loader loader, const AppConfig& config);
/// The texts and states of every row's control, in table order. Main thread.
std::vector<Value> read(const std::vector<Binding>& table);
/// Converts what `read` took, in table order; the conversion error of the first row that fails
/// passes on, before anything is committed.
std::vector<Value> convert(const std::vector<Binding>& table, const std::vector<Value>& staged);
/// Stores converted values in their settings.
void commit(const std::vector<Binding>& table, const std::vector<Value>& values, AppConfig& config);

}  // namespace ConfigBindings
