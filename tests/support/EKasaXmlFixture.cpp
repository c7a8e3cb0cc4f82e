/*
 * Builds the authentication and identification XML by appending text, with no XML library between
 * the spec and the bytes. Each document function puts the prefix and its namespace declaration on
 * the root element, then writes the spec's values in a fixed order through one writer. An optional
 * value that is absent drops its element, so a test can leave out a single field.
 */
#include "tests/support/EKasaXmlFixture.h"

#include <utility>

#include "common/Base64.h"

namespace fixture {

namespace {

// Keeps no stack of open elements: the caller must pair each open with a close of the same name,
// in nesting order.
class XmlWriter {
public:
    explicit XmlWriter(std::string prefix) : prefix_(std::move(prefix)) {}

    void open(const std::string& name, const std::string& attributes = "") {
        text_ += "<" + prefix_ + name + attributes + ">\n";
    }
    void close(const std::string& name) { text_ += "</" + prefix_ + name + ">\n"; }
    void element(const std::string& name, const std::optional<std::string>& value) {
        // An absent value writes nothing, while an empty string still writes an element with no
        // content.
        if (value)
            text_ += "<" + prefix_ + name + ">" + *value + "</" + prefix_ + name + ">\n";
    }
    const std::string& text() const { return text_; }

private:
    std::string prefix_;
    std::string text_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
};

std::string namespaceAttribute(const std::string& prefix) {
    if (prefix.empty())
        return "";
    // The prefix carries its own colon: "ekasa:" is cut to "ekasa" and gives xmlns:ekasa. The
    // leading space is needed because open() joins attributes directly to the name.
    return " xmlns:" + prefix.substr(0, prefix.find(':')) + "=\"http://example.test/ekasa\"";
}

void writeAddress(XmlWriter& xml, const AddressXml& address) {
    xml.open("PhysicalAddress");
    xml.element("Country", address.country);
    xml.element("Municipality", address.municipality);
    xml.element("StreetName", address.streetName);
    xml.element("BuildingNumber", address.buildingNumber);
    xml.element("PropertyRegistrationNumber", address.propertyRegistrationNumber);
    xml.element("PostalCode", address.postalCode);
    xml.close("PhysicalAddress");
}

}  // namespace

std::string authXml(const AuthXmlSpec& spec) {
    std::string data = base64Encode(spec.keystore);
    // Zero means unwrapped, and the loop would never advance with it. Ten characters at width 4
    // give lines of 4, 4 and 2.
    if (spec.wrapColumns > 0) {
        std::string wrapped;
        for (size_t at = 0; at < data.size(); at += spec.wrapColumns)
            wrapped += "\r\n\t\t" + data.substr(at, spec.wrapColumns);
        data = wrapped + "\r\n\t";
    }
    XmlWriter xml(spec.prefix);
    xml.open("AuthData", namespaceAttribute(spec.prefix));
    xml.element("CertificateAlias", spec.alias);
    xml.element("KeyStoreType", spec.keyStoreType);
    xml.element("Data", data);
    xml.close("AuthData");
    return xml.text();
}

std::string identityXml(const IdentityXmlSpec& spec) {
    XmlWriter xml(spec.prefix);
    xml.open("Identity", namespaceAttribute(spec.prefix));
    xml.open("IdentityData");
    xml.element("Dic", spec.dic);
    xml.element("Ico", spec.ico);
    xml.element("IcDph", spec.icDph);
    xml.element("CorporateBodyFullName", spec.corporateBodyFullName);
    if (spec.corporateAddress)
        writeAddress(xml, *spec.corporateAddress);
    // Without the unit, its name, register code, type and address are all ignored.
    if (spec.organizationUnit) {
        xml.open("OrganizationUnit");
        xml.element("OrganizationUnitName", spec.organizationUnitName);
        xml.element("CashRegisterCode", spec.cashRegisterCode);
        xml.element("CashRegisterType", spec.cashRegisterType);
        if (spec.unitAddress)
            writeAddress(xml, *spec.unitAddress);
        xml.close("OrganizationUnit");
    }
    xml.close("IdentityData");
    xml.close("Identity");
    return xml.text();
}

}  // namespace fixture
