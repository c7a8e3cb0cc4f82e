#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/Base64.h"
#include "intake/Email.h"
#include "IntakeTestSupport.h"

extern char** environ;

using namespace tolmar::pn8100::dal;
using namespace std::chrono_literals;
using intaketest::ProgramFolder;

namespace {

const std::string errorPrefix = "Chyba pri odosielaní emailu :\n";

int runProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// The loopback SMTP peer (Debian's aiosmtpd) in its own process, stopped by closing its input.
class SmtpServer {
public:
    SmtpServer(const std::string& mode, const TempFolder& dir) : outdir_(dir.file("mail-" + mode)) {
        std::filesystem::create_directory(outdir_);
        const char* source = std::getenv("ZR_SOURCE_DIR");
        const std::string script = std::string(source ? source : ".") + "/tests/intake/smtp_server.py";
        int input[2], output[2];
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        const std::vector<std::string> args = {"/usr/bin/python3", script, mode, dir.file("cert.pem"), dir.file("key.pem"), outdir_};
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        toServer_ = input[1];
        fromServer_ = output[0];
        if (spawned != 0) throw std::runtime_error("cannot start the SMTP server");

        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd entry{fromServer_, POLLIN, 0};
            if (::poll(&entry, 1, 200) <= 0) continue;
            char buffer[256];
            const ssize_t got = ::read(fromServer_, buffer, sizeof buffer);
            if (got <= 0) break;
            line.append(buffer, static_cast<std::size_t>(got));
        }
        if (line.rfind("READY ", 0) != 0) throw std::runtime_error("SMTP server did not start: " + line);
        port_ = static_cast<uint16_t>(std::stoi(line.substr(6)));
    }
    ~SmtpServer() {
        ::close(toServer_);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        ::close(fromServer_);
    }
    SmtpServer(const SmtpServer&) = delete;
    SmtpServer& operator=(const SmtpServer&) = delete;

    uint16_t port() const { return port_; }
    /// The messages accepted so far, as the JSON text of each (from, to, data).
    std::vector<std::string> messages() const {
        std::vector<std::string> found;
        for (int i = 0;; ++i) {
            std::ifstream in(outdir_ + "/msg" + std::to_string(i) + ".json");
            if (!in) break;
            found.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return found;
    }

private:
    std::string outdir_;
    pid_t pid_ = 0;
    int toServer_ = -1;
    int fromServer_ = -1;
    uint16_t port_ = 0;
};

// A self-signed server certificate "cert.pem" with its key "key.pem" in the folder.
int makeCertificate(const TempFolder& dir, const std::string& name, const std::string& altNames) {
    return runProgram({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir.file("key.pem"),
                       "-out", dir.file("cert.pem"), "-days", "2", "-subj", "/CN=" + name, "-addext",
                       "subjectAltName=" + altNames});
}

// A certificate for 127.0.0.1 made for each test, the CA file the sender is given.
class EmailTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(makeCertificate(dir, "127.0.0.1", "IP:127.0.0.1,DNS:localhost"), 0); }

    EmailSettings settings(uint16_t port) const {
        EmailSettings s;
        s.host = "127.0.0.1";
        s.port = port;
        s.user = "kasa@example.com";
        s.password = "secret";
        s.timeout = 3000;
        s.caFile = dir.file("cert.pem");
        return s;
    }

    static void expectSendError(IEmail& email, const EmailMessage& message) {
        try {
            email.send(message);
            ADD_FAILURE() << "sent";
        } catch (const FmException& error) {
            EXPECT_EQ(error.code(), -1005);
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
    EXPECT_EQ(parseRecipients(" Jan Novak <jan@example.com>; eva@example.sk ,"),
              (std::vector<std::string>{"jan@example.com", "eva@example.sk"}));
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
    EXPECT_TRUE(email->testConnection());
    EmailMessage m = message("Zákazník <ok@example.com>");
    m.subject = "Fiskálny doklad: č. 5";
    m.body = "Ďakujeme\nza nákup";
    EXPECT_TRUE(email->send(m));
    const auto sent = server.messages();
    ASSERT_EQ(sent.size(), 1u);
    const std::string& data = sent[0];
    EXPECT_NE(data.find("\"from\": \"kasa@example.com\""), std::string::npos) << data;
    EXPECT_NE(data.find("\"to\": [\"ok@example.com\"]"), std::string::npos) << data;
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
    const std::size_t first = data.find(base64Encode("PNG-ONE"));
    const std::size_t second = data.find(base64Encode("PNG-TWO"));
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
    EXPECT_TRUE(email->send(message("ok@example.com")));
    EXPECT_EQ(server.messages().size(), 1u);
}

TEST_F(EmailTest, wrongPasswordOrUntrustedCertificateFails) {
    SmtpServer server("tls", dir);
    EmailSettings wrong = settings(server.port());
    wrong.password = "guess";
    auto refused = createEmail(wrong);
    expectSendError(*refused, message("ok@example.com"));
    EXPECT_FALSE(refused->testConnection());

    EmailSettings untrusted = settings(server.port());
    untrusted.caFile.clear();  // the system's store does not know the test certificate
    auto unverified = createEmail(untrusted);
    expectSendError(*unverified, message("ok@example.com"));
    EXPECT_FALSE(unverified->testConnection());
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
    SmtpServer server("plain", dir);
    auto email = createEmail(settings(server.port()));
    expectSendError(*email, message("ok@example.com"));
    EXPECT_FALSE(email->testConnection());
    EXPECT_TRUE(server.messages().empty());
}

TEST_F(EmailTest, controlCharactersInAddressesOrHeadersAreRefused) {
    SmtpServer server("tls", dir);
    auto email = createEmail(settings(server.port()));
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
    missing.attachments = {dir.file("gone.png")};
    expectSendError(*createEmail(settings(server.port())), missing);
    EXPECT_TRUE(server.messages().empty());
}
