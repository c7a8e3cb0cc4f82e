/*
 * Sends one message over SMTP through libcurl, or just tries the log-in, and reports refused input
 * and failed sends as FmException -1005 with the reason. A send checks recipients, subject and
 * attachment names first, so bad input fails before a connection is made; it then takes a prepared
 * handle from connection(), adds envelope and headers and runs the transfer. Without attachments
 * the message is written out here and fed through a read callback; with them libcurl builds a MIME
 * message from the same headers. The handle keeps pointers to the error buffer, lists, upload
 * state and stop function, which must therefore outlive the transfer.
 */
#include "intake/Email.h"

#include <curl/curl.h>

#include <cstring>
#include <ctime>
#include <mutex>

#include "common/Base64.h"
#include "common/FmException.h"
#include "config/AppConfig.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace tolmar::pn8100::dal {

namespace {

// Covers the whole transfer, from name lookup and log-in to the last byte, so large attachments
// have to fit in it too.
constexpr long wholeSendLimitMs = 60000;
const std::string errorPrefix = "Chyba pri odosielaní emailu :\n";

// Does not return, so a check can call it as a plain statement and the code after it may rely on
// valid data.
[[noreturn]] void fail(const std::string& reason) { throw FmException(-1005, errorPrefix + reason); }

bool hasControl(const std::string& text) {
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass as less than 0x20;
        // the cast keeps accented Windows-1250 letters allowed. Tab, CR and LF are refused.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

// These values end up in header or SMTP command lines, where a CR or LF would end the line early
// and turn the rest into a line of its own.
void refuseControl(const std::string& text, const char* what) {
    if (hasControl(text)) fail(std::string(what) + " contains a control character");
}

// Strips spaces only; a text of nothing but spaces gives an empty one.
std::string trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The deleters free libcurl's objects on exceptions too, since fail() may throw while a message is
// half built.
struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;
using Mime = std::unique_ptr<curl_mime, MimeDeleter>;

void append(List& list, const std::string& line) {
    // On failure curl_slist_append gives null and leaves the old list intact, so the List still
    // owns and frees it.
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) fail("out of memory");
    // For a non-empty list the head stays the same pointer, so reset() without this release would
    // free the list just extended.
    list.release();
    list.reset(grown);
}

// Narrow (Windows-1250) text as UTF-8 with every line ending in CR LF.
std::string utf8Lines(const std::string& text) {
    const std::string utf8 = platform::cp1250ToUtf8(text);
    std::string result;
    result.reserve(utf8.size() + 16);
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        // The CR of a CR LF pair is dropped and its LF writes both characters, so the pair does
        // not become two line ends: "a\r\nb\rc" gives "a\r\nb\r\nc".
        if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') continue;
        if (c == '\n' || c == '\r') {
            result += "\r\n";
            continue;
        }
        result += c;
    }
    return result;
}

// A header value in RFC 2047 encoded words when it is not plain ASCII.
std::string encodeHeader(const std::string& text) {
    bool ascii = true;
    for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return text;
    const std::string utf8 = platform::cp1250ToUtf8(text);
    std::string result;
    std::size_t at = 0;
    while (at < utf8.size()) {
        // 45 bytes become 60 Base64 characters, and with the 12 characters around them a word has
        // 72, within the 75 that RFC 2047 allows. If a two-byte character lies at bytes 44 and 45,
        // the cut moves back from 45 to 44 and the character goes whole into the next word.
        std::size_t end = std::min(utf8.size(), at + 45);
        while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;  // whole characters
        // Further words go on a folded line: the leading space marks it as a continuation of the
        // same header.
        if (!result.empty()) result += "\r\n ";
        result += "=?UTF-8?B?" + base64Encode(std::string_view(utf8).substr(at, end - at)) + "?=";
        at = end;
    }
    return result;
}

std::string dateHeader() {
    const std::time_t now = platform::timeNow();
    // UTC is used because the zone in the format below is the fixed text +0000.
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    return std::string(text, length);
}

// "<address>" (built by appending: g++ 12 misreports "<" + text at -O3).
std::string angled(const std::string& address) {
    std::string text;
    text.reserve(address.size() + 2);
    text += '<';
    text += address;
    text += '>';
    return text;
}

void ensureCurl() {
    // The global set-up has to run once per process, even when several threads create senders at
    // the same time.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The read position in a message that libcurl fetches piece by piece; the text is borrowed and
// must not change meanwhile.
struct Upload {
    const std::string* data;
    std::size_t at = 0;
};

// Ends the transfer once the sender's stop check answers true.
int stopCheck(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* stop = static_cast<const std::function<bool()>*>(user);
    // A non-zero answer makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK, which
    // send() reports as the program closing.
    return (*stop)() ? 1 : 0;
}

std::size_t readUpload(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* upload = static_cast<Upload*>(user);
    const std::size_t room = size * count;
    const std::size_t left = upload->data->size() - upload->at;
    // Once the text is used up this is 0, and returning 0 tells libcurl that the upload is
    // complete.
    const std::size_t n = std::min(room, left);
    std::memcpy(buffer, upload->data->data() + upload->at, n);
    upload->at += n;
    return n;
}

class CurlEmail : public IEmail {
public:
    explicit CurlEmail(EmailSettings settings) : settings_(std::move(settings)) { ensureCurl(); }

    bool send(const EmailMessage& message) override;
    bool isConfigured() const override {
        // Looks at the settings only and contacts no server; send() does not ask it.
        return !settings_.host.empty() && settings_.port != 0 && !settings_.user.empty() && !settings_.password.empty();
    }
    bool testConnection() override;

private:
    // A new handle for each call, so every send and test runs on a fresh connection.
    Easy connection(char* errors) const;

    // A running transfer holds a pointer to the stop function in here, so this object must outlive
    // it.
    EmailSettings settings_;
};

// Gives a handle with everything a send and a connection test share. The caller supplies a buffer
// of CURL_ERROR_SIZE bytes and keeps it as long as the handle, which goes on writing into it.
Easy CurlEmail::connection(char* errors) const {
    refuseControl(settings_.host, "Host");
    refuseControl(settings_.user, "User name");
    Easy curl(curl_easy_init());
    if (!curl) fail("cannot start the mail client");
    CURL* handle = curl.get();
    // libcurl may fail without writing a text; the empty string lets send() notice that and use
    // the general text for the code.
    errors[0] = 0;
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errors);
    const std::string url = "smtp://" + platform::cp1250ToUtf8(settings_.host) + ":" + std::to_string(settings_.port);
    // libcurl copies string options, so the temporary strings passed here and below may go at
    // once. Lists and callback data are not copied.
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "smtp");
    // STARTTLS is required: no log-in and no message without TLS.
    curl_easy_setopt(handle, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    // The server's certificate must chain to a known CA, and its name must match the configured
    // host.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings_.caFile.empty()) {
        // An extra CA beside the system's store.
        curl_easy_setopt(handle, CURLOPT_CAINFO, platform::toSystemPath(settings_.caFile).c_str());
        curl_easy_setopt(handle, CURLOPT_CAPATH, "/etc/ssl/certs");
    }
    curl_easy_setopt(handle, CURLOPT_USERNAME, platform::cp1250ToUtf8(settings_.user).c_str());
    curl_easy_setopt(handle, CURLOPT_PASSWORD, platform::cp1250ToUtf8(settings_.password).c_str());
    // With zero or less libcurl's own connect limit applies, still capped by the limit on the
    // whole send.
    if (settings_.timeout > 0) curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.timeout));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, wholeSendLimitMs);
    // Keeps libcurl from using signals for its time-outs, which does not suit a program with
    // several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    if (settings_.stop) {
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, stopCheck);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &settings_.stop);
        // The progress callback is not called until progress reporting is switched on, which it is
        // not by default.
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    }
    return curl;
}

bool CurlEmail::send(const EmailMessage& message) {
    const std::vector<std::string> recipients = parseRecipients(message.recipients);
    refuseControl(message.subject, "Subject");
    // Just the last part of the path goes into the message, as the attachment's name.
    for (const std::string& path : message.attachments) refuseControl(platform::splitPath(path).fileName(), "Attachment name");

    // Declared before the handle, so it is destroyed after it.
    char errors[CURL_ERROR_SIZE];
    Easy curl = connection(errors);
    CURL* handle = curl.get();
    const std::string from = angled(platform::cp1250ToUtf8(settings_.user));
    curl_easy_setopt(handle, CURLOPT_MAIL_FROM, from.c_str());
    List rcpt;
    std::string to;
    for (const std::string& address : recipients) {
        // The envelope takes one bracketed address per entry, while the To header takes the same
        // addresses joined by commas.
        append(rcpt, angled(address));
        if (!to.empty()) to += ", ";
        to += address;
    }
    curl_easy_setopt(handle, CURLOPT_MAIL_RCPT, rcpt.get());

    List headers;
    append(headers, "Date: " + dateHeader());
    append(headers, "From: " + platform::cp1250ToUtf8(settings_.user));
    append(headers, "To: " + to);
    append(headers, "Subject: " + encodeHeader(message.subject));
    append(headers, "MIME-Version: 1.0");

    const std::string body = utf8Lines(message.body);
    std::string plain;
    // Points at the still empty text, which is filled below before the transfer starts reading it.
    Upload upload{&plain};
    Mime mime;
    if (message.attachments.empty()) {
        // libcurl sends an uploaded message as it stands, so the headers, the empty line and the
        // body are all written out here.
        for (const curl_slist* line = headers.get(); line; line = line->next) plain += std::string(line->data) + "\r\n";
        plain += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + body;
        curl_easy_setopt(handle, CURLOPT_READFUNCTION, readUpload);
        curl_easy_setopt(handle, CURLOPT_READDATA, &upload);
        curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    } else {
        mime.reset(curl_mime_init(handle));
        curl_mimepart* text = curl_mime_addpart(mime.get());
        // The text part is added first, so it comes before the attachments. curl_mime_data copies
        // the bytes, which lets each file's buffer end with its loop round.
        curl_mime_data(text, body.data(), body.size());
        curl_mime_type(text, "text/plain; charset=utf-8");
        for (const std::string& path : message.attachments) {
            // Read as every file in the program's folders is (curl would follow any link, and wait
            // on a pipe).
            std::string bytes;
            curl_mimepart* file = curl_mime_addpart(mime.get());
            if (!platform::readFile(path, bytes, platform::LinkRule::OwnOnly) ||
                curl_mime_data(file, bytes.data(), bytes.size()) != CURLE_OK)
                fail("cannot attach '" + path + "'");
            curl_mime_filename(file, platform::cp1250ToUtf8(platform::splitPath(path).fileName()).c_str());
            curl_mime_type(file, "application/octet-stream");
            curl_mime_encoder(file, "base64");
        }
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(handle, CURLOPT_MIMEPOST, mime.get());
    }

    const CURLcode result = curl_easy_perform(handle);
    // Checked first, so that a requested stop is not reported as a mail server error.
    if (result == CURLE_ABORTED_BY_CALLBACK) fail("the program is closing");
    if (result != CURLE_OK) fail(errors[0] ? std::string(errors) : std::string(curl_easy_strerror(result)));
    return true;
}

bool CurlEmail::testConnection() {
    try {
        char errors[CURL_ERROR_SIZE];
        Easy curl = connection(errors);
        // Ends after connection and log-in, without sending a message.
        curl_easy_setopt(curl.get(), CURLOPT_CONNECT_ONLY, 1L);
        return curl_easy_perform(curl.get()) == CURLE_OK;
    } catch (const FmException&) {
        return false;
    }
}

}  // namespace

EmailSettings EmailSettings::fromConfiguration(const AppConfig& config) {
    // The stop check is not part of the configuration and stays empty; whoever wants one sets it
    // before createEmail copies the settings.
    EmailSettings settings;
    settings.host = config.emailHost;
    settings.port = static_cast<uint16_t>(config.emailPort);
    settings.user = config.emailUser;
    settings.password = config.emailPass;
    settings.timeout = config.emailTimeout;
    settings.caFile = config.emailCaFile;
    return settings;
}

std::unique_ptr<IEmail> createEmail(const EmailSettings& settings) { return std::make_unique<CurlEmail>(settings); }

// Splits at separators first, so a display name cannot contain ',' or ';'. Blank entries are
// skipped: "Name <local@domain>; " gives the single address local@domain.
std::vector<std::string> parseRecipients(const std::string& recipients) {
    refuseControl(recipients, "Recipient");
    std::vector<std::string> addresses;
    std::size_t start = 0;
    // start may equal the size after a trailing separator or for an empty text; that round yields
    // a blank entry and the next start ends the loop.
    while (start <= recipients.size()) {
        std::size_t end = recipients.find_first_of(",;", start);
        if (end == std::string::npos) end = recipients.size();
        std::string entry = trim(recipients.substr(start, end - start));
        start = end + 1;
        if (entry.empty()) continue;
        const std::size_t open = entry.rfind('<');
        if (open != std::string::npos) {
            const std::size_t close = entry.find('>', open);
            // The closing bracket must be the last character, so text after the address is refused
            // and not silently dropped.
            if (close == std::string::npos || close != entry.size() - 1) fail("Invalid recipient address");
            entry = trim(entry.substr(open + 1, close - open - 1));
        }
        const std::size_t at = entry.find('@');
        // Exactly one '@', with at least one character on each side of it.
        bool plain = at != std::string::npos && at > 0 && at + 1 < entry.size() && entry.find('@', at + 1) == std::string::npos;
        for (const char c : entry)
            plain = plain && static_cast<unsigned char>(c) < 0x80 && c != ' ' && c != '<' && c != '>' && c != '"';
        if (!plain) fail("Invalid recipient address");
        addresses.push_back(entry);
    }
    if (addresses.empty()) fail("No recipient address");
    return addresses;
}

}  // namespace tolmar::pn8100::dal
