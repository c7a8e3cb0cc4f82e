#pragma once
// The e-mail sender of fiscal documents: SMTP with STARTTLS required, log-in, a plain text
// message or a MIME message with the attachments in order.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AppConfig;

namespace tolmar::pn8100::dal {

struct EmailMessage {
    /// One or more addresses separated by ',' or ';', each bare or as "Name <address>".
    std::string recipients;
    std::string subject;
    std::string body;
    /// Full paths of the files to attach, in order.
    std::vector<std::string> attachments;
};

/// The e-mail settings of the configuration, plus an optional extra CA file for the server's
/// certificate (the system's store is always used).
struct EmailSettings {
    std::string host;
    uint16_t port = 587;
    std::string user;
    /// Plain text in memory only; never logged.
    std::string password;
    /// Connect time-out in milliseconds.
    int32_t timeout = 5000;
    std::string caFile;
    /// Checked while a send or test runs (any thread): once it answers true the send ends as
    /// failed. Empty: it runs to its own time-outs.
    std::function<bool()> stop;

    static EmailSettings fromConfiguration(const AppConfig& config);
};

class IEmail {
public:
    /// Sends one message over a fresh connection; true when sent. Throws FmException -1005
    /// ("Chyba pri odosielaní emailu :\n" and the reason) on any failure.
    virtual bool send(const EmailMessage& message) = 0;
    /// Host, port, user name and password are all set.
    virtual bool isConfigured() const = 0;
    /// Connects, upgrades to TLS, logs in and disconnects; false on any failure.
    virtual bool testConnection() = 0;
    virtual ~IEmail() = default;
};

std::unique_ptr<IEmail> createEmail(const EmailSettings& settings);

/// The addresses of a recipients text. Throws FmException -1005 for an empty list, a control
/// character or an address that is not a single plain "local@domain".
std::vector<std::string> parseRecipients(const std::string& recipients);

}  // namespace tolmar::pn8100::dal
