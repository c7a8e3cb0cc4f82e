#pragma once
// The certificate and private key of a PKCS#12 keystore opened from memory (OpenSSL libcrypto),
// the SHA-256 digest in Base64, and the errors of opening a keystore.

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include <openssl/types.h>

/// A keystore that cannot be read; the message says why.
class OpenSSLException : public std::runtime_error {
public:
    explicit OpenSSLException(const std::string& message) : std::runtime_error(message) {}
};

namespace OpenSSL {

/// A protected keystore opened without its password or with a wrong one.
class X509PasswordException : public OpenSSLException {
public:
    X509PasswordException(const std::string& message, bool passwordMissing)
        : OpenSSLException(message), passwordMissing_(passwordMissing) {}

    /// True when no password was given, false when the given one is wrong.
    bool passwordMissing() const { return passwordMissing_; }

private:
    bool passwordMissing_;
};

/// Short attribute name ("CN", "OU", ...) to its value in UTF-8; of repeated names the last wins.
using NameMap = std::map<std::string, std::string>;

/// The certificate and key of a keystore; never changes after construction.
class Pkcs12Certificate {
public:
    /// Opens the keystore with its MAC checked. A keystore whose MAC passes with the empty
    /// password (or none) opens with any password.
    /// @throw OpenSSLException "Data nie sú typu pkcs" for bytes that are no PKCS#12 structure,
    ///        "P12 could not be loaded" when no certificate comes out
    /// @throw X509PasswordException for a missing or wrong password of a protected keystore
    Pkcs12Certificate(const uint8_t* bytes, int32_t count, std::string password);
    ~Pkcs12Certificate();
    Pkcs12Certificate(const Pkcs12Certificate&) = delete;
    Pkcs12Certificate& operator=(const Pkcs12Certificate&) = delete;

    NameMap getSubject() const;
    NameMap getIssuer() const;

    /// Start and end of validity (UTC instants); -1 when the time cannot be read.
    std::time_t getNotBefore() const;
    std::time_t getNotAfter() const;

    /// Days from now (the clock seam) to the end of validity, negative when past; 0 when a time
    /// cannot be read.
    double daysLeft() const;
    bool isValid() const { return daysLeft() > 0; }

private:
    struct CertificateFree {
        void operator()(X509* certificate) const;
    };
    struct KeyFree {
        void operator()(EVP_PKEY* key) const;
    };

    // Declared in this order so that the key is freed before the certificate.
    std::unique_ptr<X509, CertificateFree> certificate_;
    std::unique_ptr<EVP_PKEY, KeyFree> privateKey_;
};

/// Reads the keystore from `stream`, checks its MAC and extracts key and certificate.
/// Returns the result of the extraction (1 on success). Throws as the constructor above.
int parsePkcs12(BIO* stream, const char* password, EVP_PKEY** key, X509** certificate);

/// The attribute value as UTF-8; an empty text when it cannot be converted.
std::string asn1StringToUtf8(const ASN1_STRING* value);

/// The fields of a validity time in UTC (UTCTime years 00-49 are 20yy, 50-99 are 19yy).
/// False when the time cannot be read.
bool parseAsn1Time(const ASN1_TIME* time, std::tm& fields);

/// Base64 of the SHA-256 digest of the text's bytes (44 characters).
std::string sha256Base64(const std::string& text);

}  // namespace OpenSSL
