// The configuration dialog's operations against the simulated module, and the log-in check.

#include <thread>

#include "ekasa/Auth.h"
#include "ekasa/Pkcs12Certificate.h"
#include "adapter/Wrapper.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/support/EKasaXmlFixture.h"

namespace modeltest {
namespace {

// Runs the operations behind the configuration dialog against the simulated module and checks that
// settings are kept in the program's configuration only after the module has taken them. The
// refusal and lost link cases first put a known value in the configuration, make the write fail,
// and then look for the old value. The connection test also uses a second simulator and a second
// thread, because the adapter is one shared instance guarded by a lock. The log-in check works on
// the configured users alone and sends nothing that is checked here.
constexpr std::uint8_t kSetVat = 0xBE;
constexpr std::uint8_t kSetAuth = 0xA3;
constexpr std::uint8_t kSetIdent = 0xA1;
constexpr std::uint8_t kSetParameter = 0xBD;
constexpr std::uint8_t kSetPchdu = 0xCD;

struct DialogOperations : ScriptedStateTest {
    // Leaves both files in the test folder and returns the object read from them. The caller owns
    // it and passes it on together with the same two paths, so the file names here and in the
    // tests must agree.
    std::unique_ptr<EKasa::Auth> writeIdentityFiles() {
        fixture::AuthXmlSpec auth;
        auth.keystore = "keystore";
        folder.write("auth.xml", fixture::authXml(auth));
        folder.write("ident.xml", fixture::identityXml({}));
        return std::make_unique<EKasa::Auth>(folder.file("auth.xml"), folder.file("ident.xml"), "heslo");
    }
};

TEST_F(DialogOperations, VatRatesAreCappedSentAndKeptOnlyWhenSent) {
    // Rates above 80 are cut to 80: the fifth, 95, reaches the module as 80 under 'E' and is
    // stored as 80, while the fourth is at the limit and stays.
    held->setVatRates({20, 10, 0, 80, 95});
    const auto rates = sim->vatRates();
    EXPECT_EQ(rates.at('D').rate, 80);
    EXPECT_EQ(rates.at('E').rate, 80);
    EXPECT_EQ(config().getDphRates(), (std::array<uint16_t, 5>{20, 10, 0, 80, 80}));

    sim->refuse(0x4A, kSetVat);
    EXPECT_THROW(held->setVatRates({5, 5, 5, 5, 5}), Qorv::InvalidResponseError);
    // The refused rates must not replace the stored ones, or the configuration would differ from
    // what the module uses.
    EXPECT_EQ(config().getDphRates(), (std::array<uint16_t, 5>{20, 10, 0, 80, 80}));

    // refused twice with a receipt open: cancelled, sent again and kept
    setReceiptState(2);
    // Two refusals use up the adapter's own repeat as well, so only the model's repeat can make
    // this succeed.
    sim->refuse(52, kSetVat, 2);
    held->setVatRates({21, 10, 0, 0, 0});
    EXPECT_EQ(config().getDphRates(), (std::array<uint16_t, 5>{21, 10, 0, 0, 0}));
}

TEST_F(DialogOperations, PaymentNamesSkipXAndEmptyAndEndWithTheFixedTwo) {
    // The place in the list gives the number, counted from 1: "Stravenky", fourth, becomes 4, and
    // "X" leaves 2 unset. "Karta" goes out as 1 but is then overwritten by the fixed "Uhradené",
    // sent last. That makes four frames: two from the list, then the fixed 16 and 1.
    held->setPaymentNames({"Karta", "X", "", "Stravenky", "", "", "", "", ""}, true);
    const auto names = sim->paymentNames();
    EXPECT_EQ(names.at(1), "Uhradené");
    EXPECT_EQ(names.at(4), "Stravenky");
    EXPECT_EQ(names.at(16), "Hotovosť");
    EXPECT_EQ(names.count(2), 0u);
    const auto frames = sim->frames();
    ASSERT_EQ(frames.size(), 4u);
    // Only the ASCII start of each name is searched, since the accented ending may be encoded
    // differently in the raw frame.
    EXPECT_NE(frames[2].raw.find("Hotovos"), std::string::npos);
    EXPECT_NE(frames[3].raw.find("Uhraden"), std::string::npos);
    EXPECT_EQ(held->getPaymentNames()[3], "Stravenky");
}

TEST_F(DialogOperations, PchduAndConnection) {
    held->setPCHDU("/dev/ttyUSB0", 115200);
    const auto pchdu = framesOf(kSetPchdu);
    ASSERT_EQ(pchdu.size(), 1u);
    EXPECT_EQ(pchdu[0].field(0), "0");
    EXPECT_EQ(pchdu[0].field(1), "/dev/ttyUSB0:115200");

    fmsim::Simulator other;
    other.start();
    Qorv::Wrapper& adapter = Qorv::Wrapper::instance();
    // Declared outside the block so that it is joined after the lock is released; a join inside
    // would wait for a thread that itself waits for the lock.
    std::thread change;
    {
        // another thread's request in progress: the settings change waits for it
        const auto busy = adapter.lock();
        change = std::thread([&] { held->setConnection(other.address(), 2000, true); });
        // Gives the thread time to reach the lock; without the pause the two checks could pass
        // merely because it had not started.
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(adapter.config->localhost);
        EXPECT_NE(adapter.config->host, other.address());
    }
    change.join();
    EXPECT_TRUE(adapter.config->localhost);
    EXPECT_EQ(adapter.config->host, other.address());
    adapter.config->localhost = false;
    // This request must arrive at the second simulator, which shows that the new address is used
    // and not only stored.
    held->setV48(true);
    EXPECT_TRUE(other.waitForFrames(1, 2s));
}

TEST_F(DialogOperations, EkasaIdentityIsWrittenWithAPauseAfterTheAuthentication) {
    const auto auth = writeIdentityFiles();
    held->writeEkasaIdentity(folder.file("auth.xml"), folder.file("ident.xml"), *auth);
    const auto frames = sim->frames();
    std::vector<std::uint8_t> sent;
    for (const auto& frame : frames) sent.push_back(frame.command);
    EXPECT_EQ(sent, (std::vector<std::uint8_t>{kSetAuth, kSetIdent, kSetParameter}));
    // The gap is measured by when the simulator received each frame, so it covers the pause
    // between the first two commands only.
    EXPECT_GE(frames[1].received - frames[0].received, 500ms);
    EXPECT_FALSE(config().getIdentHeader().empty());
    EXPECT_NE(config().getIdentHeader().find("Firma"), std::string::npos);
}

TEST_F(DialogOperations, AnEkasaIdentityThatWasNotWrittenIsNeverReportedSaved) {
    const auto auth = writeIdentityFiles();
    // A marker value: it must survive each failed write.
    config().setIdentHeader("old header");
    const struct {
        const char* name;
        std::function<void()> fault;
    } cases[] = {
        {"invalid state, no receipt open", [&] { sim->refuse(52, kSetIdent); }},
        {"lost link", [&] { sim->dropNext(kSetIdent, 2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lost link needs two drops, because the adapter reconnects and repeats after one and
        // the write would then succeed.
        c.fault();
        const std::size_t entriesBefore = log.entries().size();
        try {
            held->writeEkasaIdentity(folder.file("auth.xml"), folder.file("ident.xml"), *auth);
            ADD_FAILURE() << "reported as written";
        } catch (const FmException& error) {
            // Both causes reach the caller as the same code, -1123, while the log entry carries
            // -999.
            EXPECT_EQ(error.code(), -1123);
        }
        const auto entries = log.entries();
        ASSERT_EQ(entries.size(), entriesBefore + 1);
        EXPECT_EQ(entries.back().first, -999);
        EXPECT_EQ(config().getIdentHeader(), "old header");
    }
}

TEST_F(DialogOperations, LogInTakesTheFirstUserOfThatNameAndTheExactPassword) {
    config().users[0] = {"Admin", OpenSSL::sha256Base64("heslo"), {}};
    config().users[1] = {"Pokladnik", OpenSSL::sha256Base64("kasa"), {}};
    // A second "Admin" with another password: the search stops at the first of that name, so
    // "druhe" is refused below.
    config().users[2] = {"Admin", OpenSSL::sha256Base64("druhe"), {}};
    const struct {
        std::u16string name, password;
        const AppConfig::User* user;
    } cases[] = {
        {u"Admin", u"heslo", &config().users[0]},
        {u"Pokladnik", u"kasa", &config().users[1]},
        {u"admin", u"heslo", nullptr},
        {u"Admin", u"druhe", nullptr},
        {u"Admin", u"hesl", nullptr},
        {u"Admin", u"", nullptr},
        {u"", u"", nullptr},
    };
    for (const auto& c : cases) {
        // Compares addresses, so the result must point into the configuration's own user list and
        // not at a copy.
        EXPECT_EQ(held->checkLogin(c.name, c.password), c.user);
    }
    // Refused log-ins are ordinary results and leave no log entry.
    EXPECT_TRUE(log.entries().empty());

    held->setConfigFlag(true);
    EXPECT_TRUE(held->getConfigFlag());
    held->setConfigFlag(false);
    EXPECT_FALSE(held->getConfigFlag());
    EXPECT_EQ(tolmar::pn8100::bll::clearPointer(), nullptr);
}

}  // namespace
}  // namespace modeltest
