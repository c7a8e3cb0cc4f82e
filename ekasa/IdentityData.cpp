/*
 * Checks and stores the identity of a business and its cash register, and builds the receipt
 * header from it. The setters first judge the value, by a named XmlValidator rule or by counting
 * digits, and then either store it or throw, so a refused value never replaces the earlier one.
 * toHeaderText only reads these fields and the two addresses; it can run on a partly filled
 * object, where some lines drop out and others stay with an empty value.
 */
#include "ekasa/IdentityData.h"

#include <utility>

#include "common/FmException.h"
#include "common/Utilities.h"
#include "ekasa/XmlValidator.h"

namespace EKasa {

namespace {

// Takes the verdict ready-made because callers move the value in. Argument evaluation order is not
// fixed, so a check written inside the same call could look at a string already emptied by the
// move; keep it in a statement of its own.
void store(std::string& field, std::string value, bool valid, const char* message) {
    if (!valid)
        throw FmException(-507, message);
    field = std::move(value);
}

// For a single permitted length the same number is passed twice, as setIco does. The size test
// also keeps out an empty value.
bool isDigitsOfLength(const std::string& value, size_t lengthA, size_t lengthB) {
    return isAllDigits(value) && (value.size() == lengthA || value.size() == lengthB);
}

// "Street 3456\12"; the separators stay when parts are empty.
std::string streetLine(const Address& address) {
    return address.getStreetName() + ' ' + address.getPropertyRegistrationNumber() + '\\' +
           address.getBuildingNumber();
}

// The space is there even when both parts are empty, so appendLine does not drop this line.
std::string townLine(const Address& address) {
    return address.getPostalCode() + ' ' + address.getMunicipality();
}

// Leaves out lines that are completely empty, such as an unset name or country, so that they make
// no blank line in the header.
void appendLine(std::string& text, const std::string& line) {
    if (line.empty())
        return;
    text += line;
    text += "\r\n";
}

}  // namespace

void OrganizationUnit::setOrganizationUnitName(std::string value) {
    const bool valid = XmlValidator::validate("String1To1024", value);
    store(OrganizationUnitName, std::move(value), valid,
          "Hodnota OrganizationunitName nie je podla wsdl šablóny");
}

void OrganizationUnit::setCashRegisterCode(std::string value) {
    const bool valid = XmlValidator::validate("CashRegisterCode", value);
    store(CashRegisterCode, std::move(value), valid,
          "Hodnota CashRegisterCode nie je podla wsdl šablóny");
}

void OrganizationUnit::setCashRegisterType(std::string value) {
    if (!XmlValidator::validate("CashRegisterType", value))
        throw FmException(-507, "Hodnota CashRegisterType nie je podla wsdl šablóny");
    // Whatever the rule accepts other than exactly "PORTABLE" is stored as STANDARD. NONE cannot
    // be set from here and remains only until the first successful call.
    CashRegisterType = value == "PORTABLE" ? EKasa::CashRegisterType::PORTABLE
                                           : EKasa::CashRegisterType::STANDARD;
}

void IdentityData::setCorporateBodyFullName(std::string value) {
    const bool valid = XmlValidator::validate("String1To1024", value);
    store(CorporateBodyFullName, std::move(value), valid,
          "Hodnota CorporateBodyFullName nie je podla wsdl šablóny");
}

void IdentityData::setDic(std::string value) {
    const bool valid = isDigitsOfLength(value, 8, 10);
    store(Dic, std::move(value), valid, "Hodnota DIČ nie je podla wsdl šablóny");
}

void IdentityData::setIco(std::string value) {
    const bool valid = isDigitsOfLength(value, 8, 8);
    store(Ico, std::move(value), valid, "Hodnota IČO nie je podla wsdl šablóny");
}

void IdentityData::setIcDph(std::string value) {
    // The length test must stay first: it guarantees that the two indexed characters and substr(2)
    // exist. "SK2020123456" has 12 characters and leaves 10 digits to check.
    const bool valid = (value.size() == 10 || value.size() == 12) && value[0] == 'S' &&
                       value[1] == 'K' && isAllDigits(value.substr(2));
    store(IcDph, std::move(value), valid, "Hodnota IČ_DPH nie je podla wsdl šablóny");
}

std::string IdentityData::toHeaderText() const {
    std::string text;
    appendLine(text, OrganizationUnit.getOrganizationUnitName());
    appendLine(text, CorporateBodyFullName);
    appendLine(text, streetLine(PhysicalAddress));
    appendLine(text, townLine(PhysicalAddress));
    appendLine(text, PhysicalAddress.getCountry());
    // The street name alone decides whether the unit's address is printed; a unit with only a town
    // gets no block.
    const EKasa::PhysicalAddress& unitAddress = OrganizationUnit.getPhysicalAddress();
    if (!unitAddress.getStreetName().empty()) {
        appendLine(text, "Prevádzka");
        appendLine(text, streetLine(unitAddress));
        appendLine(text, townLine(unitAddress));
    }
    if (isPortable()) {
        const std::string rule(40, '-');
        appendLine(text, rule);
        appendLine(text, "Prenosná pokladnica");
        appendLine(text, rule);
    }
    // The label keeps this line and the next two from being empty, so they are printed even when
    // the value is not set. The VAT line needs its own condition for that reason.
    appendLine(text, "KP: " + OrganizationUnit.getCashRegisterCode());
    appendLine(text, "IČO: " + Ico);
    appendLine(text, "DIČ: " + Dic);
    if (hasIcDph())
        appendLine(text, "IČ DPH: " + IcDph);
    return text;
}

}  // namespace EKasa
