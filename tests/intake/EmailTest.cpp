/*
 * Checks the sending of bills by e-mail against small SMTP servers on the local machine. Each
 * fixture test gets a folder with a fresh certificate; a server presents it, and settings() names
 * the same file as the CA to trust. A test then changes one thing, such as the password, the
 * certificate or an address, and looks at both ends: the result of send() or testConnection(), and
 * the messages the server took in. Failed sends go through expectSendError, which wants one error
 * code and one message prefix whatever the cause.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/Base64.h"
#include "intake/Email.h"
#include "IntakeTestSupport.h"
#include "tests/support/SilentServer.h"
#include "tests/support/SmtpServer.h"

using namespace tolmar::pn8100::dal;
using namespace std::chrono_literals;
using intaketest::ProgramFolder;
using smtptest::makeCertificate;
using smtptest::SmtpServer;

namespace {

const std::string errorPrefix = "Chyba pri odosielaní emailu :\n";

// A certificate for 127.0.0.1 made for each test, the CA file the sender is given.
class EmailTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(makeCertificate(dir, "127.0.0.1", "IP:127.0.0.1,DNS:localhost"), 0); }

    EmailSettings settings(uint16_t port) const {
        EmailSettings s;
        s.host = "127.0.0.1";
        s.port = port;
        // The login name also serves as the sender's address, as the "from" check of the first
        // sending test shows.
        s.user = "kasa@example.com";
        s.password = "secret";
        s.timeout = 3000;
        s.caFile = dir.file("cert.pem");
        return s;
    }

    static void expectSendError(IEmail& email, const EmailMessage& message) {
        try {
            email.send(message);
            // Reached only if send() did not throw. An exception of another type is not caught
            // here and fails the test as well.
            ADD_FAILURE() << "sent";
        } catch (const FmException& error) {
            EXPECT_EQ(error.code(), -1005);
            // rfind with position 0 tests for a prefix: the text after it depends on the cause and
            // is left open.
            EXPECT_EQ(std::string(error.what()).rfind(errorPrefix, 0), 0u) << error.what();
        }
    }

    ProgramFolder dir;
};

EmailMessage message(const std::string& to) {
    EmailMessage m;
    m.recipients = to;
    m.subject = "Fiskalny doklad: O-123";
    m.body = "Dakujeme\r\nza nakup";
    return m;
}

}  // namespace

TEST(EmailSettings, configuredOnlyWithHostPortUserAndPassword) {
    // The port is not set here, yet the settings count as complete, so its default is not 0. Each
    // case below takes away a single value from this full set.
    EmailSettings full;
    full.host = "mail.example.com";
    full.user = "kasa";
    full.password = "p";
    EXPECT_TRUE(createEmail(full)->isConfigured());
    EmailSettings noPassword = full;
    noPassword.password.clear();
    EXPECT_FALSE(createEmail(noPassword)->isConfigured());
    EmailSettings noPort = full;
    noPort.port = 0;
    EXPECT_FALSE(createEmail(noPort)->isConfigured());
    EmailSettings noHost = full;
    noHost.host.clear();
    EXPECT_FALSE(createEmail(noHost)->isConfigured());
}

TEST(EmailRecipients, oneAddressPerEntryAndNoControlCharacters) {
    // Both ';' and ',' separate entries, a display name is dropped in favour of the address in
    // angle brackets, and the empty entry after the last comma is skipped.
    EXPECT_EQ(parseRecipients(" Jan Novak <jan@example.com>; eva@example.sk ,"),
              (std::vector<std::string>{"jan@example.com", "eva@example.sk"}));
    // A list with nothing but empty entries is an error. So are line breaks, tabs and blanks
    // inside an address, an unpaired bracket, and anything without exactly one '@' with text after
    // it.
    for (const char* bad : {"", " , ", "jan@example.com\r\nRCPT TO:<x@y.z>", "a\tb@c.d", "a b@c.d", "<a@b.c",
                            "a@b.c>", "no-at-sign", "two@@example.com", "x@"}) {
        try {
            parseRecipients(bad);
            ADD_FAILURE() << bad;
        } catch (const FmException& error) {
            EXPECT_EQ(error.code(), -1005) << bad;
        }
    }
}

TEST_F(EmailTest, plainMessageOverStartTlsWithLogin) {
    SmtpServer server("tls", dir);
    auto email = createEmail(settings(server.port()));
    // The same object first tests the connection and then sends, so the test must not leave it
    // unusable.
    EXPECT_TRUE(email->testConnection());
    EmailMessage m = message("Zákazník <ok@example.com>");
    m.subject = "Fiskálny doklad: č. 5";
    // The lone line feed must reach the server as CR LF, which the last check looks for.
    m.body = "Ďakujeme\nza nákup";
    EXPECT_TRUE(email->send(m));
    const auto sent = server.messages();
    ASSERT_EQ(sent.size(), 1u);
    const std::string& data = sent[0];
    // The server reports a message as JSON text, so quotes and escapes are part of what is
    // searched for.
    EXPECT_NE(data.find("\"from\": \"kasa@example.com\""), std::string::npos) << data;
    EXPECT_NE(data.find("\"to\": [\"ok@example.com\"]"), std::string::npos) << data;
    // The subject holds letters outside ASCII, so it has to go out as a Base64 encoded word.
    EXPECT_NE(data.find("Subject: =?UTF-8?B?"), std::string::npos) << data;
    EXPECT_NE(data.find("Content-Type: text/plain"), std::string::npos) << data;
    EXPECT_EQ(data.find("multipart"), std::string::npos) << data;
    // The body arrives as UTF-8 ("\u010eakujeme" in the JSON text).
    EXPECT_NE(data.find("\\u010eakujeme\\r\\nza n\\u00e1kup"), std::string::npos) << data;
}

TEST_F(EmailTest, attachmentsFollowTheTextInOrder) {
    SmtpServer server("tls", dir);
    auto email = createEmail(settings(server.port()));
    dir.write("first.png", "PNG-ONE");
    dir.write("second.png", "PNG-TWO");
    EmailMessage m = message("ok@example.com, other@example.com");
    m.attachments = {dir.file("first.png"), dir.file("second.png")};
    EXPECT_TRUE(email->send(m));
    const auto sent = server.messages();
    ASSERT_EQ(sent.size(), 1u);
    const std::string& data = sent[0];
    EXPECT_NE(data.find("\"to\": [\"ok@example.com\", \"other@example.com\"]"), std::string::npos) << data;
    EXPECT_NE(data.find("multipart/mixed"), std::string::npos) << data;
    const std::size_t text = data.find("Dakujeme");
    // Seven bytes give 12 Base64 characters, short enough that no line break splits the searched
    // text.
    const std::size_t first = data.find(base64Encode("PNG-ONE"));
    const std::size_t second = data.find(base64Encode("PNG-TWO"));
    // These must come before the order checks: npos is the largest value, so a missing attachment
    // would otherwise pass as coming after the text.
    ASSERT_NE(text, std::string::npos);
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(text, first);
    EXPECT_LT(first, second);
    EXPECT_NE(data.find("first.png"), std::string::npos);
}

TEST_F(EmailTest, refusedRecipientFailsAndTheNextSendStartsAfresh) {
    SmtpServer server("tls", dir);
    auto email = createEmail(settings(server.port()));
    expectSendError(*email, message("bad@example.com"));
    // The same object is used again: the refused recipient must leave nothing behind that spoils
    // the next message.
    EXPECT_TRUE(email->send(message("ok@example.com")));
    EXPECT_EQ(server.messages().size(), 1u);
}

TEST_F(EmailTest, wrongPasswordOrUntrustedCertificateFails) {
    SmtpServer server("tls", dir);
    EmailSettings wrong = settings(server.port());
    // The server and its certificate are good here, so only the login can fail.
    wrong.password = "guess";
    auto refused = createEmail(wrong);
    expectSendError(*refused, message("ok@example.com"));
    EXPECT_FALSE(refused->testConnection());

    EmailSettings untrusted = settings(server.port());
    untrusted.caFile.clear();  // the system's store does not know the test certificate
    auto unverified = createEmail(untrusted);
    expectSendError(*unverified, message("ok@example.com"));
    EXPECT_FALSE(unverified->testConnection());
    // Covers both halves: neither the refused login nor the unverified server led to a message.
    EXPECT_TRUE(server.messages().empty());
}

TEST_F(EmailTest, certificateForAnotherHostIsRefused) {
    TempFolder other;
    ASSERT_EQ(makeCertificate(other, "mail.example.com", "DNS:mail.example.com"), 0);
    SmtpServer server("tls", other);
    EmailSettings trusted = settings(server.port());
    trusted.caFile = other.file("cert.pem");  // a trusted chain, but not for 127.0.0.1
    auto email = createEmail(trusted);
    expectSendError(*email, message("ok@example.com"));
    EXPECT_FALSE(email->testConnection());
    EXPECT_TRUE(server.messages().empty());
}

TEST_F(EmailTest, serverWithoutStartTlsIsRefused) {
    // This server offers no STARTTLS, and the sender must give up instead of going on without
    // encryption.
    SmtpServer server("plain", dir);
    auto email = createEmail(settings(server.port()));
    expectSendError(*email, message("ok@example.com"));
    EXPECT_FALSE(email->testConnection());
    EXPECT_TRUE(server.messages().empty());
}

TEST_F(EmailTest, controlCharactersInAddressesOrHeadersAreRefused) {
    SmtpServer server("tls", dir);
    auto email = createEmail(settings(server.port()));
    // The line break would start an SMTP command of its own. The subject and the sender's name
    // below are tried in the same way, each against a server that would take a proper message.
    expectSendError(*email, message("ok@example.com\r\nRCPT TO:<x@example.com>"));
    EmailMessage header = message("ok@example.com");
    header.subject = "Doklad\r\nBcc: x@example.com";
    expectSendError(*email, header);
    EmailSettings sender = settings(server.port());
    sender.user = "kasa@example.com\nX: y";
    expectSendError(*createEmail(sender), message("ok@example.com"));
    EXPECT_TRUE(server.messages().empty());
}

TEST_F(EmailTest, unreachableServerOrMissingAttachmentFails) {
    EmailSettings closed = settings(1);  // nothing listens on port 1
    expectSendError(*createEmail(closed), message("ok@example.com"));

    SmtpServer server("tls", dir);
    EmailMessage missing = message("ok@example.com");
    // The file was not created. The server works, so the failure comes from the attachment, and
    // the mail must not go out without it.
    missing.attachments = {dir.file("gone.png")};
    expectSendError(*createEmail(settings(server.port())), missing);
    EXPECT_TRUE(server.messages().empty());
}

// A server that takes the connection and never answers holds a send up to its whole limit (60 s):
// the stop check ends it as a failure within a second or so.
TEST_F(EmailTest, theStopCheckEndsASendThatWaitsForTheServer) {
    const SilentServer silent;
    EmailSettings stopping = settings(silent.port());
    stopping.timeout = 0;  // no connect limit of its own
    // Atomic, because the closer thread sets it while the send reads it through the callback.
    std::atomic<bool> stop{false};
    stopping.stop = [&] { return stop.load(); };
    std::thread closer([&] {
        std::this_thread::sleep_for(300ms);
        stop = true;
    });
    const auto started = std::chrono::steady_clock::now();
    expectSendError(*createEmail(stopping), message("ok@example.com"));
    // Joined before stop goes out of scope, since the thread holds a reference to it.
    closer.join();
    // The stop comes after 0.3 s and is noticed about a second later; 5 s leaves room for a slow
    // machine and is still far below the 60 s limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}
