#pragma once
// The eKasa authentication file (PKCS#12 keystore in Base64, certificate alias) and
// identification file (identity of the business and its cash register), loaded together with
// the keystore password, and the check that the certificate belongs to that cash register.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "ekasa/IdentityData.h"
#include "ekasa/Pkcs12Certificate.h"

namespace EKasa {

/// The keystore with its password and the alias of its certificate.
class AuthData {
public:
    AuthData(std::vector<uint8_t> keystoreBytes, std::string keystorePassword)
        : keystore(std::move(keystoreBytes)), password(std::move(keystorePassword)) {}

    /// Keeps 16 or 17 digits (separators dropped); anything else leaves the alias empty.
    void setCertificateAlias(const std::string& alias);
    std::string getCertificateAlias() const { return certificateAlias; }
    const std::vector<uint8_t>& getKeystore() const { return keystore; }
    std::string getPassword() const { return password; }

    /// Opens the keystore. @throw OpenSSLException, OpenSSL::X509PasswordException
    std::unique_ptr<OpenSSL::Pkcs12Certificate> loadCertificate() const;

private:
    std::vector<uint8_t> keystore;
    std::string password;
    std::string certificateAlias;
};

class Auth {
public:
    /// Loads both files (paths in Windows-1250). @throw FmException -1116 when a file is
    /// missing (the authentication file is checked first) or is no XML document.
    Auth(const std::string& authPath, const std::string& identityPath, const std::string& password);
    Auth(const Auth&) = delete;
    Auth& operator=(const Auth&) = delete;

    /// True when the keystore opens, its alias, the cash register code and the subject's "OU"
    /// agree and the certificate has not expired; otherwise false with the reason in `message`
    /// ("Bad xml structure", "ORP sa nezhodujú", "Certifikát je neplatný"). On true `message` is
    /// left alone. The exceptions of getAuthData, parseIdentityData and the keystore pass through.
    bool verify(std::string& message) const;

    /// @throw FmException -1117 when "Data", "CertificateAlias" or "KeyStoreType" is missing.
    AuthData getAuthData() const;
    /// Empty when a required element is missing; a refused value throws its setter's error.
    std::unique_ptr<IdentityData> getIdentityData() const;
    std::string getPassword() const { return password_; }

private:
    pugi::xml_document authDocument_;
    pugi::xml_document identityDocument_;
    std::string password_;
};

/// The identity read from an identification document; empty when a required element is missing.
/// @throw FmException -507 from a setter, std::range_error for a text that is not UTF-8
std::unique_ptr<IdentityData> parseIdentityData(const pugi::xml_document& document);

}  // namespace EKasa

/// The first element at or below `node`, in document order, whose name or local name (the name
/// after its first ':') is `name`; a null node when there is none.
pugi::xml_node findByLocalName(const char* name, pugi::xml_node node);

/// The first direct child of `node` whose local name is `name`; a null node when there is none.
pugi::xml_node findChildByLocalName(pugi::xml_node node, const char* name);
