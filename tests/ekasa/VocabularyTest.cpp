/*
 * Holds the eKasa code tables and the XML value rules to copies written out here, so a change to a
 * table has to be made in both places. Short spot checks come first, then comparisons of whole
 * tables. The two sequence tables belong together: one gives the item type of a four-character
 * code, the other gives a special regulation for some of the same codes, and the last sequence
 * test derives that second table from the spelling of the codes. The tests share no changing state
 * and may run in any order.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "ekasa/Vocabulary.h"
#include "ekasa/XmlValidator.h"

using namespace EKasa;

TEST(Vocabulary, serviceNoticeIsWindows1250OfItsFixedLength) {
    // One byte for each letter: the five lines with their line ends take 37 + 32 + 37 + 36 + 36 =
    // 178 bytes. In UTF-8 the accented letters would make the text longer.
    EXPECT_EQ(serviceNoticeText.size(), 178u);
    EXPECT_EQ(serviceNoticeText.substr(0, 3), "Z\xE1l");
    // Proves that literals in this file are themselves compiled to Windows-1250, on which the
    // comparison of the whole notice further down depends.
    EXPECT_EQ(std::string("Č"), "\xC8");
    EXPECT_EQ(serviceNoticeText.substr(serviceNoticeText.size() - 5), "**\r\n\n");
    EXPECT_EQ(itemAttributeLetters, "QMJDRVS");
}

TEST(Vocabulary, codeTables) {
    EXPECT_EQ(receiptTypeCodes.at(0), "PD");
    EXPECT_EQ(receiptTypeCodes.at(3), "VY");
    // count asks for a missing key without the exception that at would throw.
    EXPECT_EQ(receiptTypeCodes.count(5), 0u);
    EXPECT_EQ(receiptTypeCodes.count(6), 0u);
    EXPECT_EQ(customerIdTypeCodes.at(2), "IC_DPH");
    // Type 4 is present with an empty text, which is not the same as being absent: at succeeds for
    // it.
    EXPECT_EQ(customerIdTypeCodes.at(4), "");
    EXPECT_EQ(itemTypeCodes.at(7), "VP");
    EXPECT_EQ(itemTypeCodes.count(8), 0u);
    EXPECT_EQ(vatRateTexts.at(2), "0.00");
    EXPECT_EQ(vatRateTexts.at(4), "10.00");
    EXPECT_EQ(specialRegulationCodes.at(0), "");
    EXPECT_EQ(specialRegulationCodes.at(6), "ZPS");
    EXPECT_EQ(sellerIdTypeCodes.at(0), "");
    EXPECT_EQ(sellerIdTypeCodes.at(2), "IC_DPH");
}

TEST(Vocabulary, sequenceTables) {
    EXPECT_EQ(sequenceItemTypes.size(), 88u);
    EXPECT_EQ(sequenceSpecialRegulations.size(), 60u);
    // Every regulated code must also have an item type. Regulations start at 1, which leaves 0
    // free to mean "none" in the cases below.
    for (const auto& [code, regulation] : sequenceSpecialRegulations) {
        EXPECT_EQ(sequenceItemTypes.count(code), 1u) << code;
        EXPECT_GE(regulation, 1);
        EXPECT_LE(regulation, 6);
    }
    struct Case {
        const char* code;
        int type;
        int regulation;  // 0: not in the regulation table
    };
    const Case cases[] = {
        {"6ANN", 3, 1}, {"1NNN", 1, 0}, {"8AON", 9, 0}, {"3NNC", 8, 0}, {"3NNN", 1, 1},
        {"6DOP", 1, 2}, {"6BNK", 5, 3}, {"3NOT", 3, 4}, {"6CNU", 6, 5}, {"6ANZ", 3, 6},
        {"7NON", 2, 0}, {"4DNN", 7, 0}, {"4ANR", 3, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sequenceItemTypes.at(c.code), c.type) << c.code;
        auto found = sequenceSpecialRegulations.find(c.code);
        // A missing entry is turned into 0, so one comparison covers both absence and value:
        // "1NNN" must not be found, while "6DOP" must give 2.
        EXPECT_EQ(found == sequenceSpecialRegulations.end() ? 0 : found->second, c.regulation) << c.code;
    }
    // Lookup is by the exact key: lower case, three or five characters and the empty string all
    // miss, and so does "9NNN", which has the right form but is not listed.
    for (const char* absent : {"4anr", "4ANr", "1NN", "1NNNN", "", "9NNN"}) {
        EXPECT_EQ(sequenceItemTypes.count(absent), 0u) << absent;
        EXPECT_EQ(sequenceSpecialRegulations.count(absent), 0u) << absent;
    }
    // Item type 4 has a text in itemTypeCodes, yet no sequence code leads to it.
    for (const auto& [code, type] : sequenceItemTypes)
        EXPECT_NE(type, 4) << code;
}

// Every entry of the code tables, against the eKasa codes.
TEST(Vocabulary, everyCodeTableEntry) {
    using Table = std::map<int, std::string>;
    EXPECT_EQ(receiptTypeCodes, (Table{{0, "PD"}, {1, "UF"}, {2, "ND"}, {3, "VY"}, {4, "VK"}}));
    EXPECT_EQ(customerIdTypeCodes, (Table{{0, "ICO"}, {1, "DIC"}, {2, "IC_DPH"}, {3, "INE"}, {4, ""}}));
    EXPECT_EQ(itemTypeCodes,
              (Table{{1, "K"}, {2, "VO"}, {3, "V"}, {4, "O"}, {5, "Z"}, {6, "OZ"}, {7, "VP"}}));
    // Rates 0 and 3 share one text, as do 1 and 4, so a text cannot be turned back into a single
    // key.
    EXPECT_EQ(vatRateTexts,
              (Table{{0, "20.00"}, {1, "10.00"}, {2, "0.00"}, {3, "20.00"}, {4, "10.00"}}));
    EXPECT_EQ(specialRegulationCodes, (Table{{0, ""}, {1, "OOD"}, {2, "PDP"}, {3, "CK"}, {4, "PT"},
                                             {5, "UD"}, {6, "ZPS"}}));
    EXPECT_EQ(sellerIdTypeCodes, (Table{{0, ""}, {1, "DIC"}, {2, "IC_DPH"}}));
    EXPECT_EQ(serviceNoticeText,
              "Záleží nám na bezchybnej funkčnosti\r\nVašej registračnej pokladnice.\r\n"
              "ODPORÚČAME VYKONÁVANIE PRAVIDELNÝCH\r\nPROFILAKTICKÝCH PREHLIADOK eKASY.\r\n\n"
              "*** Vaša servisná organizácia ***\r\n\n");
}

// All 88 item-sequence codes by item type, and the 60 that carry a special regulation: the codes
// of ten prefixes whose last letter names the regulation.
TEST(Vocabulary, everySequenceCode) {
    const std::map<int, std::vector<std::string>> byType = {
        {1, {"1NNN", "2NNN", "3NNN", "3NNP", "3NNK", "3NNZ", "3NNT", "3NNU", "4AON", "4BON",
             "4CON", "4DON", "5AON", "5BON", "5CON", "5DON", "6AOZ", "6BOZ", "6COZ", "6DOZ",
             "6AOU", "6BOU", "6COU", "6DOU", "6AOT", "6BOT", "6COT", "6DOT", "6DOK", "6AOK",
             "6BOK", "6COK", "6AON", "6BON", "6CON", "6DON", "6AOP", "6BOP", "6COP", "6DOP"}},
        {2, {"8ANN", "7NON", "7NNN"}},
        {3, {"4ANN", "5ANN", "6ANN", "6ANP", "6ANK", "6ANT", "6ANU", "6ANZ", "4ANR", "5ANR",
             "1NON", "2NON", "3NOP", "3NON", "3NOK", "3NOT", "3NOU", "3NOZ"}},
        {5, {"6BNN", "5BNN", "4BNN", "6BNP", "6BNK", "6BNT", "6BNU", "6BNZ"}},
        {6, {"4CNN", "5CNN", "6CNN", "6CNP", "6CNK", "6CNT", "6CNU", "6CNZ"}},
        {7, {"4DNN", "5DNN", "6DNN", "6DNP", "6DNK", "6DNT", "6DNU", "6DNZ"}},
        {8, {"3NNC", "6ANC"}},
        {9, {"8AON"}},
    };
    std::unordered_map<std::string, int> expected;
    // emplace keeps the first entry and reports false for a repeated code, so a code listed under
    // two types fails here instead of silently losing one of them.
    for (const auto& [type, codes] : byType)
        for (const std::string& code : codes)
            EXPECT_TRUE(expected.emplace(code, type).second) << "listed twice: " << code;
    EXPECT_EQ(expected.size(), 88u);
    EXPECT_EQ(sequenceItemTypes, expected);

    // Ten prefixes times six letters give the 60 regulated codes. Both parts must match: "3NNC"
    // has a listed prefix but no regulation letter, and "7NON" ends in N but its prefix is not
    // listed.
    const std::set<std::string> prefixes = {"3NN", "3NO", "6AN", "6AO", "6BN",
                                            "6BO", "6CN", "6CO", "6DN", "6DO"};
    const std::map<char, int> regulationByLetter = {{'N', 1}, {'P', 2}, {'K', 3},
                                                    {'T', 4}, {'U', 5}, {'Z', 6}};
    std::size_t withRegulation = 0;
    for (const auto& [code, type] : expected) {
        SCOPED_TRACE(code);
        const auto letter = regulationByLetter.find(code[3]);
        const bool regulated = prefixes.count(code.substr(0, 3)) && letter != regulationByLetter.end();
        const auto found = sequenceSpecialRegulations.find(code);
        // ASSERT is needed here because found is dereferenced below; once it holds, regulated
        // being true means that the entry exists.
        ASSERT_EQ(found != sequenceSpecialRegulations.end(), regulated);
        if (regulated) {
            EXPECT_EQ(found->second, letter->second);
            ++withRegulation;
        }
    }
    // 60 codes were matched by the rule and the table holds 60, so it has no entry outside the
    // expected codes.
    EXPECT_EQ(withRegulation, 60u);
    EXPECT_EQ(sequenceSpecialRegulations.size(), 60u);
}

TEST(XmlValidator, rulesAtTheirBoundaries) {
    struct Case {
        const char* rule;
        std::string value;
        bool passes;
    };
    // Each length rule is tried on both sides of its limits. A cash register code is 16 or 17
    // digits and nothing else, so a sign, a space, a point or a letter fails even at a permitted
    // length. The type names must match exactly, including case and trailing spaces.
    const Case cases[] = {
        {"String1To255", "", false},
        {"String1To255", std::string(255, 'a'), true},
        {"String1To255", std::string(256, 'a'), false},
        {"String1To255", std::string(255, '\x9A'), true},  // 255 Windows-1250 letters
        {"String1To1024", "", false},
        {"String1To1024", std::string(1024, 'x'), true},
        {"String1To1024", std::string(1025, 'x'), false},
        {"CashRegisterCode", "", false},
        {"CashRegisterCode", std::string(16, '7'), true},
        {"CashRegisterCode", std::string(17, '7'), true},
        {"CashRegisterCode", std::string(15, '7'), false},
        {"CashRegisterCode", std::string(18, '7'), false},
        {"CashRegisterCode", "1234567890123456A", false},
        {"CashRegisterCode", "12345678901234 56", false},
        {"CashRegisterCode", "-1234567890123456", false},
        {"CashRegisterCode", "1234567890123.456", false},
        {"CashRegisterType", "STANDARD", true},
        {"CashRegisterType", "PORTABLE", true},
        {"CashRegisterType", "standard", false},
        {"CashRegisterType", "PORTABLE ", false},
        {"CashRegisterType", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XmlValidator::validate(c.rule, c.value), c.passes) << c.rule << " of " << c.value.size();
    // The cases above cover these four rules; a fifth rule fails here until the number is raised,
    // and needs cases of its own.
    EXPECT_EQ(XmlValidator::rules.size(), 4u);
}

TEST(XmlValidator, unknownRuleNameIsAProgrammingFault) {
    // Rule names are matched by exact case. An unknown one throws instead of returning false, so a
    // misspelled name cannot pass for an invalid value.
    for (const char* name : {"String1To10", "string1to255", ""}) {
        try {
            XmlValidator::validate(name, "x");
            ADD_FAILURE() << name;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), std::string("Validator map does not contains ") + name);
        }
    }
}
