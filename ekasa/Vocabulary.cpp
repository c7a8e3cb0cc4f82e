/*
 * Holds constant lookup tables that turn numeric types into eKasa codes and four-character item
 * sequences into those numbers. A sequence gives its item type through one table and its special
 * regulation through another, and each number then selects a text in its own code table. Not every
 * number or sequence has an entry, so a lookup must allow for a miss, which differs from an entry
 * with empty text.
 */
#include "ekasa/Vocabulary.h"

// Each accented letter must end up as one Windows-1250 byte; in UTF-8 it would take two. Text
// lines end in CR LF, blank ones in a bare LF.
const std::string serviceNoticeText =
    "Záleží nám na bezchybnej funkčnosti\r\n"
    "Vašej registračnej pokladnice.\r\n"
    "ODPORÚČAME VYKONÁVANIE PRAVIDELNÝCH\r\n"
    "PROFILAKTICKÝCH PREHLIADOK eKASY.\r\n"
    "\n"
    "*** Vaša servisná organizácia ***\r\n"
    "\n";

const std::string itemAttributeLetters = "QMJDRVS";

namespace EKasa {

const std::map<int, std::string> receiptTypeCodes = {
    {0, "PD"}, {1, "UF"}, {2, "ND"}, {3, "VY"}, {4, "VK"},
};

const std::map<int, std::string> customerIdTypeCodes = {
    {0, "ICO"}, {1, "DIC"}, {2, "IC_DPH"}, {3, "INE"}, {4, ""},
};

const std::map<int, std::string> itemTypeCodes = {
    {1, "K"}, {2, "VO"}, {3, "V"}, {4, "O"}, {5, "Z"}, {6, "OZ"}, {7, "VP"},
};

// Indexes 0 and 3 share a text, as do 1 and 4, so the index cannot be recovered from the rate.
const std::map<int, std::string> vatRateTexts = {
    {0, "20.00"}, {1, "10.00"}, {2, "0.00"}, {3, "20.00"}, {4, "10.00"},
};

const std::map<int, std::string> specialRegulationCodes = {
    {0, ""}, {1, "OOD"}, {2, "PDP"}, {3, "CK"}, {4, "PT"}, {5, "UD"}, {6, "ZPS"},
};

const std::map<int, std::string> sellerIdTypeCodes = {
    {0, ""}, {1, "DIC"}, {2, "IC_DPH"},
};

// All four characters count: "6ANN" is type 3, but "6ANC" is 8. If a code were listed twice, only
// one entry would survive, without an error.
const std::unordered_map<std::string, int> sequenceItemTypes = {
    {"1NNN", 1}, {"2NNN", 1}, {"3NNN", 1}, {"3NNP", 1}, {"3NNK", 1}, {"3NNZ", 1}, {"3NNT", 1},
    {"3NNU", 1}, {"4AON", 1}, {"4BON", 1}, {"4CON", 1}, {"4DON", 1}, {"5AON", 1}, {"5BON", 1},
    {"5CON", 1}, {"5DON", 1}, {"6AOZ", 1}, {"6BOZ", 1}, {"6COZ", 1}, {"6DOZ", 1}, {"6AOU", 1},
    {"6BOU", 1}, {"6COU", 1}, {"6DOU", 1}, {"6AOT", 1}, {"6BOT", 1}, {"6COT", 1}, {"6DOT", 1},
    {"6DOK", 1}, {"6AOK", 1}, {"6BOK", 1}, {"6COK", 1}, {"6AON", 1}, {"6BON", 1}, {"6CON", 1},
    {"6DON", 1}, {"6AOP", 1}, {"6BOP", 1}, {"6COP", 1}, {"6DOP", 1},

    {"8ANN", 2}, {"7NON", 2}, {"7NNN", 2},

    {"4ANN", 3}, {"5ANN", 3}, {"6ANN", 3}, {"6ANP", 3}, {"6ANK", 3}, {"6ANT", 3}, {"6ANU", 3},
    {"6ANZ", 3}, {"4ANR", 3}, {"5ANR", 3}, {"1NON", 3}, {"2NON", 3}, {"3NOP", 3}, {"3NON", 3},
    {"3NOK", 3}, {"3NOT", 3}, {"3NOU", 3}, {"3NOZ", 3},

    {"6BNN", 5}, {"5BNN", 5}, {"4BNN", 5}, {"6BNP", 5}, {"6BNK", 5}, {"6BNT", 5}, {"6BNU", 5},
    {"6BNZ", 5},

    {"4CNN", 6}, {"5CNN", 6}, {"6CNN", 6}, {"6CNP", 6}, {"6CNK", 6}, {"6CNT", 6}, {"6CNU", 6},
    {"6CNZ", 6},

    {"4DNN", 7}, {"5DNN", 7}, {"6DNN", 7}, {"6DNP", 7}, {"6DNK", 7}, {"6DNT", 7}, {"6DNU", 7},
    {"6DNZ", 7},

    {"3NNC", 8}, {"6ANC", 8},

    {"8AON", 9},
};

namespace {

// Every code of the ten prefixes ending in a regulation letter; the letter gives the value.
std::unordered_map<std::string, int> makeSpecialRegulations() {
    static const char* const prefixes[] = {"3NN", "3NO", "6AN", "6AO", "6BN",
                                           "6BO", "6CN", "6CO", "6DN", "6DO"};
    static const std::pair<char, int> letters[] = {{'N', 1}, {'P', 2}, {'K', 3},
                                                   {'T', 4}, {'U', 5}, {'Z', 6}};
    std::unordered_map<std::string, int> table;
    // Ten prefixes times six letters give 60 keys: "3NN" with 'P' becomes "3NNP" with value 2,
    // which is "PDP" in specialRegulationCodes. "1NNN" gets no entry, because its prefix is not
    // listed.
    for (const char* prefix : prefixes)
        for (const auto& [letter, value] : letters)
            table.emplace(std::string(prefix) + letter, value);
    return table;
}

}  // namespace

const std::unordered_map<std::string, int> sequenceSpecialRegulations = makeSpecialRegulations();

}  // namespace EKasa
