#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "ekasa/Vocabulary.h"
#include "ekasa/XmlValidator.h"

using namespace EKasa;

TEST(Vocabulary, serviceNoticeIsWindows1250OfItsFixedLength) {
    EXPECT_EQ(serviceNoticeText.size(), 178u);
    EXPECT_EQ(serviceNoticeText.substr(0, 3), "Z\xE1l");
    EXPECT_EQ(std::string("Č"), "\xC8");
    EXPECT_EQ(serviceNoticeText.substr(serviceNoticeText.size() - 5), "**\r\n\n");
    EXPECT_EQ(itemAttributeLetters, "QMJDRVS");
}

TEST(Vocabulary, codeTables) {
    EXPECT_EQ(receiptTypeCodes.at(0), "PD");
    EXPECT_EQ(receiptTypeCodes.at(3), "VY");
    EXPECT_EQ(receiptTypeCodes.count(5), 0u);
    EXPECT_EQ(receiptTypeCodes.count(6), 0u);
    EXPECT_EQ(customerIdTypeCodes.at(2), "IC_DPH");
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
        EXPECT_EQ(found == sequenceSpecialRegulations.end() ? 0 : found->second, c.regulation) << c.code;
    }
    for (const char* absent : {"4anr", "4ANr", "1NN", "1NNNN", "", "9NNN"}) {
        EXPECT_EQ(sequenceItemTypes.count(absent), 0u) << absent;
        EXPECT_EQ(sequenceSpecialRegulations.count(absent), 0u) << absent;
    }
    for (const auto& [code, type] : sequenceItemTypes)
        EXPECT_NE(type, 4) << code;
}

TEST(XmlValidator, rulesAtTheirBoundaries) {
    struct Case {
        const char* rule;
        std::string value;
        bool passes;
    };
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
    EXPECT_EQ(XmlValidator::rules.size(), 4u);
}

TEST(XmlValidator, unknownRuleNameIsAProgrammingFault) {
    for (const char* name : {"String1To10", "string1to255", ""}) {
        try {
            XmlValidator::validate(name, "x");
            ADD_FAILURE() << name;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), std::string("Validator map does not contains ") + name);
        }
    }
}
