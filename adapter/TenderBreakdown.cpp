// Closing lines of a receipt and, for old firmware, the printed breakdown of its tenders.

#include "adapter/InputProcessor.h"
#include "adapter/RuntimeTexts.h"
#include "adapter/Wrapper.h"
#include "common/Utilities.h"

namespace Qorv {

namespace {

// Names longer than this are cut in the positioned line.
constexpr std::size_t kMaxPositionedName = 64;

std::string padRight(const std::string& text, std::size_t width)
{
    // A text already as wide as the column is returned uncut, so it pushes what follows to the
    // right.
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string padLeft(const std::string& text, std::size_t width)
{
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string header(int lineWidth, bool cashMovement)
{
    // The title takes 21 columns and the ~ sequences are not counted: a width of 40 gives 18
    // dashes, or 17 for a cash movement.
    const int dashes = lineWidth - (cashMovement ? 23 : 22);
    if (dashes < 0)
        throwStringTooLong();
    return "~1B~47~01-- ROZPIS PLATIDIEL  " + std::string(static_cast<std::size_t>(dashes), '-') + "~1B~47~00";
}

const char kRule[] = "----------------------------------------";

}  // namespace

// Marker 1 on a closing line reserves a place for a tender. Without such lines the breakdown is
// printed ahead of the closing text. The firmware flag gates only the breakdown; plain closing
// lines are printed either way.
void InputProcessor::printTenderBreakdown(const EKasa::Receipt& receipt, bool oldFirmware)
{
    const int type = receipt.getType();
    // Built for new firmware too, so a line width too small for the title throws before anything
    // is printed.
    const std::string head =
        header(lineWidth, type == EKasa::ReceiptType::withdrawal || type == EKasa::ReceiptType::deposit);
    const auto& lines = receipt.closingLines;
    const auto& tenders = receipt.tenderSums;

    bool positioned = false;
    for (const auto& line : lines)
        positioned = positioned || line.second == 1;

    if (!positioned) {
        if (oldFirmware)
            line(head, false);
        for (const auto& [tag, amount] : tenders) {
            // At width 40 the name is right-aligned in 30 columns and the amount in 10. Tags are
            // one above the index paymentName takes.
            const std::size_t nameWidth = lineWidth > 10 ? static_cast<std::size_t>(lineWidth - 10) : 0;
            const std::string text =
                padLeft(wrapper->paymentName(tag - 1), nameWidth) + padLeft(formatFixed(amount, 2), 10);
            if (oldFirmware)
                line(text, false);
        }
        if (oldFirmware)
            line(kRule, false);
    }

    std::size_t count = 0;
    std::size_t index = 0;
    for (; index < lines.size(); ++index) {
        const auto& [text, marker] = lines[index];
        if (marker == 1) {
            if (count == 0 && oldFirmware)
                line(head, false);
            // A marked line's text is its tender's tag. Text without a number, or a tag missing
            // from the sums, throws even when nothing would be printed.
            const int tag = stoiText(text);
            const std::string name = wrapper->paymentName(tag - 1).substr(0, kMaxPositionedName);
            ++count;
            const double amount = atKey(tenders, static_cast<uint8_t>(tag));
            const std::string tenderLine = padRight(name, 29) + padLeft(formatFixed(amount, 2), 10);
            if (oldFirmware)
                line(tenderLine, false);
        } else {
            line(text, false);
        }
        // Stops at the last expected tender so that the rule follows it directly. With no tenders
        // this holds after the first line.
        if (count == tenders.size())
            break;
    }
    if (count > 0 && oldFirmware)
        line(kRule, false);
    // Steps past the line the loop stopped at and prints the remaining text, dropping surplus
    // marked lines. If the loop ran to the end, nothing is left here.
    for (++index; index < lines.size(); ++index)
        if (lines[index].second != 1)
            line(lines[index].first, false);
}

}  // namespace Qorv
