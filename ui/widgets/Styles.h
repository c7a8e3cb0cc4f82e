#pragma once
// The program's visual styles: eight named looks and the system style, each a Qt style with a
// style sheet. Main thread only.

#include <string>
#include <vector>

class Dialogs;
class QWidget;

namespace Styles {

/// The name of the system style.
inline constexpr const char* kSystemStyle = "Windows";
/// The style used when "style.ini" names none.
inline constexpr const char* kDefaultStyle = "Glossy";

/// The system style first, then the eight named styles.
std::vector<std::string> names();

/// Applies the style named `name` (compared without case). An unknown name shows
/// "Style not found: " and the name through `dialogs` and keeps the active style; false then.
bool trySetStyle(const std::string& name, Dialogs& dialogs);

/// The active style's name as listed by names(); the system style before any was set.
std::string activeStyleName();

/// The key of the Qt style under the active style ("Windows" or "Fusion").
std::string activeQtStyle();

/// A control that only shows something (a field's figures, their captions, a running indicator),
/// inside a panel or window that is disabled: under every style it is drawn in the normal colours
/// while disabled, so it stays readable.
void keepNormalColours(QWidget* control);

}  // namespace Styles
