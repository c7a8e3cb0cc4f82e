/*
 * Turns a SaleSummary into a printable Slovak report of lines padded to a given width, each ended
 * by CR LF. The work needs only its arguments: no database, clock or shared state. Small helpers
 * convert and pad the values, and formatSaleSummary appends the sections in print order. That
 * order matters in one place, as the tax section gathers the base and tax totals that the
 * recapitulation prints after it.
 */
#include "db/SaleSummaryText.h"

#include <charconv>
#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

#include "common/Money.h"

namespace {

// Callers pass the width minus the length of a label, which goes negative on narrow paper; that
// yields no dashes.
std::string dashes(int count) { return count > 0 ? std::string(static_cast<std::size_t>(count), '-') : std::string(); }

// Longer text is returned whole, never cut, so a large amount widens its line. The size is cast to
// int because an unsigned comparison would turn a negative width into a huge one.
std::string right(const std::string& text, int width) {
    return static_cast<int>(text.size()) < width ? std::string(width - text.size(), ' ') + text : text;
}

std::string left(const std::string& text, int width) {
    return static_cast<int>(text.size()) < width ? text + std::string(width - text.size(), ' ') : text;
}

// Fixed notation with two decimals and '.', whatever the locale.
std::string amount(double value) {
    if (value == 0)
        value = 0;  // no "-0.00"
    // to_chars writes no terminating NUL, so the string is built from the pointer range. The
    // buffer has room for a sign, 60 integer digits, the point and two decimals.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return std::string(buffer, result.ptr);
}

template <typename Number>
std::string count(Number value) {
    return std::to_string(value);
}

// The number is padded to six digits, 17 becoming "000017". The classic locale keeps digit
// grouping out of it, and setw must stand right before the number because it applies to the next
// output only.
std::string periodLine(const char* label, const std::tm& date, uint32_t number) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << label << std::put_time(&date, "%Y-%m-%d %H:%M:%S ") << std::setfill('0') << std::setw(6) << number;
    return out.str();
}

}  // namespace

std::string summaryTitle(int kind) {
    switch (kind) {
        case SummaryKind::Daily: return "DENNÁ UZÁVIERKA";
        case SummaryKind::Monthly: return "MESAČNÁ UZÁVIERKA";
        case SummaryKind::Intermediate: return "PRIEBEŽNÁ UZÁVIERKA";
        case SummaryKind::Interval: return "SÚHRNNÁ UZÁVIERKA";
        default: return "NULL";
    }
}

// Case matters: 'v' is a withdrawal and 'V' a deposit, 'b' and 'B' are different kinds too.
std::string receiptTypeName(char letter) {
    switch (letter) {
        case 'b': return "Doklady";
        case 'B': return "Faktúry";
        case 'v': return "Výber";
        case 'V': return "Vklad";
        case 'N': return "Neplatné";
        default: return "Nezaradené";
    }
}

std::string formatSaleSummary(const SaleSummary& summary, int16_t width, const std::vector<std::string>& tenderNames) {
    const int w = width;
    // Three amount columns share what remains after the rate with its percent sign (3) and " EUR"
    // (4). A width of 42 gives (42 - 7) / 3 = 11 each.
    const int c = (w - 7) / 3;
    std::string text;
    auto line = [&text](const std::string& content) {
        text += content;
        text += "\r\n";
    };

    const std::string title = summaryTitle(summary.kind);
    line(dashes(w));
    // A title wider than the paper gets no indent; a negative count would become a huge string
    // length.
    line(std::string(std::max(0, (w - static_cast<int>(title.size())) / 2), ' ') + title);
    // tm_year counts from 1900, so 0 marks a summary without a date range.
    if (summary.dateFrom.tm_year != 0) {
        line(dashes(w));
        line(periodLine("Od: ", summary.dateFrom, summary.numberFrom));
        line(periodLine("Do: ", summary.dateTo, summary.numberTo));
    }

    line("-- Obrat" + dashes(w - 8));
    line("[DPH] [Základ]       [Daň]    [Obrat]");
    double totalBase = 0;
    double totalTax = 0;
    for (auto it = summary.vats.rbegin(); it != summary.vats.rend(); ++it) {
        const double rate = it->first;
        // Amounts include tax, so 120.00 with 20.00 tax has a base of 100.00.
        const double base = it->second.amount - it->second.tax;
        totalBase += base;
        totalTax += it->second.tax;
        line(right(count(static_cast<long long>(rate)), 2) + "%" + right(amount(base), c) +
             right(amount(it->second.tax), c) + right(amount(it->second.amount), c) + " EUR");
        if (rate == 0 && !summary.specialRegulations.empty()) {
            line("Rozpis oslobodených obratov od DPH:");
            // What the listed regimes leave of the zero-rate turnover is printed as "VO": 50.00
            // with 30.00 listed leaves 20.00.
            double remainder = it->second.amount;
            for (const auto& [name, value] : summary.specialRegulations) {
                line(" - " + left(name, w - 17) + right(amount(value), 10) + " EUR");
                remainder -= value;
            }
            // compared in whole cents: regimes that add up must not leave a "VO 0.00" line
            if (toCents(remainder) != 0)
                line(" - " + left("VO", w - 17) + right(amount(remainder), 10) + " EUR");
        }
    }
    if (summary.invoiceAmount != 0)
        line(left("Úhrada Fa", w - 18) + right(amount(summary.invoiceAmount), 14) + " EUR");

    const int side = (w - 22) / 2;
    line(dashes(side) + " Rekapitulácia obratu " + dashes(side));
    // Three spaces stand in for the rate, keeping the columns aligned. The last column also holds
    // the invoices: 100.00 base, 20.00 tax and 30.00 invoices print 150.00.
    line("   " + right(amount(totalBase), c) + right(amount(totalTax), c) +
         right(amount(totalTax + totalBase + summary.invoiceAmount), c) + " EUR");

    line("-- POHYBY " + dashes(w - 29) + " Počet --- Suma ---");
    // The parts add up to the full width: w - 18 for the name, 4 for the count, 10 for the amount
    // and 4 for " EUR".
    for (const auto& [letter, activity] : summary.activities)
        line(left(receiptTypeName(letter), w - 18) + right(count(activity.count), 4) +
             right(amount(activity.amount), 10) + " EUR");

    line("-- ZÁPORNÉ POLOŽKY " + dashes(w - 19));
    long long negativeCount = 0;
    double negativeAmount = 0;
    for (const auto& [name, negative] : summary.negatives) {
        line(left(name, w - 18) + right(count(negative.count), 4) + right(amount(negative.amount), 10) + " EUR");
        negativeCount += negative.count;
        negativeAmount += negative.amount;
    }
    line(dashes(w));
    line(left("ZÁPORNÝ OBRAT", w - 18) + right(count(negativeCount), 4) + right(amount(negativeAmount), 10) + " EUR");

    line("-- ROZPIS PLATIDIEL " + dashes(w - 20));
    for (const auto& [tag, value] : summary.tenders) {
        // Tags outside 1 to 8 are not printed. Tag 1 takes the first name, and a tag beyond the
        // list prints its amount without a name.
        if (tag < 1 || tag > 8)
            continue;
        std::size_t index = static_cast<std::size_t>(tag - 1);
        const std::string name = index < tenderNames.size() ? tenderNames[index] : std::string();
        line(name + right(amount(value), w - 4 - static_cast<int>(name.size())) + " EUR");
    }
    return text;
}
