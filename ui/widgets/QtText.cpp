/*
 * Each direction goes through a cp1250 conversion function, with UTF-16 between it and Qt.
 */
#include "ui/widgets/QtText.h"

#include "platform/CodePage.h"

QString toQString(std::string_view narrow) { return QString::fromStdU16String(platform::cp1250ToUtf16(narrow)); }

std::string fromQString(const QString& text) { return platform::utf16ToCp1250(text.toStdU16String()); }
