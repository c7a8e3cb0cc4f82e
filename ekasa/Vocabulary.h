#pragma once
// eKasa code tables and the item-sequence tables. Built once before main and only read afterwards,
// so every thread reads them without a lock.

#include <map>
#include <string>
#include <unordered_map>

/// Notice of the service organisation shown by the service information (Windows-1250, 178 bytes).
extern const std::string serviceNoticeText;
/// Letters that start an item attribute after '^' inside an item line.
extern const std::string itemAttributeLetters;

namespace EKasa {

/// Receipt type -> eKasa code; the paragon types 5 and 6 have no entry.
extern const std::map<int, std::string> receiptTypeCodes;
/// Customer-ID type -> eKasa code; 4 (none) is the empty text.
extern const std::map<int, std::string> customerIdTypeCodes;
/// Item type -> eKasa code; types 8 and 9 have no entry.
extern const std::map<int, std::string> itemTypeCodes;
/// VAT rate index -> rate in percent with two decimals.
extern const std::map<int, std::string> vatRateTexts;
/// Special regulation -> eKasa code; 0 (none) is the empty text.
extern const std::map<int, std::string> specialRegulationCodes;
/// Seller-ID type -> eKasa code; 0 (none) is the empty text.
extern const std::map<int, std::string> sellerIdTypeCodes;

/// Four-character item-sequence code -> item type (88 codes).
extern const std::unordered_map<std::string, int> sequenceItemTypes;
/// Four-character item-sequence code -> special regulation (60 codes, a subset of the above).
extern const std::unordered_map<std::string, int> sequenceSpecialRegulations;

}  // namespace EKasa
