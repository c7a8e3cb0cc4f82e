#pragma once
// The eKasa field rules by name. Every setter of the eKasa model that stores a rule-bound text
// asks validate first and throws FmException -507 with its own message on a refusal.

#include <functional>
#include <string>
#include <unordered_map>

namespace EKasa {

class XmlValidator {
public:
    using Check = std::function<bool(const std::string&)>;

    /// The four rules: "String1To1024", "String1To255", "CashRegisterCode", "CashRegisterType".
    static const std::unordered_map<std::string, Check> rules;

    /// The answer of the named rule for `value`. Throws std::runtime_error for an unknown rule
    /// name (a programming fault); never throws for a refused value.
    static bool validate(const std::string& rule, const std::string& value);
};

}  // namespace EKasa
