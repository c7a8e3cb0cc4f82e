#pragma once
// PKCS#12 keystores for tests, made with libcrypto: an EC key and a self-signed certificate
// with the given names and validity times.

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

/// One attribute of an X.509 name; the value is UTF-8.
struct NameEntry {
    std::string field;  // "CN", "OU", "O", "C", ...
    std::string value;
    bool bmpString = false;  // stored as a BMPString instead of the default string type
};

struct KeystoreSpec {
    std::vector<NameEntry> subject{{"CN", "Test"}};
    std::vector<NameEntry> issuer;  // empty: the subject
    // ASN.1 time texts: 13 characters give a UTCTime, 15 a GeneralizedTime.
    std::string notBefore = "240101000000Z";
    std::string notAfter = "340101000000Z";
    std::optional<std::string> password = std::string("heslo");  // nullopt: none at all
    bool mac = true;
    // RC2-40 certificate bag and 3DES key bag, made in a library context of its own with the
    // "legacy" provider, so the process's default context is left as it was.
    bool legacyCipher = false;
};

/// The DER bytes of the keystore.
std::string makePkcs12(const KeystoreSpec& spec);

/// The certificate alone as a PEM text (no PKCS#12 structure).
std::string makeCertificatePem(const KeystoreSpec& spec);

/// The ASN.1 time text of an instant: a UTCTime for the years 1950 to 2049.
std::string asn1TimeText(std::time_t instant);

}  // namespace fixture
