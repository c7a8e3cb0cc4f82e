/*
 * Reads and writes numbers with std::from_chars and integer arithmetic, so no locale has a say and
 * cents never pass through a floating point value.
 */
#include "ui/windows/Numbers.h"

#include <charconv>
#include <cmath>
#include <string>

#include "platform/ClassLibraryException.h"
#include "ui/widgets/QtText.h"

namespace ui {

namespace {

std::string trimmed(const QString& text) { return text.trimmed().toStdString(); }

[[noreturn]] void conversionError(const QString& text, const char* kind)
{
    throw platform::Exception("'" + fromQString(text) + "' is not a valid " + kind + " value");
}

}  // namespace

int32_t strToInt(const QString& text)
{
    std::string digits = trimmed(text);
    // std::from_chars accepts a leading minus but no plus.
    if (!digits.empty() && digits[0] == '+')
        digits.erase(0, 1);
    int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be used up: "12a" stops at the letter and fails, and 3000000000 fails as
    // out of range.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        conversionError(text, "integer");
    return value;
}

double strToFloat(const QString& text, char separator)
{
    std::string number = trimmed(text);
    // Only the user's separator is a decimal point.
    if (separator != '.' && number.find('.') != std::string::npos)
        conversionError(text, "floating point");
    for (char& c : number)
        if (c == separator)
            c = '.';
    if (!number.empty() && number[0] == '+')
        number.erase(0, 1);
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // std::from_chars also reads "inf" and "nan", which the finite check turns away.
    if (number.empty() || error != std::errc() || end != number.data() + number.size() || !std::isfinite(value))
        conversionError(text, "floating point");
    return value;
}

QString centsToText(int64_t cents, char separator)
{
    // Negating as unsigned keeps the lowest int64_t value from overflowing.
    const uint64_t magnitude = cents < 0 ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
    // The sign is written apart because the whole part may be 0: -5 gives "-", "0", the separator
    // and "05".
    QString text = cents < 0 ? QStringLiteral("-") : QString();
    text += QString::number(magnitude / 100);
    text += QChar::fromLatin1(separator);
    text += QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
    return text;
}

QString centsToShortText(int64_t cents, char separator)
{
    QString text = centsToText(cents, separator);
    // 1000 goes from "10,00" to "10,", where the separator ends the loop and saves the zero of the
    // 10.
    while (text.endsWith(QLatin1Char('0')) && text.contains(QChar::fromLatin1(separator)))
        text.chop(1);
    if (text.endsWith(QChar::fromLatin1(separator)))
        text.chop(1);
    return text;
}

}  // namespace ui
