/*
 * Compares the JSON built from a SaleSummary with expected text, so key order, number format and
 * derived sums are fixed together. Object members come out alphabetically, and list entries follow
 * the order of their map keys. Derived values are the base of a rate, the recap, the total of the
 * negatives and the VO entry, which is what remains of the zero rate after the named special
 * regulations. Numbers carry at most six significant digits.
 */
#include <gtest/gtest.h>

#include <string>

#include "reports/text/SaleSummaryJson.h"
#include "tests/support/TestTime.h"

namespace {

// The special-regulation part of the document.
std::string regulations(const std::string& document) {
    // Cuts from behind the key up to and including the closing bracket, which the + 1 keeps. This
    // relies on another member following, since the comma is part of the search, and on entries
    // without nested lists. An empty list gives "[]".
    const std::string key = "\"specialRegulations\":";
    const auto from = document.find(key);
    const auto to = document.find("],", from);
    return document.substr(from + key.size(), to + 1 - from - key.size());
}

}  // namespace

TEST(SaleSummaryJson, emptySummary) {
    // An untouched summary still gives the complete document, with 1900-01-01 for both dates.
    SaleSummary empty;
    EXPECT_EQ(buildSaleSummaryJson(empty),
              "{\"activities\":[],\"dateFrom\":\"1900-01-00T00:00:00\",\"dateTo\":\"1900-01-00T00:00:00\","
              "\"invoiceAmount\":0,\"negative\":{\"amount\":0,\"count\":0,\"items\":[]},"
              "\"recap\":{\"amount\":0,\"base\":0,\"tax\":0},\"specialRegulations\":[],\"tenders\":[],\"vats\":[]}");
}

TEST(SaleSummaryJson, wholeDocument) {
    SaleSummary summary;
    summary.dateFrom = civilTime(2025, 6, 1, 8, 0, 0);
    summary.dateTo = civilTime(2025, 6, 17, 18, 30, 5);
    summary.vats[20.0] = {120.0, 20.0};
    // The base is amount minus tax: 12345.67 - 1122.33 = 11223.34, written as 11223.3.
    summary.vats[10.0] = {12345.67, 1122.33};
    summary.vats[0.0] = {12.0, 0.0};
    // Enters the recap amount but not its base: 120 + 12345.67 + 12 + 50 = 12527.67, while the
    // base is 100 + 11223.34 + 12 = 11335.34.
    summary.invoiceAmount = 50.0;
    summary.tenders[2] = 30.5;
    summary.tenders[1] = 1234567.89;
    // Keys sort by character code, so the capital F precedes b although it is added later.
    summary.activities['b'] = {3, 132.0};
    summary.activities['F'] = {1, 50.0};
    summary.negatives["Vratenie"] = {2, -4.5};
    summary.negatives["Odpocet"] = {1, -0.1};
    summary.specialRegulations["PDP"] = 5.0;
    EXPECT_EQ(buildSaleSummaryJson(summary),
              "{\"activities\":[{\"amount\":50,\"count\":1,\"tag\":\"F\"},{\"amount\":132,\"count\":3,\"tag\":\"b\"}],"
              "\"dateFrom\":\"2025-06-01T08:00:00\",\"dateTo\":\"2025-06-17T18:30:05\",\"invoiceAmount\":50,"
              "\"negative\":{\"amount\":-4.6,\"count\":3,\"items\":[{\"amount\":-0.1,\"count\":1,\"type\":\"Odpocet\"},"
              "{\"amount\":-4.5,\"count\":2,\"type\":\"Vratenie\"}]},"
              "\"recap\":{\"amount\":12527.7,\"base\":11335.3,\"tax\":1142.33},"
              "\"specialRegulations\":[{\"amount\":5,\"type\":\"PDP\"},{\"amount\":7,\"type\":\"VO\"}],"
              "\"tenders\":[{\"amount\":1.23457e+06,\"tag\":1},{\"amount\":30.5,\"tag\":2}],"
              "\"vats\":[{\"amount\":12,\"base\":12,\"level\":0,\"tax\":0},"
              "{\"amount\":12345.7,\"base\":11223.3,\"level\":10,\"tax\":1122.33},"
              "{\"amount\":120,\"base\":100,\"level\":20,\"tax\":20}]}");
}

TEST(SaleSummaryJson, restOfTheZeroRateIsVo) {
    struct Case {
        double zeroRate;
        std::map<std::string, double> named;
        bool withZeroRate;
        std::string expected;
    };
    // With no named regulation the list stays empty even though 12 is left, and without a zero
    // rate the named ones are dropped too. An exact match, 12 - 12 = 0, adds no VO.
    const Case cases[] = {
        {12.0, {{"PDP", 5.0}}, true, "[{\"amount\":5,\"type\":\"PDP\"},{\"amount\":7,\"type\":\"VO\"}]"},
        {12.0, {{"PDP", 12.0}}, true, "[{\"amount\":12,\"type\":\"PDP\"}]"},
        // The rest is compared with 0 exactly: 0.3 - 0.1 - 0.2 leaves a tiny remainder.
        {0.3, {{"A", 0.1}, {"B", 0.2}}, true,
         "[{\"amount\":0.1,\"type\":\"A\"},{\"amount\":0.2,\"type\":\"B\"},{\"amount\":-2.77556e-17,\"type\":\"VO\"}]"},
        {12.0, {}, true, "[]"},
        {12.0, {{"PDP", 5.0}}, false, "[]"},
    };
    for (const Case& c : cases) {
        SaleSummary summary;
        // Present in each case, yet it adds nothing to the rest: VO is taken from the zero rate
        // alone.
        summary.vats[20.0] = {10.0, 1.67};
        if (c.withZeroRate)
            summary.vats[0.0] = {c.zeroRate, 0.0};
        summary.specialRegulations = c.named;
        EXPECT_EQ(regulations(buildSaleSummaryJson(summary)), c.expected);
    }
}

TEST(SaleSummaryJson, negativeTotalIsSinglePrecision) {
    SaleSummary summary;
    summary.negatives["a"] = {1, 0.1};
    summary.negatives["b"] = {1, 0.2};
    const std::string text = buildSaleSummaryJson(summary);
    // 0.1f + 0.2f rounds to 0.3 in six digits; the items keep their doubles.
    EXPECT_NE(text.find("\"negative\":{\"amount\":0.3,\"count\":2,"), std::string::npos) << text;

    SaleSummary large;
    large.negatives["a"] = {1, 16777216.0};
    large.negatives["b"] = {1, 1.0};
    EXPECT_NE(buildSaleSummaryJson(large).find("\"negative\":{\"amount\":1.67772e+07,"), std::string::npos);
}
