/*
 * Makes keystores and certificates in memory with OpenSSL, from a spec that sets names, validity,
 * password and ciphers. Every call generates a fresh key, so two calls with the same spec give
 * different bytes. The certificate is built and signed first, then packed as PKCS#12 or written as
 * PEM. OpenSSL objects are held by owning pointers, and a failed step throws, which releases what
 * was made so far.
 */
#include "tests/support/Pkcs12Fixture.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>

namespace fixture {

namespace {

// The free function is a template argument, so the deleter has no state and each pointer type is
// tied to its own OpenSSL release call.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};

using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using NamePtr = std::unique_ptr<X509_NAME, Deleter<X509_NAME, X509_NAME_free>>;
using TimePtr = std::unique_ptr<ASN1_TIME, Deleter<ASN1_TIME, ASN1_STRING_free>>;
using StringPtr = std::unique_ptr<ASN1_STRING, Deleter<ASN1_STRING, ASN1_STRING_free>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, Deleter<PKCS12, PKCS12_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

[[noreturn]] void fail(const std::string& what) {
    // Printing also empties OpenSSL's error queue, so a later failure doesn't show these entries
    // again.
    ERR_print_errors_fp(stderr);
    throw std::runtime_error("keystore fixture: " + what);
}

// A library context with "legacy" beside "default", made once and released at exit.
class LegacyContext {
public:
    // Members initialize in declaration order, so the context exists before the providers load
    // into it. "default" is loaded explicitly because loading any provider by hand turns off
    // OpenSSL's automatic fallback to it.
    LegacyContext()
        : context_(OSSL_LIB_CTX_new()),
          legacy_(context_ ? OSSL_PROVIDER_load(context_, "legacy") : nullptr),
          default_(context_ ? OSSL_PROVIDER_load(context_, "default") : nullptr) {
        if (!legacy_ || !default_)
            fail("legacy provider");
    }
    ~LegacyContext() {
        // The providers belong to the context, so they are unloaded before it is freed.
        OSSL_PROVIDER_unload(default_);
        OSSL_PROVIDER_unload(legacy_);
        OSSL_LIB_CTX_free(context_);
    }
    LegacyContext(const LegacyContext&) = delete;
    LegacyContext& operator=(const LegacyContext&) = delete;

    OSSL_LIB_CTX* get() const { return context_; }

private:
    OSSL_LIB_CTX* context_;
    OSSL_PROVIDER* legacy_;
    OSSL_PROVIDER* default_;
};

OSSL_LIB_CTX* legacyContext() {
    // Built on the first request for legacy ciphers; if the constructor throws, the next call
    // tries again.
    static const LegacyContext context;
    return context.get();
}

NamePtr makeName(const std::vector<NameEntry>& entries) {
    NamePtr name(X509_NAME_new());
    for (const NameEntry& entry : entries) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(entry.value.data());
        const int length = static_cast<int>(entry.value.size());
        int ok;
        if (entry.bmpString) {
            ASN1_STRING* converted = nullptr;
            // The mask permits only BMPString, so UTF-8 is turned into two big-endian bytes per
            // character: U+010C goes from C4 8C to 01 0C.
            if (ASN1_mbstring_copy(&converted, bytes, length, MBSTRING_UTF8, B_ASN1_BMPSTRING) < 0)
                fail("BMPString of " + entry.value);
            StringPtr bmp(converted);
            // The type is given as V_ASN1_BMPSTRING, so the converted bytes are taken as they are.
            // The entry copies them, and bmp frees its own. Position -1 with set 0 appends a
            // separate component, which keeps the spec's order in the name.
            ok = X509_NAME_add_entry_by_txt(name.get(), entry.field.c_str(), V_ASN1_BMPSTRING,
                                            ASN1_STRING_get0_data(bmp.get()),
                                            ASN1_STRING_length(bmp.get()), -1, 0);
        } else {
            // With MBSTRING_UTF8 OpenSSL picks the string type itself, by the field and the
            // characters.
            ok = X509_NAME_add_entry_by_txt(name.get(), entry.field.c_str(), MBSTRING_UTF8, bytes,
                                            length, -1, 0);
        }
        if (!ok)
            fail("name entry " + entry.field);
    }
    return name;
}

TimePtr makeTime(const std::string& text) {
    TimePtr time(ASN1_TIME_new());
    // The text's form decides the stored type: "240305090703Z" becomes a UTCTime,
    // "20240305090703Z" a GeneralizedTime.
    if (!time || !ASN1_TIME_set_string(time.get(), text.c_str()))
        fail("time " + text);
    return time;
}

struct KeyAndCertificate {
    KeyPtr key;
    X509Ptr certificate;
};

KeyAndCertificate makeCertificate(const KeystoreSpec& spec, OSSL_LIB_CTX* context) {
    KeyPtr key(EVP_PKEY_Q_keygen(context, nullptr, "EC", "P-256"));
    if (!key)
        fail("key");
    X509Ptr certificate(X509_new_ex(context, nullptr));
    const NamePtr subject = makeName(spec.subject);
    // An empty issuer repeats the subject. A different issuer changes only the name, as the
    // certificate is still signed with its own key.
    const NamePtr issuer = makeName(spec.issuer.empty() ? spec.subject : spec.issuer);
    const TimePtr notBefore = makeTime(spec.notBefore);
    const TimePtr notAfter = makeTime(spec.notAfter);
    // The setters copy names and times, so the local objects may go afterwards. Signing has to
    // stay last, because the signature covers all the fields set before it.
    if (!certificate || !X509_set_version(certificate.get(), X509_VERSION_3) ||
        !ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1) ||
        !X509_set_subject_name(certificate.get(), subject.get()) ||
        !X509_set_issuer_name(certificate.get(), issuer.get()) ||
        !X509_set1_notBefore(certificate.get(), notBefore.get()) ||
        !X509_set1_notAfter(certificate.get(), notAfter.get()) ||
        !X509_set_pubkey(certificate.get(), key.get()) ||
        !X509_sign(certificate.get(), key.get(), EVP_sha256()))
        fail("certificate");
    return {std::move(key), std::move(certificate)};
}

}  // namespace

std::string makePkcs12(const KeystoreSpec& spec) {
    // A null context means OpenSSL's default one. The key, the certificate and the packing all use
    // the same context.
    OSSL_LIB_CTX* context = spec.legacyCipher ? legacyContext() : nullptr;
    KeyAndCertificate made = makeCertificate(spec, context);
    // No password is passed as a null pointer, not as an empty string.
    const char* password = spec.password ? spec.password->c_str() : nullptr;
    const int keyCipher = spec.legacyCipher ? NID_pbe_WithSHA1And3_Key_TripleDES_CBC : 0;
    // 40-bit RC2 comes from the legacy provider, hence the separate context. Zero leaves the
    // choice to OpenSSL's defaults.
    const int certificateCipher = spec.legacyCipher ? NID_pbe_WithSHA1And40BitRC2_CBC : 0;
    // Here -1 omits the MAC altogether, while 0 keeps it with the default iteration count.
    const int macIterations = spec.mac ? 0 : -1;
    Pkcs12Ptr p12(PKCS12_create_ex(password, "eKasa", made.key.get(), made.certificate.get(),
                                   nullptr, keyCipher, certificateCipher, 0, macIterations, 0,
                                   context, nullptr));
    if (!p12)
        fail("PKCS12_create_ex");
    // A null pointer makes i2d_PKCS12 allocate the buffer, which is ours to free. DER may contain
    // zero bytes, so the copy goes by length.
    unsigned char* der = nullptr;
    const int length = i2d_PKCS12(p12.get(), &der);
    if (length <= 0)
        fail("i2d_PKCS12");
    std::string bytes(reinterpret_cast<const char*>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
    return bytes;
}

std::string makeCertificatePem(const KeystoreSpec& spec) {
    KeyAndCertificate made = makeCertificate(spec, nullptr);
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!out || !PEM_write_bio_X509(out.get(), made.certificate.get()))
        fail("PEM");
    char* data = nullptr;
    // The data still belongs to the BIO, so it is copied before the BIO is released.
    const long length = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<size_t>(length));
}

std::string asn1TimeText(std::time_t instant) {
    // Years 1950 to 2049 give a two-digit year, others four: instant 0 yields "700101000000Z".
    // makeTime() accepts both forms, so the result can serve as a validity bound in a spec.
    TimePtr time(ASN1_TIME_set(nullptr, instant));
    if (!time)
        fail("time of an instant");
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(time.get())),
                       static_cast<size_t>(ASN1_STRING_length(time.get())));
}

}  // namespace fixture
