/*
 * Finds a predicate by its rule name and returns its verdict. A new rule needs only another table
 * entry, whose name callers must spell exactly the same.
 */
#include "ekasa/XmlValidator.h"

#include <stdexcept>

#include "common/Utilities.h"

namespace EKasa {

// Lengths count bytes: for String1To255, 255 bytes give 254 and pass, while 256 give 255 and are
// refused.
const std::unordered_map<std::string, XmlValidator::Check> XmlValidator::rules = {
    // Length minus one as unsigned: an empty text wraps round and fails.
    {"String1To1024", [](const std::string& v) { return v.size() - 1 < 1024; }},
    {"String1To255", [](const std::string& v) { return v.size() - 1 < 255; }},
    {"CashRegisterCode",
     [](const std::string& v) { return isAllDigits(v) && (v.size() == 16 || v.size() == 17); }},
    {"CashRegisterType", [](const std::string& v) { return v == "STANDARD" || v == "PORTABLE"; }},
};

bool XmlValidator::validate(const std::string& rule, const std::string& value) {
    auto it = rules.find(rule);
    if (it == rules.end())
        throw std::runtime_error("Validator map does not contains " + rule);
    return it->second(value);
}

}  // namespace EKasa
