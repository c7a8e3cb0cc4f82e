/*
 * Opens a PKCS#12 keystore held in memory and answers questions about its certificate. The
 * constructor loads the OpenSSL providers, wraps the bytes in a BIO and lets parsePkcs12 check the
 * MAC and extract key and certificate, which the object then owns. The getters read from that
 * certificate, which is never null once construction has succeeded. Failures come out as
 * exceptions or as empty and -1 results, while OpenSSL's own error queue is emptied along the way.
 */
#include "ekasa/Pkcs12Certificate.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <cstring>

#include "common/Base64.h"
#include "platform/Clock.h"

namespace OpenSSL {

namespace {

// Older keystores encrypt their certificate bag with RC2-40, which OpenSSL 3 keeps in the
// "legacy" provider. Loading a provider explicitly stops the implicit load of "default", so both
// are loaded, once per process; they are released at exit, before libcrypto's own clean-up.
class Providers {
public:
    Providers()
        : legacy_(OSSL_PROVIDER_load(nullptr, "legacy")),
          default_(OSSL_PROVIDER_load(nullptr, "default")) {
        // A provider that fails to load is tolerated: its pointer stays null, the destructor skips
        // it, and the queued errors are dropped here.
        ERR_clear_error();
    }
    ~Providers() {
        if (default_)
            OSSL_PROVIDER_unload(default_);
        if (legacy_)
            OSSL_PROVIDER_unload(legacy_);
    }
    Providers(const Providers&) = delete;
    Providers& operator=(const Providers&) = delete;

private:
    OSSL_PROVIDER* legacy_;
    OSSL_PROVIDER* default_;
};

void loadProviders() {
    static const Providers providers;
}

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

struct Pkcs12Free {
    void operator()(PKCS12* p12) const { PKCS12_free(p12); }
};

// Failed calls leave entries in the thread's error queue; none of them is reported from there.
struct ErrorQueueClear {
    ~ErrorQueueClear() { ERR_clear_error(); }
};

// An attribute whose object identifier OpenSSL does not know gets the short name "UNDEF", so
// several of them share one entry.
NameMap nameMap(const X509_NAME* name) {
    NameMap map;
    const int count = X509_NAME_entry_count(name);
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        const char* shortName = OBJ_nid2sn(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)));
        if (shortName)
            map[shortName] = asn1StringToUtf8(X509_NAME_ENTRY_get_data(entry));
    }
    return map;
}

std::time_t toTime(const ASN1_TIME* time) {
    std::tm fields{};
    // The null test has to come first, because ASN1_TIME_to_tm turns a null time into the current
    // time.
    if (!time || !parseAsn1Time(time, fields))
        return -1;
    // The fields are in UTC, so timegm is used; mktime would shift them by the local time zone.
    return timegm(&fields);
}

}  // namespace

void Pkcs12Certificate::CertificateFree::operator()(X509* certificate) const {
    X509_free(certificate);
}

void Pkcs12Certificate::KeyFree::operator()(EVP_PKEY* key) const {
    EVP_PKEY_free(key);
}

Pkcs12Certificate::Pkcs12Certificate(const uint8_t* bytes, int32_t count, std::string password) {
    loadProviders();
    ErrorQueueClear clearErrors;
    // A negative length would make the stream read up to a zero byte.
    if (count < 0)
        throw OpenSSLException("P12 could not be loaded");
    // The BIO reads the caller's bytes in place without copying them, so they must stay valid
    // until parsing ends, which is within this constructor.
    std::unique_ptr<BIO, BioFree> stream(BIO_new_mem_buf(bytes, count));
    if (!stream)
        throw OpenSSLException("P12 could not be loaded");
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    parsePkcs12(stream.get(), password.c_str(), &key, &certificate);
    // Both pointers are adopted before the check below, so a key that came without a certificate
    // is still freed when the constructor throws. The result of parsePkcs12 is not needed, since a
    // failed extraction leaves the certificate null.
    privateKey_.reset(key);
    certificate_.reset(certificate);
    if (!certificate_)
        throw OpenSSLException("P12 could not be loaded");
}

Pkcs12Certificate::~Pkcs12Certificate() = default;

int parsePkcs12(BIO* stream, const char* password, EVP_PKEY** key, X509** certificate) {
    ErrorQueueClear clearErrors;
    std::unique_ptr<PKCS12, Pkcs12Free> p12(d2i_PKCS12_bio(stream, nullptr));
    if (!p12)
        throw OpenSSLException("Data nie sú typu pkcs");
    const char* usedPassword = "";
    // An empty password and no password derive different MAC keys, so both forms are tried before
    // the caller's password is considered.
    if (!PKCS12_verify_mac(p12.get(), "", 0) && !PKCS12_verify_mac(p12.get(), nullptr, 0)) {
        if (!password || !*password)
            throw X509PasswordException("Zadajte heslo k EET certifikatu", true);
        if (!PKCS12_verify_mac(p12.get(), password, static_cast<int>(std::strlen(password))))
            throw X509PasswordException("Heslo k EET certifikatu je nespravne", false);
        usedPassword = password;
    }
    // For an empty password PKCS12_parse itself tries both the null and the empty form, so ""
    // serves whichever of them passed above.
    return PKCS12_parse(p12.get(), usedPassword, key, certificate, nullptr);
}

std::string asn1StringToUtf8(const ASN1_STRING* value) {
    if (!value)
        return {};
    // UTF-8 values are copied as they are, by length, so a zero byte inside does not cut the text
    // short.
    if (ASN1_STRING_type(value) == V_ASN1_UTF8STRING)
        return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                           static_cast<size_t>(ASN1_STRING_length(value)));
    unsigned char* converted = nullptr;
    const int length = ASN1_STRING_to_UTF8(&converted, value);
    if (length < 0) {
        ERR_clear_error();
        return {};
    }
    std::string text(reinterpret_cast<const char*>(converted), static_cast<size_t>(length));
    // ASN1_STRING_to_UTF8 allocated this buffer, and the caller has to release it.
    OPENSSL_free(converted);
    return text;
}

bool parseAsn1Time(const ASN1_TIME* time, std::tm& fields) {
    if (ASN1_TIME_to_tm(time, &fields) == 1)
        return true;
    ERR_clear_error();
    return false;
}

NameMap Pkcs12Certificate::getSubject() const {
    return nameMap(X509_get_subject_name(certificate_.get()));
}

NameMap Pkcs12Certificate::getIssuer() const {
    return nameMap(X509_get_issuer_name(certificate_.get()));
}

std::time_t Pkcs12Certificate::getNotBefore() const {
    return toTime(X509_get0_notBefore(certificate_.get()));
}

std::time_t Pkcs12Certificate::getNotAfter() const {
    return toTime(X509_get0_notAfter(certificate_.get()));
}

double Pkcs12Certificate::daysLeft() const {
    const std::time_t end = getNotAfter();
    const std::time_t now = platform::timeNow();
    // An unreadable time gives 0 and not a negative number, which still makes isValid false.
    // Otherwise 43200 seconds to go give 0.5 days.
    if (end == -1 || now == -1)
        return 0;
    return std::difftime(end, now) / 86400.0;
}

std::string sha256Base64(const std::string& text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    return base64Encode(digest, SHA256_DIGEST_LENGTH);
}

}  // namespace OpenSSL
