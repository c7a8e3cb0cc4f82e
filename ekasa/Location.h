#pragma once
// eKasa locations of a portable cash register: GPS, a physical address or an other text.
// Texts are narrow Windows-1250, stored as given; rule-checked setters throw FmException -507.

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace EKasa {

class Location {
public:
    using XmlFields = std::vector<std::pair<std::string, std::string>>;

    virtual ~Location() = default;

    /// Writes the printable text, each line ending in CR LF.
    virtual std::ostream& toText(std::ostream& out) const = 0;
    virtual std::string xmlElementName() const = 0;
    /// Ordered (element name, value) pairs.
    virtual XmlFields xmlFields() const = 0;
    /// Whether the location may be sent.
    virtual bool isComplete() const = 0;
    /// 0 GPS, 1 address, 2 other.
    virtual int kind() const = 0;

protected:
    Location() = default;
    Location(const Location&) = default;
    Location& operator=(const Location&) = default;
};

class Gps : public Location {
public:
    /// -1 stands for a coordinate that was not given.
    Gps(double axisX, double axisY) : AxisX(axisX), AxisY(axisY) {}

    double getAxisX() const { return AxisX; }
    double getAxisY() const { return AxisY; }

    /// Coordinates in general notation, 6 significant digits, 9 wide, '0' filled after the sign;
    /// the precision 6 and the fill '0' stay set on `out`.
    std::ostream& toText(std::ostream& out) const override;
    std::string xmlElementName() const override { return "ekasa:Gps"; }
    XmlFields xmlFields() const override;
    /// Both coordinates given and on the globe.
    bool isComplete() const override { return AxisX > -1 && AxisY > -1 && isOnGlobe(); }
    /// The latitude (X) within -90..90 and the longitude (Y) within -180..180, both finite.
    bool isOnGlobe() const;
    int kind() const override { return 0; }

private:
    double AxisX;
    double AxisY;
};

class Address : public Location {
public:
    Address() = default;

    std::string getBuildingNumber() const { return BuildingNumber; }
    std::string getMunicipality() const { return Municipality; }
    std::string getPostalCode() const { return PostalCode; }
    std::string getPropertyRegistrationNumber() const { return PropertyRegistrationNumber; }
    std::string getStreetName() const { return StreetName; }

    // Rule "String1To255" (so never empty); a refused value leaves the field as it was.
    void setBuildingNumber(const std::string& value);
    void setMunicipality(const std::string& value);
    void setPostalCode(const std::string& value);
    void setPropertyRegistrationNumber(const std::string& value);
    void setStreetName(const std::string& value);

    std::ostream& toText(std::ostream& out) const override;
    std::string xmlElementName() const override { return "ekasa:PhysicalAddress"; }
    /// StreetName, Municipality, then BuildingNumber, PostalCode, PropertyRegistrationNumber
    /// where not empty.
    XmlFields xmlFields() const override;
    bool isComplete() const override { return !Municipality.empty() && !StreetName.empty(); }
    int kind() const override { return 1; }

private:
    std::string BuildingNumber;
    std::string Municipality;
    std::string PostalCode;
    std::string PropertyRegistrationNumber;
    std::string StreetName;
};

/// An address with a country: the registered address of the business and its unit.
class PhysicalAddress : public Address {
public:
    PhysicalAddress() = default;

    std::string getCountry() const { return Country; }
    void setCountry(const std::string& value);

    std::ostream& toText(std::ostream& out) const override;
    bool isComplete() const override { return !Country.empty() && Address::isComplete(); }

private:
    std::string Country;
};

class Other : public Location {
public:
    /// Rule "String1To255"; FmException -507 otherwise.
    explicit Other(const std::string& text);

    std::string getText() const { return text_; }

    std::ostream& toText(std::ostream& out) const override;
    std::string xmlElementName() const override { return "ekasa:Other"; }
    XmlFields xmlFields() const override { return {}; }
    bool isComplete() const override { return true; }
    int kind() const override { return 2; }

private:
    std::string text_;
};

}  // namespace EKasa
