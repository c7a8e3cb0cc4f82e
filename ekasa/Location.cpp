/*
 * Holds the places a cash register can report, as coordinates, an address or free text, and writes
 * each as printable text or as name and value pairs for XML. Text values pass one length rule
 * before they are stored, in the setters or in the constructor of Other. Coordinates are taken
 * unchecked and judged later by isOnGlobe, which isComplete calls.
 */
#include "ekasa/Location.h"

#include "common/FmException.h"
#include "common/Utilities.h"
#include "ekasa/XmlValidator.h"

namespace EKasa {

namespace {

// The shared gate of the address setters; only the message differs between them.
void setChecked(std::string& field, const std::string& value, const char* message) {
    if (!XmlValidator::validate("String1To255", value))
        throw FmException(-507, message);
    field = value;
}

void writeCoordinate(std::ostream& out, double value) {
    // The notation and alignment set below would otherwise stay on the caller's stream. The width
    // needs no restoring, as it lasts for one output only.
    const std::ios::fmtflags flags = out.flags();
    out.unsetf(std::ios::floatfield);
    out.setf(std::ios::internal, std::ios::adjustfield);
    out.width(9);
    // Relies on the precision and fill set by toText. 48.148598 comes out as "0048.1486", and
    // -17.1 as "-000017.1", with the zeros between sign and digits.
    out << value;
    out.flags(flags);
}

}  // namespace

std::ostream& Gps::toText(std::ostream& out) const {
    out.precision(6);
    out.fill('0');
    out << "GPS\r\nAxisX:\t";
    writeCoordinate(out, AxisX);
    out << "\r\nAxisY:\t";
    writeCoordinate(out, AxisY);
    out << "\r\n";
    return out;
}

bool Gps::isOnGlobe() const {
    // Comparisons with NaN are false, so a non-finite value fails here as well.
    return AxisX >= -90 && AxisX <= 90 && AxisY >= -180 && AxisY <= 180;
}

Location::XmlFields Gps::xmlFields() const {
    return {{"AxisX", formatFixed(AxisX, 6)}, {"AxisY", formatFixed(AxisY, 6)}};
}

void Address::setBuildingNumber(const std::string& value) {
    setChecked(BuildingNumber, value, "Hodnota BuldingNumber nie je podla wsdl šablóny");
}

void Address::setMunicipality(const std::string& value) {
    setChecked(Municipality, value, "Hodnota Municipality nie je podla wsdl šablóny");
}

void Address::setPostalCode(const std::string& value) {
    setChecked(PostalCode, value, "Hodnota DeliveryAddress nie je podla wsdl šablóny");
}

void Address::setPropertyRegistrationNumber(const std::string& value) {
    setChecked(PropertyRegistrationNumber, value,
               "Hodnota PropertyRegistrationNumber nie je podla wsdl šablóny");
}

void Address::setStreetName(const std::string& value) {
    setChecked(StreetName, value, "Hodnota StreetName nie je podla wsdl šablóny");
}

// The fields already hold Windows-1250 text, so they are written as stored.
std::ostream& Address::toText(std::ostream& out) const {
    // Every label is written even when its field is empty, unlike in xmlFields, which leaves out
    // the optional ones.
    out << "FYZICKÁ ADRESA\r\n"
        << "Mesto:\t" << Municipality << "\r\n"
        << "Ulica:\t" << StreetName << "\r\n"
        << "PSČ:\t" << PostalCode << "\r\n"
        << "RegNum:\t" << PropertyRegistrationNumber << "\r\n"
        << "Č.Budovy:\t" << BuildingNumber << "\r\n";
    return out;
}

Location::XmlFields Address::xmlFields() const {
    // Street and town are listed even when empty; isComplete is what requires them to be filled.
    // The pairs are ordered, so a new field has to be inserted at its proper place.
    XmlFields fields = {{"StreetName", StreetName}, {"Municipality", Municipality}};
    if (!BuildingNumber.empty())
        fields.emplace_back("BuildingNumber", BuildingNumber);
    if (!PostalCode.empty())
        fields.emplace_back("PostalCode", PostalCode);
    if (!PropertyRegistrationNumber.empty())
        fields.emplace_back("PropertyRegistrationNumber", PropertyRegistrationNumber);
    return fields;
}

void PhysicalAddress::setCountry(const std::string& value) {
    setChecked(Country, value, "Hodnota Country nie je podla wsdl šablóny");
}

std::ostream& PhysicalAddress::toText(std::ostream& out) const {
    // The class name is needed: an unqualified call would be dispatched back to this method and
    // never end.
    Address::toText(out);
    out << "Štát:\t" << Country << "\r\n";
    return out;
}

// Throwing here means that no object with a refused text can exist, which is why isComplete can
// simply return true.
Other::Other(const std::string& text) {
    if (!XmlValidator::validate("String1To255", text))
        throw FmException(-507, "Lokalizačný Text nezodpovedá xml šablóne");
    text_ = text;
}

std::ostream& Other::toText(std::ostream& out) const {
    out << "OSTATNÉ\r\n" << text_ << "\r\n";
    return out;
}

}  // namespace EKasa
