/*
 * Loads two XML documents and compares what they say about a cash register with the certificate in
 * the keystore. The constructor parses both files; getAuthData() decodes the keystore and reduces
 * the alias to digits, parseIdentityData() builds the identity, and verify() joins the two with
 * the certificate's subject. Elements are found by local name, so namespace prefixes do not
 * matter. Names and address texts are converted from UTF-8 to Windows-1250 before they reach the
 * setters.
 */
#include "ekasa/Auth.h"

#include <climits>
#include <cstring>

#include "common/Base64.h"
#include "common/FmException.h"
#include "common/Utilities.h"
#include "ekasa/TextConversion.h"
#include "platform/Files.h"

namespace {

// "a:Data" gives "Data", and a name without a colon is returned whole. The result points into the
// argument, so it lasts as long as the node's name does.
const char* localName(const char* name) {
    const char* colon = std::strchr(name, ':');
    return colon ? colon + 1 : name;
}

// A missing element and an empty one both give an empty string, so callers that must tell them
// apart test the node itself.
std::string textOf(pugi::xml_node element) {
    return element.text().get();
}

void loadDocument(pugi::xml_document& document, const std::string& path) {
    std::string bytes;
    // An unreadable file, malformed XML and a document without a root element end in the same
    // error. load_buffer() parses a copy of its own, so `bytes` may go when the function returns.
    if (!platform::readFile(path, bytes) ||
        document.load_buffer(bytes.data(), bytes.size()).status != pugi::status_ok ||
        !document.document_element())
        throw FmException(-1116, "Xml data sa nepodarilo načítať");
}

// The white space XML allows between the characters of a base64Binary value.
std::string withoutXmlWhiteSpace(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            out += c;
    return out;
}

// Fills one of the two addresses; false when "Country", "Municipality" or "StreetName" is missing.
bool readAddress(pugi::xml_node element, EKasa::PhysicalAddress& address) {
    const pugi::xml_node country = findByLocalName("Country", element);
    const pugi::xml_node municipality = findByLocalName("Municipality", element);
    const pugi::xml_node streetName = findByLocalName("StreetName", element);
    const pugi::xml_node buildingNumber = findByLocalName("BuildingNumber", element);
    const pugi::xml_node registrationNumber = findByLocalName("PropertyRegistrationNumber", element);
    const pugi::xml_node postalCode = findByLocalName("PostalCode", element);
    // The required elements are tested before the first setter runs, so a false result leaves
    // `address` untouched. The three optional ones are set just when present.
    if (!country || !municipality || !streetName)
        return false;
    address.setCountry(utf8ToCp1250(textOf(country)));
    address.setMunicipality(utf8ToCp1250(textOf(municipality)));
    address.setStreetName(utf8ToCp1250(textOf(streetName)));
    if (buildingNumber)
        address.setBuildingNumber(utf8ToCp1250(textOf(buildingNumber)));
    if (registrationNumber)
        address.setPropertyRegistrationNumber(textOf(registrationNumber));
    if (postalCode)
        address.setPostalCode(textOf(postalCode));
    return true;
}

}  // namespace

// Depth first, each node before its children, without recursion so that deep nesting cannot
// exhaust the stack.
pugi::xml_node findByLocalName(const char* name, pugi::xml_node node) {
    if (!node)
        return std::strcmp(node.name(), name) == 0 ? node : pugi::xml_node();
    pugi::xml_node current = node;
    // For a tree a(b(c), d) the order is a, b, c, d: after c the walk climbs to b, whose next
    // sibling is d.
    for (;;) {
        if (std::strcmp(current.name(), name) == 0 ||
            std::strcmp(localName(current.name()), name) == 0)
            return current;
        if (current.first_child()) {
            current = current.first_child();
            continue;
        }
        // Climbing stops at the start node, so its own siblings are not searched. Being back at
        // the start means that the whole subtree has been seen without a match.
        while (current != node && !current.next_sibling())
            current = current.parent();
        if (current == node)
            return {};
        current = current.next_sibling();
    }
}

pugi::xml_node findChildByLocalName(pugi::xml_node node, const char* name) {
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (std::strcmp(localName(child.name()), name) == 0)
            return child;
    return {};
}

namespace EKasa {

void AuthData::setCertificateAlias(const std::string& alias) {
    const std::string digits = isAllDigits(alias) ? alias : keepDigits(alias);
    // Digits are counted after the separators have gone: 16 digits in hyphenated groups are
    // accepted, while 15 or 18 digits leave the alias empty.
    certificateAlias = digits.size() == 16 || digits.size() == 17 ? digits : std::string();
}

std::unique_ptr<OpenSSL::Pkcs12Certificate> AuthData::loadCertificate() const {
    // The certificate constructor takes its length as int32_t; a larger size would not survive the
    // cast below, so it is refused first.
    if (keystore.size() > static_cast<size_t>(INT32_MAX))
        throw OpenSSLException("P12 could not be loaded");
    return std::make_unique<OpenSSL::Pkcs12Certificate>(
        keystore.data(), static_cast<int32_t>(keystore.size()), password);
}

Auth::Auth(const std::string& authPath, const std::string& identityPath,
           const std::string& password)
    : password_(password) {
    // Both files are tested for existence before either is parsed, so a missing identification
    // file is reported ahead of a malformed authentication file.
    if (!platform::fileExists(authPath))
        throw FmException(-1116, "Autentifikačný úbor: '" + authPath + "' neexistuje!");
    if (!platform::fileExists(identityPath))
        throw FmException(-1116, "Identifikačný súbor: '" + identityPath + "' neexistuje!");
    loadDocument(authDocument_, authPath);
    loadDocument(identityDocument_, identityPath);
}

AuthData Auth::getAuthData() const {
    const pugi::xml_node root = authDocument_.document_element();
    const pugi::xml_node data = findByLocalName("Data", root);
    const pugi::xml_node alias = findByLocalName("CertificateAlias", root);
    const pugi::xml_node keyStoreType = findByLocalName("KeyStoreType", root);
    // "KeyStoreType" merely has to be present; its text is not read.
    if (!data || !alias || !keyStoreType)
        throw FmException(-1117, "Xml dokument nie je v správnom formáte");
    // Files of the authority wrap the Base64 text over lines.
    AuthData authData(base64Decode(withoutXmlWhiteSpace(textOf(data))), password_);
    authData.setCertificateAlias(textOf(alias));
    return authData;
}

std::unique_ptr<IdentityData> Auth::getIdentityData() const {
    return parseIdentityData(identityDocument_);
}

bool Auth::verify(std::string& message) const {
    const AuthData authData = getAuthData();
    const std::unique_ptr<IdentityData> identity = parseIdentityData(identityDocument_);
    // Opened before the identity is looked at: a keystore that does not open is reported first.
    const std::unique_ptr<OpenSSL::Pkcs12Certificate> certificate = authData.loadCertificate();
    if (!identity) {
        message = "Bad xml structure";
        return false;
    }
    const OpenSSL::NameMap subject = certificate->getSubject();
    const auto unit = subject.find("OU");
    // A subject without "OU" counts as an empty unit, which leaves the decision to the comparison
    // below.
    const std::string subjectUnit = unit != subject.end() ? unit->second : std::string();
    const std::string cashRegisterCode = identity->getOrganizationUnit().getCashRegisterCode();
    // Two comparisons are enough to make all three equal. The alias has already lost its
    // separators in setCertificateAlias(), so the other two must match its bare digits exactly.
    if (authData.getCertificateAlias() != cashRegisterCode || cashRegisterCode != subjectUnit) {
        message = "ORP sa nezhodujú";
        return false;
    }
    // Tested last, so a certificate that is both foreign and expired is reported as a mismatch.
    if (!certificate->isValid()) {
        message = "Certifikát je neplatný";
        return false;
    }
    return true;
}

std::unique_ptr<IdentityData> parseIdentityData(const pugi::xml_document& document) {
    const pugi::xml_node identityElement =
        findByLocalName("IdentityData", document.document_element());
    if (!identityElement)
        return nullptr;
    const pugi::xml_node dic = findByLocalName("Dic", identityElement);
    const pugi::xml_node ico = findByLocalName("Ico", identityElement);
    const pugi::xml_node icDph = findByLocalName("IcDph", identityElement);
    const pugi::xml_node fullName = findByLocalName("CorporateBodyFullName", identityElement);
    const pugi::xml_node unitElement = findByLocalName("OrganizationUnit", identityElement);
    if (!unitElement)
        return nullptr;
    const pugi::xml_node unitName = findByLocalName("OrganizationUnitName", unitElement);
    const pugi::xml_node registerType = findByLocalName("CashRegisterType", unitElement);
    const pugi::xml_node registerCode = findByLocalName("CashRegisterCode", unitElement);
    // The organization unit can hold a "PhysicalAddress" too. A search in depth would return that
    // one if the unit came first in the document, so only direct children are looked at here.
    const pugi::xml_node corporateAddress =
        findChildByLocalName(identityElement, "PhysicalAddress");
    if (!corporateAddress || !fullName || !dic || !registerType || !registerCode)
        return nullptr;

    auto identity = std::make_unique<IdentityData>();
    identity->setCorporateBodyFullName(utf8ToCp1250(textOf(fullName)));
    identity->setDic(utf8ToCp1250(textOf(dic)));
    if (ico)
        identity->setIco(textOf(ico));
    // An empty "IcDph" is treated as absent and does not reach the setter, whereas "Ico" is passed
    // on even when empty.
    if (icDph && !textOf(icDph).empty())
        identity->setIcDph(textOf(icDph));
    if (!readAddress(corporateAddress, identity->getPhysicalAddress()))
        return nullptr;

    OrganizationUnit& unit = identity->getOrganizationUnit();
    unit.setCashRegisterType(textOf(registerType));
    unit.setCashRegisterCode(textOf(registerCode));
    if (unitName && !textOf(unitName).empty())
        unit.setOrganizationUnitName(utf8ToCp1250(textOf(unitName)));

    const pugi::xml_node unitAddress = findByLocalName("PhysicalAddress", unitElement);
    // The unit's address may be left out, but one that is present must be complete: otherwise the
    // whole identity is dropped, including the parts already filled.
    if (unitAddress && !readAddress(unitAddress, unit.getPhysicalAddress()))
        return nullptr;
    return identity;
}

}  // namespace EKasa
