#pragma once
// The eKasa identity of the business: names, tax numbers, registered address and the
// organisation unit with its cash register. Texts are narrow Windows-1250; every setter checks
// its value and throws FmException -507 on a refusal, keeping the previous value.

#include <cstdint>
#include <string>

#include "ekasa/Location.h"

namespace EKasa {

enum class CashRegisterType : int32_t {
    NONE = 0,  // not set yet
    STANDARD = 1,
    PORTABLE = 2,
};

/// The establishment and its cash register.
class OrganizationUnit {
public:
    OrganizationUnit() = default;
    OrganizationUnit(const OrganizationUnit&) = delete;
    OrganizationUnit& operator=(const OrganizationUnit&) = delete;

    std::string getOrganizationUnitName() const { return OrganizationUnitName; }
    std::string getCashRegisterCode() const { return CashRegisterCode; }
    EKasa::CashRegisterType getCashRegisterType() const { return CashRegisterType; }
    EKasa::PhysicalAddress& getPhysicalAddress() { return PhysicalAddress; }
    const EKasa::PhysicalAddress& getPhysicalAddress() const { return PhysicalAddress; }

    /// 1 to 1024 characters.
    void setOrganizationUnitName(std::string value);
    /// 16 or 17 digits.
    void setCashRegisterCode(std::string value);
    /// "STANDARD" or "PORTABLE".
    void setCashRegisterType(std::string value);

private:
    std::string OrganizationUnitName;
    std::string CashRegisterCode;
    EKasa::CashRegisterType CashRegisterType = EKasa::CashRegisterType::NONE;
    EKasa::PhysicalAddress PhysicalAddress;
};

class IdentityData {
public:
    IdentityData() = default;
    IdentityData(const IdentityData&) = delete;
    IdentityData& operator=(const IdentityData&) = delete;

    std::string getCorporateBodyFullName() const { return CorporateBodyFullName; }
    std::string getDic() const { return Dic; }
    std::string getIco() const { return Ico; }
    std::string getIcDph() const { return IcDph; }
    EKasa::PhysicalAddress& getPhysicalAddress() { return PhysicalAddress; }
    const EKasa::PhysicalAddress& getPhysicalAddress() const { return PhysicalAddress; }
    EKasa::OrganizationUnit& getOrganizationUnit() { return OrganizationUnit; }
    const EKasa::OrganizationUnit& getOrganizationUnit() const { return OrganizationUnit; }

    /// 1 to 1024 characters.
    void setCorporateBodyFullName(std::string value);
    /// DIČ: 8 or 10 digits.
    void setDic(std::string value);
    /// IČO: exactly 8 digits.
    void setIco(std::string value);
    /// IČ DPH: "SK" and 8 or 10 digits.
    void setIcDph(std::string value);

    /// A VAT payer.
    bool hasIcDph() const { return !IcDph.empty(); }
    bool isPortable() const {
        return OrganizationUnit.getCashRegisterType() == EKasa::CashRegisterType::PORTABLE;
    }

    /// The receipt header block ("Hlavička dokladu"), each line ended by CR LF.
    std::string toHeaderText() const;

private:
    std::string CorporateBodyFullName;
    std::string Dic;
    std::string Ico;
    std::string IcDph;
    EKasa::PhysicalAddress PhysicalAddress;
    EKasa::OrganizationUnit OrganizationUnit;
};

}  // namespace EKasa
