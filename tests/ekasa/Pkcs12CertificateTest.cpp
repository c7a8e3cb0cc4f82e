/*
 * Builds PKCS#12 keystores in memory and checks what Pkcs12Certificate reads from them: names,
 * validity instants, days left, and the exceptions for passwords and unusable bytes. A test
 * usually fills a KeystoreSpec, has makePkcs12 turn it into bytes, and passes those to open(), so
 * a failure may lie in the spec, the encoding or the reading. The expected times rest on the clock
 * set up by the EKasaTest base, which two tests move. OpenSSL's error queue and loaded providers
 * are process-wide or thread-wide state that outlives a single test, so some checks depend on what
 * ran before. The digest test at the end stands apart and uses no keystore.
 */
#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/EKasaTestEnvironment.h"
#include "ekasa/Pkcs12Certificate.h"
#include "tests/support/TestTime.h"
#include "tests/support/Pkcs12Fixture.h"

using OpenSSL::Pkcs12Certificate;
using OpenSSL::X509PasswordException;

namespace {

// Europe/Bratislava and a fixed "now", so that a certificate read as local time would be off by
// an hour.
class Pkcs12 : public ekasatest::EKasaTest {
protected:
    // Reads the same clock that the tests set and advance, so expected values do not drift while a
    // test runs.
    std::time_t now() const { return platform::timeNow(); }
};

// Passes the length explicitly because the keystore is binary and may hold zero bytes. Failures
// come out as exceptions from the constructor, so a returned object is an opened certificate.
Pkcs12Certificate open(const std::string& keystore, const std::string& password) {
    return Pkcs12Certificate(reinterpret_cast<const uint8_t*>(keystore.data()),
                             static_cast<int32_t>(keystore.size()), password);
}

// Keeps std::nullopt and an empty string apart: the first makes a keystore without a password, the
// second one whose password is "". The password rules below test both.
fixture::KeystoreSpec withPassword(std::optional<std::string> password) {
    fixture::KeystoreSpec spec;
    spec.password = std::move(password);
    return spec;
}

}  // namespace

TEST_F(Pkcs12, opensWithNamesAndUtcDates) {
    // The spec leaves the password at its default, which "heslo" opens.
    fixture::KeystoreSpec spec;
    spec.subject = {{"C", "SK"}, {"O", "Firma s.r.o."}, {"OU", "88812345678900001"},
                    {"CN", "Pokladnica 1"}};
    spec.issuer = {{"C", "SK"}, {"O", "Vydavatel"}, {"CN", "Test CA"}};
    // Twelve digits are the UTCTime form and fourteen the GeneralizedTime form, so this one
    // certificate covers both date encodings.
    spec.notBefore = "240305080703Z";
    spec.notAfter = "20340305080703Z";
    // The keystore string is a temporary that dies at the end of this statement, so the getters
    // below work only if the constructor has taken over what it needs from the bytes.
    const Pkcs12Certificate certificate = open(fixture::makePkcs12(spec), "heslo");

    EXPECT_EQ(certificate.getSubject(), (OpenSSL::NameMap{{"C", "SK"},
                                                           {"O", "Firma s.r.o."},
                                                           {"OU", "88812345678900001"},
                                                           {"CN", "Pokladnica 1"}}));
    EXPECT_EQ(certificate.getIssuer(),
              (OpenSSL::NameMap{{"C", "SK"}, {"O", "Vydavatel"}, {"CN", "Test CA"}}));
    // The fixed clock stands at 2024-03-05 09:07:03 in Bratislava, 08:07:03 UTC.
    EXPECT_EQ(certificate.getNotBefore(), now());
    // Checked against a literal instant as well as the clock. Read as Bratislava time, 08:07:03
    // would become 07:07:03 UTC and miss by 3600 seconds.
    EXPECT_EQ(certificate.getNotBefore(), utc(2024, 3, 5, 8, 7, 3));
    EXPECT_EQ(certificate.getNotAfter(), utc(2034, 3, 5, 8, 7, 3));
}

// Runs one keystore and one given password per row and tells three results apart: opened, password
// needed but not given, and password given but not accepted.
TEST_F(Pkcs12, passwordRules) {
    struct Case {
        const char* name;
        fixture::KeystoreSpec spec;
        std::string given;
        // Missing and Wrong both arrive as X509PasswordException; passwordMissing() and the
        // message text separate them.
        enum { Opens, Missing, Wrong } outcome;
    };
    fixture::KeystoreSpec noMac = withPassword("heslo");
    noMac.mac = false;
    fixture::KeystoreSpec legacy = withPassword("heslo");
    legacy.legacyCipher = true;
    // A keystore made with an empty password or none opens whatever is given, so "cokolvek" passes
    // there. Where a password is set the match is exact: "Heslo" fails on its capital and "heslo1"
    // on its extra character.
    const std::vector<Case> cases = {
        {"right password", withPassword("heslo"), "heslo", Case::Opens},
        {"no password given", withPassword("heslo"), "", Case::Missing},
        {"wrong password", withPassword("heslo"), "Heslo", Case::Wrong},
        {"longer password", withPassword("heslo"), "heslo1", Case::Wrong},
        {"empty password, none given", withPassword(""), "", Case::Opens},
        {"empty password, any given", withPassword(""), "cokolvek", Case::Opens},
        {"made without password, none given", withPassword(std::nullopt), "", Case::Opens},
        {"made without password, any given", withPassword(std::nullopt), "cokolvek", Case::Opens},
        {"non-ASCII password", withPassword("\xC5\xA1ifra"), "\xC5\xA1ifra", Case::Opens},
        // Without a MAC nothing can be checked, so the keystore counts as protected and the
        // given password as wrong.
        {"no MAC, right password", noMac, "heslo", Case::Wrong},
        {"no MAC, no password", noMac, "", Case::Missing},
        {"legacy ciphers", legacy, "heslo", Case::Opens},
        {"legacy ciphers, wrong password", legacy, "zle", Case::Wrong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string keystore = fixture::makePkcs12(c.spec);
        try {
            const Pkcs12Certificate certificate = open(keystore, c.given);
            // Reached when the constructor did not throw, so a row that expects Missing or Wrong
            // fails here.
            EXPECT_EQ(c.outcome, Case::Opens);
            // The rows set no subject, so this is the fixture's default name. It shows that the
            // certificate was decrypted and read, not just that the password passed.
            EXPECT_EQ(certificate.getSubject().at("CN"), "Test");
        } catch (const X509PasswordException& error) {
            // A failed ASSERT leaves the whole test function, so the rows after an unexpected
            // password error do not run.
            ASSERT_NE(c.outcome, Case::Opens) << error.what();
            EXPECT_EQ(error.passwordMissing(), c.outcome == Case::Missing);
            EXPECT_STREQ(error.what(), c.outcome == Case::Missing
                                           ? "Zadajte heslo k EET certifikatu"
                                           : "Heslo k EET certifikatu je nespravne");
        }
    }
}

// Expects data of the wrong kind to be reported as such and not as a password problem, since
// asking for another password could not help.
TEST_F(Pkcs12, bytesThatAreNoKeystore) {
    const std::string pem = fixture::makeCertificatePem({});
    // With position 0, rfind matches at the very start or not at all. This makes sure that the PEM
    // row really holds PEM text.
    ASSERT_EQ(pem.rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
    const std::string keystore = fixture::makePkcs12({});
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The last row keeps the first half of a real keystore, so parsing can begin but cannot
    // finish.
    const std::vector<Case> cases = {
        {"PEM text", pem},
        {"empty", ""},
        {"text", "not a keystore"},
        {"cut keystore", keystore.substr(0, keystore.size() / 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // The result is dropped on purpose: the constructor should throw, and reaching the
            // next statement is the failure.
            open(c.bytes, "heslo");
            ADD_FAILURE() << "opened";
        } catch (const X509PasswordException& error) {
            // Handlers are tried in order, so this one has to stay ahead of the broader
            // OpenSSLException handler for password errors to be told apart.
            ADD_FAILURE() << "password error " << error.what();
        } catch (const OpenSSLException& error) {
            EXPECT_STREQ(error.what(), "Data nie sú typu pkcs");
        }
    }
    // The error queue belongs to the thread and outlives the call. An entry left by a failed parse
    // could later be taken for the error of an unrelated OpenSSL call.
    EXPECT_EQ(ERR_peek_error(), 0ul);
}

// The bytes are a good keystore and the password fits, so the refusal comes from the count alone.
// Its message differs from the one for an empty input, which has a count of 0.
TEST_F(Pkcs12, negativeCountIsRefused) {
    const std::string keystore = fixture::makePkcs12({});
    try {
        Pkcs12Certificate(reinterpret_cast<const uint8_t*>(keystore.data()), -1, "heslo");
        ADD_FAILURE() << "opened";
    } catch (const OpenSSLException& error) {
        EXPECT_STREQ(error.what(), "P12 could not be loaded");
    }
}

// UTCTime years follow RFC 5280: 00-49 are 20yy, 50-99 are 19yy.
TEST_F(Pkcs12, validityTimes) {
    struct Case {
        const char* text;
        std::time_t expected;
    };
    // The rows stand on both sides of the two-digit window: 49 gives 2049 and 50 gives 1950, while
    // 2050 and 1949 need four digits. Dates before 1970 are negative time_t values and 1970-01-01
    // is 0, so neither can serve as a mark for an unreadable date.
    const std::vector<Case> cases = {
        {"491231235959Z", utc(2049, 12, 31, 23, 59, 59)},
        {"500101000000Z", utc(1950, 1, 1, 0, 0, 0)},
        {"700101000000Z", 0},
        {"690630120000Z", utc(1969, 6, 30, 12, 0, 0)},
        {"000229000000Z", utc(2000, 2, 29, 0, 0, 0)},
        {"240731220000Z", utc(2024, 7, 31, 22, 0, 0)},
        {"20500101000000Z", utc(2050, 1, 1, 0, 0, 0)},
        {"19491231235959Z", utc(1949, 12, 31, 23, 59, 59)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fixture::KeystoreSpec spec;
        // Both ends get the same text so that one row checks both getters. Many of these dates are
        // long past, so opening must not depend on the certificate being valid now.
        spec.notBefore = c.text;
        spec.notAfter = c.text;
        const Pkcs12Certificate certificate = open(fixture::makePkcs12(spec), "heslo");
        EXPECT_EQ(certificate.getNotBefore(), c.expected);
        EXPECT_EQ(certificate.getNotAfter(), c.expected);
    }
}

// Days left are a fraction, the seconds to notAfter divided by 86400: twelve hours are 43200 /
// 86400 = 0.5. After the end the number goes negative instead of stopping at zero, and at the
// exact end the certificate already counts as invalid.
TEST_F(Pkcs12, daysLeftFollowTheClock) {
    struct Case {
        const char* name;
        std::time_t notAfter;
        double days;
        bool valid;
    };
    const std::time_t start = now();
    const std::vector<Case> cases = {
        {"ended an hour ago", start - 3600, -1.0 / 24, false},
        {"ends in twelve hours", start + 12 * 3600, 0.5, true},
        {"ends now", start, 0, false},
        {"ends in a second", start + 1, 1.0 / 86400, true},
        {"ends in a year", start + 366 * 86400, 366, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::KeystoreSpec spec;
        // Starts the validity a day before the clock, so that notAfter alone decides isValid().
        spec.notBefore = fixture::asn1TimeText(start - 86400);
        spec.notAfter = fixture::asn1TimeText(c.notAfter);
        const Pkcs12Certificate certificate = open(fixture::makePkcs12(spec), "heslo");
        EXPECT_DOUBLE_EQ(certificate.daysLeft(), c.days);
        EXPECT_EQ(certificate.isValid(), c.valid);
    }

    fixture::KeystoreSpec spec;
    spec.notAfter = fixture::asn1TimeText(start + 12 * 3600);
    const Pkcs12Certificate certificate = open(fixture::makePkcs12(spec), "heslo");
    // The certificate was opened before the clock moves, so its days left must be computed at each
    // call: 12 - 6 = 6 hours, or 0.25 days.
    clock().advance(std::chrono::hours(6));
    EXPECT_DOUBLE_EQ(certificate.daysLeft(), 0.25);
    // Thirteen hours have now passed in total, one more than the certificate had left.
    clock().advance(std::chrono::hours(7));
    EXPECT_FALSE(certificate.isValid());
}

// In summer the local offset is two hours; the dates stay the same instants.
TEST_F(Pkcs12, datesDoNotDependOnTheTimeZone) {
    fixture::KeystoreSpec spec;
    spec.notAfter = "240731220000Z";
    // Built once, before the zone changes, so that identical bytes are read in each zone.
    const std::string keystore = fixture::makePkcs12(spec);
    // The zones lie on both sides of UTC, and Kolkata's offset of five and a half hours also shows
    // up errors that whole-hour offsets would hide.
    for (const char* zone : {"UTC", "Europe/Bratislava", "America/New_York", "Asia/Kolkata"}) {
        SCOPED_TRACE(zone);
        ekasatest::setTimeZone(zone);
        // Twelve hours before notAfter, hence 0.5 days in each zone. In Bratislava the end falls
        // on local midnight, where a local reading would even change the date.
        clock().set(std::chrono::system_clock::from_time_t(utc(2024, 7, 31, 10, 0, 0)));
        const Pkcs12Certificate certificate = open(keystore, "heslo");
        EXPECT_EQ(certificate.getNotAfter(), utc(2024, 7, 31, 22, 0, 0));
        EXPECT_DOUBLE_EQ(certificate.daysLeft(), 0.5);
    }
}

// The map holds one value per key, so a repeated name part overwrites the earlier one. Keys are
// the short names, and values are UTF-8 whatever string type the certificate uses.
TEST_F(Pkcs12, nameMaps) {
    struct Case {
        const char* name;
        // A vector, unlike the map, can keep the order and the repeated keys that the first rows
        // need.
        std::vector<fixture::NameEntry> subject;
        OpenSSL::NameMap expected;
    };
    const std::vector<Case> cases = {
        {"two CN keep the second", {{"CN", "prvy"}, {"O", "Firma"}, {"CN", "druhy"}},
         {{"CN", "druhy"}, {"O", "Firma"}}},
        {"two OU keep the last",
         {{"OU", "88812345678900001"}, {"OU", "88812345678900002"}},
         {{"OU", "88812345678900002"}}},
        // "Košice" in UTF-8, given as UTF-8 and as a BMPString.
        {"UTF-8 letters", {{"L", "Ko\xC5\xA1ice"}}, {{"L", "Ko\xC5\xA1ice"}}},
        {"BMPString", {{"L", "Ko\xC5\xA1ice", true}}, {{"L", "Ko\xC5\xA1ice"}}},
        {"long names", {{"organizationName", "Firma"}, {"serialNumber", "123"}},
         {{"O", "Firma"}, {"serialNumber", "123"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::KeystoreSpec spec;
        spec.subject = c.subject;
        // Differs from the subjects, so that mixing up the two names would show.
        spec.issuer = {{"CN", "Vydavatel"}};
        const Pkcs12Certificate certificate = open(fixture::makePkcs12(spec), "heslo");
        EXPECT_EQ(certificate.getSubject(), c.expected);
        EXPECT_EQ(certificate.getIssuer(), (OpenSSL::NameMap{{"CN", "Vydavatel"}}));
    }
}

// The fixture makes the RC2-40 keystore in a library context of its own, so in a fresh test
// process only the certificate object can bring the legacy provider into the default context.
TEST_F(Pkcs12, legacyKeystoreOpensThroughTheLegacyProvider) {
    fixture::KeystoreSpec spec = withPassword("heslo");
    spec.legacyCipher = true;
    spec.subject = {{"OU", "88812345678900001"}};
    const std::string keystore = fixture::makePkcs12(spec);
    // Providers stay loaded for the process, so after another legacy test this half is skipped and
    // just the opening below is checked.
    if (!OSSL_PROVIDER_available(nullptr, "legacy")) {
        // Without it the certificate bag cannot be decrypted.
        const auto* bytes = reinterpret_cast<const unsigned char*>(keystore.data());
        // d2i_PKCS12 moves the pointer it is given past the parsed data, which is why it gets a
        // separate variable.
        PKCS12* p12 = d2i_PKCS12(nullptr, &bytes, static_cast<long>(keystore.size()));
        ASSERT_NE(p12, nullptr);
        EVP_PKEY* key = nullptr;
        X509* certificate = nullptr;
        // A result of 0 means failure. Key and certificate then stay null, which the free
        // functions below accept.
        EXPECT_EQ(PKCS12_parse(p12, "heslo", &key, &certificate, nullptr), 0);
        EVP_PKEY_free(key);
        X509_free(certificate);
        PKCS12_free(p12);
        // Removes the errors of the expected failure, so that they are not blamed on the
        // certificate object or a later test.
        ERR_clear_error();
    }
    const Pkcs12Certificate certificate = open(keystore, "heslo");
    EXPECT_EQ(certificate.getSubject().at("OU"), "88812345678900001");
    // Loading a provider explicitly turns off OpenSSL's automatic loading of the default one, so
    // both have to be checked.
    EXPECT_TRUE(OSSL_PROVIDER_available(nullptr, "legacy"));
    EXPECT_TRUE(OSSL_PROVIDER_available(nullptr, "default"));
}

TEST(Sha256Base64, digests) {
    struct Case {
        std::string text;
        const char* digest;
    };
    // The last two rows share one digest: the same two letters, given in two encodings, must reach
    // the hash as the same bytes.
    const std::vector<Case> cases = {
        {"abc", "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="},
        {"", "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
        // Narrow text is hashed as its Windows-1250 bytes ("Šá").
        {"\x8A\xE1", "Z4fVwxrQoahiYD52s0K0rcCK77XDGsGgbDrRYp3VCm8="},
        {"Šá", "Z4fVwxrQoahiYD52s0K0rcCK77XDGsGgbDrRYp3VCm8="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digest);
        const std::string digest = OpenSSL::sha256Base64(c.text);
        EXPECT_EQ(digest, c.digest);
        // A SHA-256 digest has 32 bytes; Base64 turns them into 11 groups of 4 characters, the
        // last one padded, which makes 44.
        EXPECT_EQ(digest.size(), 44u);
    }
}
