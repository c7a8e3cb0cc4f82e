/*
 * Compares the text built by formatSaleSummary with hand-written expected output, byte for byte. A
 * test fills a SaleSummary, formats it at a fixed width and checks either the whole text or one
 * fragment of it. Widths are counted in bytes, so the expected strings depend on accented letters
 * taking one byte each. No state passes between the tests; they share just the constant tender
 * names and two small helpers.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "db/DateText.h"
#include "db/SaleSummaryText.h"

namespace {

// Tender key n takes the name at index n - 1: key 1 prints "Uhradené:" and key 3 prints "Stravné
// lístky:". The order is therefore part of the expected output, and the empty entries hold the
// later positions in place.
const std::vector<std::string> defaultNames = {"Uhradené:", "Platobná karta:", "Stravné lístky:", "Šeky:",
                                               "Platba faktúr:", "", "", "", "Hotovosť:"};

// Splits at CR LF and drops the separators, so an empty text gives an empty vector. A tail without
// CR LF fails the test and is left out of the result.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "line without CR LF";
        // EXPECT_NE does not leave the function, so the loop has to stop here. Without the break,
        // npos + 2 would wrap round to 1 and the scan would start again near the beginning.
        if (end == std::string::npos)
            break;
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Needs n >= 0, because a negative value would convert to a huge size.
std::string dashes(int n) { return std::string(n, '-'); }

}  // namespace

TEST(SaleSummaryText, emptyDailySummaryAtWidth40) {
    SaleSummary summary;
    // With nothing sold, the headings and the zero totals still appear, while rate, period and
    // tender lines do not. The title is centred: it has 15 bytes, and (40 - 15) / 2 gives 12
    // leading spaces.
    const std::string expected = dashes(40) + "\r\n" +
                                 std::string(12, ' ') + "DENNÁ UZÁVIERKA\r\n" +
                                 "-- Obrat" + dashes(32) + "\r\n" +
                                 "[DPH] [Základ]       [Daň]    [Obrat]\r\n" +
                                 dashes(9) + " Rekapitulácia obratu " + dashes(9) + "\r\n" +
                                 "          0.00       0.00       0.00 EUR\r\n" +
                                 "-- POHYBY " + dashes(11) + " Počet --- Suma ---\r\n" +
                                 "-- ZÁPORNÉ POLOŽKY " + dashes(21) + "\r\n" +
                                 dashes(40) + "\r\n" +
                                 "ZÁPORNÝ OBRAT            0      0.00 EUR\r\n" +
                                 "-- ROZPIS PLATIDIEL " + dashes(20) + "\r\n";
    EXPECT_EQ(formatSaleSummary(summary, 40, defaultNames), expected);
    // In UTF-8 this letter would take two bytes, and the padding in the expected lines would no
    // longer match.
    EXPECT_EQ(std::string("Č"), "\xC8");  // the texts are Windows-1250 bytes
}

TEST(SaleSummaryText, fullSummaryLinesUpAtWidth40) {
    SaleSummary summary;
    summary.kind = 3;
    summary.dateFrom = parseDateTime("2024-03-01 08:00:00");
    summary.dateTo = parseDateTime("2024-03-31 20:15:00");
    // Receipt numbers are padded to six digits, so 15 prints as 000015 and 99999 as 099999.
    summary.numberFrom = 15;
    summary.numberTo = 99999;
    // A value pair is the amount with tax, then the tax. Rate 20 prints the base 120 - 20 =
    // 100.00. The rates come out highest first, and 5.5 is shown as " 5%".
    summary.vats = {{0, {30.3, 0}}, {5.5, {10.55, 0.55}}, {10, {11, 1}}, {20, {120, 20}}};
    summary.specialRegulations = {{"PDP", 10.1}, {"CK", 20.2}};  // add up to the rate-0 amount
    // Counted in the last column of the recapitulation but not in the base or the tax: 30.30 +
    // 10.55 + 11 + 120 = 171.85, and 171.85 + 50 = 221.85.
    summary.invoiceAmount = 50;
    summary.activities = {{'b', {3, 171.85}}, {'x', {1, 2}}};
    // Printed in name order, not in the order given here. The total line adds both columns: 2 + 1
    // = 3 pieces and -1.50 - 0.25 = -1.75.
    summary.negatives = {{"Zľava", {2, -1.5}}, {"Vratné obaly", {1, -0.25}}};
    // Keys 0 and 9 must leave no line in the output, even though defaultNames has a ninth entry.
    summary.tenders = {{0, 1}, {1, 100}, {3, 71.85}, {9, 5}};
    const std::vector<std::string> lines = linesOf(formatSaleSummary(summary, 40, defaultNames));
    const std::vector<std::string> expected = {
        dashes(40),
        std::string(11, ' ') + "SÚHRNNÁ UZÁVIERKA",
        dashes(40),
        "Od: 2024-03-01 08:00:00 000015",
        "Do: 2024-03-31 20:15:00 099999",
        "-- Obrat" + dashes(32),
        "[DPH] [Základ]       [Daň]    [Obrat]",
        "20%     100.00      20.00     120.00 EUR",
        "10%      10.00       1.00      11.00 EUR",
        " 5%      10.00       0.55      10.55 EUR",
        " 0%      30.30       0.00      30.30 EUR",
        "Rozpis oslobodených obratov od DPH:",
        " - CK                          20.20 EUR",
        " - PDP                         10.10 EUR",
        "Úhrada Fa                      50.00 EUR",
        dashes(9) + " Rekapitulácia obratu " + dashes(9),
        "        150.30      21.55     221.85 EUR",
        "-- POHYBY " + dashes(11) + " Počet --- Suma ---",
        "Doklady                  3    171.85 EUR",
        "Nezaradené               1      2.00 EUR",
        "-- ZÁPORNÉ POLOŽKY " + dashes(21),
        "Vratné obaly             1     -0.25 EUR",
        "Zľava                    2     -1.50 EUR",
        dashes(40),
        "ZÁPORNÝ OBRAT            3     -1.75 EUR",
        "-- ROZPIS PLATIDIEL " + dashes(20),
        "Uhradené:                     100.00 EUR",
        "Stravné lístky:                71.85 EUR",
    };
    EXPECT_EQ(lines, expected);
    for (const std::string& line : lines) {
        // Leaves out the lines that need not fill the width: the "Rozpis" and "[DPH]" headings,
        // the title and the period lines. The colon test also skips the tender lines, whose names
        // end in a colon. rfind with position 0 matches a prefix.
        if (line.rfind("Rozpis", 0) != 0 && line.rfind("[DPH]", 0) != 0 && line.find(':') == std::string::npos &&
            line.find("UZ") == std::string::npos) {
            EXPECT_EQ(line.size(), 40u) << line;
        }
    }
}

TEST(SaleSummaryText, remainderOfRateZeroIsPrintedAsVo) {
    SaleSummary summary;
    summary.vats = {{0, {30, 0}}};
    EXPECT_EQ(formatSaleSummary(summary, 40, defaultNames).find("Rozpis"), std::string::npos);
    // One named regulation is enough to open the breakdown. What it does not cover goes to "VO":
    // 30 - 12.50 = 17.50.
    summary.specialRegulations = {{"PDP", 12.5}};
    const std::string text = formatSaleSummary(summary, 40, defaultNames);
    EXPECT_NE(text.find(" - PDP                         12.50 EUR\r\n - VO                          17.50 EUR\r\n"),
              std::string::npos)
        << text;
}

TEST(SaleSummaryText, periodLinesNeedADate) {
    SaleSummary summary;
    // A receipt number without dateFrom must not bring out the "Od:" line.
    summary.numberFrom = 15;
    EXPECT_EQ(formatSaleSummary(summary, 40, defaultNames).find("Od:"), std::string::npos);
}

TEST(SaleSummaryText, titlesAndTypeNames) {
    EXPECT_EQ(summaryTitle(0), "DENNÁ UZÁVIERKA");
    EXPECT_EQ(summaryTitle(1), "MESAČNÁ UZÁVIERKA");
    EXPECT_EQ(summaryTitle(2), "PRIEBEŽNÁ UZÁVIERKA");
    EXPECT_EQ(summaryTitle(3), "SÚHRNNÁ UZÁVIERKA");
    // A kind outside the known titles gives the text "NULL" rather than an error.
    EXPECT_EQ(summaryTitle(7), "NULL");
    // Letter case matters: 'b' and 'B', like 'v' and 'V', are different receipt types.
    const std::pair<char, const char*> names[] = {{'b', "Doklady"}, {'B', "Faktúry"}, {'v', "Výber"},
                                                  {'V', "Vklad"},   {'N', "Neplatné"}, {'x', "Nezaradené"}};
    for (const auto& [letter, name] : names)
        EXPECT_EQ(receiptTypeName(letter), name) << letter;
}

TEST(SaleSummaryText, narrowWidthsStayPrintable) {
    SaleSummary summary;
    summary.tenders = {{1, 1}};
    // The fixed parts are already wider than 10, so the padding shrinks to nothing instead of
    // going negative. The POHYBY heading has 29 fixed bytes, which leaves 11 dashes at width 40
    // and none here.
    const std::string text = formatSaleSummary(summary, 10, {"A very long tender name"});
    EXPECT_NE(text.find("A very long tender name1.00 EUR\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("-- POHYBY  Počet --- Suma ---\r\n"), std::string::npos) << text;
}

TEST(SaleSummaryText, voRemainderIsCountedInWholeCents) {
    // In cents, 30.30 - 20.20 - 10.10 is 3030 - 2020 - 1010 = 0, so no line is due. A negative
    // remainder is still printed: 1000 - 1250 = -250 gives -2.50.
    const struct {
        double rateZero;
        std::vector<std::pair<std::string, double>> regimes;
        const char* voLine;  // null: no "VO" line
    } cases[] = {
        {0.3, {{"CK", 0.1}, {"PDP", 0.2}}, nullptr},  // 0.3 - 0.1 - 0.2 is not exactly 0 in binary
        {30.3, {{"CK", 20.2}, {"PDP", 10.1}}, nullptr},
        {0.3, {{"CK", 0.1}}, " - VO                           0.20 EUR"},
        {10, {{"UD", 12.5}}, " - VO                          -2.50 EUR"},
        {0.01, {{"ZP", 0.02}}, " - VO                          -0.01 EUR"},
    };
    for (const auto& c : cases) {
        SaleSummary summary;
        summary.vats = {{0, {c.rateZero, 0}}};
        for (const auto& [name, value] : c.regimes)
            summary.specialRegulations[name] = value;
        const std::string text = formatSaleSummary(summary, 40, defaultNames);
        SCOPED_TRACE(text);
        if (c.voLine)
            EXPECT_NE(text.find(std::string(c.voLine) + "\r\n"), std::string::npos);
        else
            EXPECT_EQ(text.find(" - VO "), std::string::npos);
    }
}

TEST(SaleSummaryText, negativeTotalKeepsEveryCent) {
    // a running total in single precision would print -1234567.88 here (a value wider than its field
    // is written whole)
    SaleSummary summary;
    summary.negatives = {{"Vrátenie tovaru", {1, -1234567.89}}, {"Zľava", {2, -0.01}}};
    const std::string text = formatSaleSummary(summary, 40, defaultNames);
    EXPECT_NE(text.find("Vrátenie tovaru          1-1234567.89 EUR\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ZÁPORNÝ OBRAT            3-1234567.90 EUR\r\n"), std::string::npos) << text;
}
