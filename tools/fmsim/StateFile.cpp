// The module's protected storage in Options::stateFile.
//
// The file is "fmsim-state 1" and a line end, then records of "<key> <byte count>" and a line end,
// that many bytes, and a line end. A document is the record "doc" (or "last" for the last registered
// receipt) holding its number, followed by records of its fields ("doc.uid", ...). Unknown keys are
// passed over, so an older simulator reads a newer file.

#include "tools/fmsim/DeviceState.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace fmsim::detail {

namespace {

// Its length without the closing NUL is 14, which loadState() uses to find the first record.
// Changing the text makes existing files unreadable.
const char kHeader[] = "fmsim-state 1\n";
// The key in Document::extras whose first value is stored with a document; other extras are not
// saved.
constexpr std::uint8_t kTransaction = 0xAE;

// to_chars ignores the locale and writes a double in the shortest form that reads back as the same
// value, so a total survives saving and loading exactly.
template <typename Number>
std::string numberText(Number value)
{
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return ec == std::errc() ? std::string(buf, p) : std::string("0");
}

// The whole text must be one number in range: "", "12x", " 12" and, for an unsigned type, "-1" all
// throw. The key serves only the message.
template <typename Number>
Number parseValue(const std::string& key, const std::string& text)
{
    Number value{};
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || p != end)
        throw std::runtime_error("bad value of " + key);
    return value;
}

// Builds the file's text in memory, so that saveState() can compare it before touching the disk.
class Writer {
public:
    // The byte count lets a value hold line ends and spaces: key "payment.1" with the value "a",
    // line end, "b" becomes "payment.1 3", followed by those three bytes and a line end.
    void put(const std::string& key, const std::string& value)
    {
        out += key + " " + std::to_string(value.size()) + "\n";
        out += value;
        out += '\n';
    }
    template <typename Number>
    void number(const std::string& key, Number value) { put(key, numberText(value)); }

    void document(const std::string& key, const Document& d)
    {
        // This record must come first, because loadState() creates the document on it and attaches
        // the fields that follow.
        number(key, d.number);
        number(key + ".cancelled", d.cancelled ? 1 : 0);
        number(key + ".total", d.total);
        put(key + ".uid", d.uid);
        put(key + ".okp", d.okp);
        put(key + ".text", d.text);
        auto t = d.extras.find(kTransaction);
        if (t != d.extras.end() && !t->second.empty())
            put(key + ".transaction", t->second[0]);
    }

    std::string out = kHeader;
};

// Sets one field of a document from its record; false for a key it does not know.
bool documentField(Document& d, const std::string& field, const std::string& key, const std::string& value)
{
    // The field is the part after the dot, as "total" of "doc.total". loadState() ignores the
    // result, and that is how unknown fields are passed over; a malformed number still throws.
    if (field == "cancelled")
        d.cancelled = parseValue<int>(key, value) != 0;
    else if (field == "total")
        d.total = parseValue<double>(key, value);
    else if (field == "uid")
        d.uid = value;
    else if (field == "okp")
        d.okp = value;
    else if (field == "text")
        d.text = value;
    else if (field == "transaction")
        d.extras[kTransaction] = {value};
    else
        return false;
    return true;
}

// write() may take only part of the bytes, so the loop goes on from where it stopped. A signal
// repeats the call, and a result of 0 counts as failure, as it would otherwise loop forever.
void writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error(std::strerror(errno));
        done += static_cast<std::size_t>(n);
    }
}

// Writes the file whole under a temporary name and renames it into place: a stop at any moment leaves
// the old storage or the new one.
void replaceFile(const std::string& path, const std::string& bytes)
{
    // In the same folder as the target, because rename() cannot move a file to another file
    // system.
    const std::string temporary = path + ".tmp";
    // Created for the owner alone, as the state includes the password. O_TRUNC empties a temporary
    // file left by an interrupted run.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error(temporary + ": " + std::strerror(errno));
    try {
        writeAll(fd, bytes);
        // The data must reach the disk before the rename; otherwise a power loss could leave the
        // final name on an incomplete file.
        if (::fsync(fd) != 0)
            throw std::runtime_error(std::strerror(errno));
    } catch (const std::runtime_error& e) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw std::runtime_error(temporary + ": " + e.what());
    }
    ::close(fd);
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        // Kept because unlink() may change errno.
        const int error = errno;
        ::unlink(temporary.c_str());
        throw std::runtime_error(path + ": " + std::strerror(error));
    }
    const auto slash = path.rfind('/');
    // "a/b/state" gives "a/b", "state" gives "." and "/state" gives "/", where substr() would give
    // an empty name.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    // Makes the rename itself durable. Failure is ignored, since the new file is already in place.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// Two 32-bit draws, one for each half of the result.
std::uint64_t randomSeed()
{
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

}  // namespace

// Writes the records in a fixed order, so an unchanged state gives the same text and saveState()
// can skip the write.
std::string DeviceState::stateText() const
{
    Writer w;
    w.number("seed", seed_);
    w.number("receiptNumber", receiptNumber_);
    w.number("closure", closure_);
    w.number("closedCount", closedCount_);
    w.number("registered", registered_);
    w.number("registeredTotal", registeredTotal_);
    w.number("unsent", unsent_);
    w.number("sinceClosure", sinceClosure_);
    w.number("sinceClosureTotal", sinceClosureTotal_);
    // Written as 1 or 0, since to_chars does not accept bool.
    w.number("correctionPending", correctionPending_ ? 1 : 0);
    w.put("password", password_);
    w.number("fiscalized", fiscalized_ ? 1 : 0);
    for (const auto& [letter, vat] : vat_)
        w.put(std::string("vat.") + letter, numberText(vat.rate) + ";" + vat.reverseConstant);
    for (const auto& [slot, name] : paymentNames_)
        w.put("payment." + numberText(slot), name);
    // One record per text under the same key; loadState() appends them in file order.
    for (const std::string& text : closures_)
        w.put("closureText", text);
    // Stored apart from the closed documents, so it survives when those are trimmed to
    // Options::keepDocuments.
    if (lastReceipt_)
        w.document("last", *lastReceipt_);
    for (const Document& d : closed_)
        w.document("doc", d);
    w.put("journal", journal_);
    // A member is not moved implicitly on return, so without this the whole text would be copied.
    return std::move(w.out);
}

// Cheap to call when nothing changed. A failed write is reported on stderr and does not stop the
// simulator.
void DeviceState::saveState()
{
    std::string text = stateText();
    if (text == saved_)
        return;
    try {
        replaceFile(options_.stateFile, text);
        // Set only after the file is in place, so after a failure the next call tries again.
        saved_ = std::move(text);
    } catch (const std::runtime_error& e) {
        std::cerr << "fmsim: the state file cannot be written: " << e.what() << std::endl;
    }
}

// Appends to closures_ and closed_ without emptying them, so it expects a state that has not been
// loaded before.
void DeviceState::loadState()
{
    std::ifstream in(options_.stateFile, std::ios::binary);
    if (!in) {
        // Only a missing file starts a new storage; other errors throw, so an existing one is not
        // replaced.
        if (errno != ENOENT)
            throw std::runtime_error(options_.stateFile + ": " + std::strerror(errno));
        // a new storage
        seed_ = randomSeed();
        // Stores the new seed at once, so that the next start finds the same one.
        saveState();
        return;
    }
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Lets saveState() see that nothing changed since loading. If the file has unknown records,
    // the texts differ and the next save drops them.
    saved_ = bytes;
    const auto fail = [&](const std::string& why) {
        return std::runtime_error(options_.stateFile + " is not a state file of fmsim: " + why);
    };
    if (bytes.compare(0, sizeof kHeader - 1, kHeader) != 0)
        throw fail("no header");
    // The file lists every name, so one missing there must not remain from before. vat_ is not
    // cleared: letters absent from the file keep their values.
    paymentNames_.clear();
    Document* document = nullptr;  // the one whose fields follow, of the record `documentKey`
    std::string documentKey;
    std::size_t pos = sizeof kHeader - 1;
    try {
        while (pos < bytes.size()) {
            const std::size_t lineEnd = bytes.find('\n', pos);
            // Searches backwards from the line end, so the last space divides key and size.
            // Without a line end it searches the whole text, which the next check catches.
            const std::size_t space = bytes.rfind(' ', lineEnd);
            if (lineEnd == std::string::npos || space == std::string::npos || space < pos)
                throw fail("a record without its size");
            const std::string key = bytes.substr(pos, space - pos);
            const auto size = parseValue<std::size_t>(key, bytes.substr(space + 1, lineEnd - space - 1));
            // Compares with the bytes left instead of adding to the position, so a huge size
            // cannot overflow. With 5 bytes left, size 4 leaves room for the line end and size 5
            // is refused.
            if (size > bytes.size() - lineEnd - 1 || bytes.size() - lineEnd - 1 - size < 1 ||
                bytes[lineEnd + 1 + size] != '\n')
                throw fail("record " + key + " cut short");
            const std::string value = bytes.substr(lineEnd + 1, size);
            // For "closure 2" and the value "15" at position 0, the line end is at 9, the value at
            // 10 and the next record at 13.
            pos = lineEnd + 1 + size + 1;

            // "doc.uid" splits into "doc" and "uid"; a key without a dot is all head with an empty
            // rest.
            const auto dot = key.find('.');
            const std::string head = key.substr(0, dot);
            const std::string rest = dot == std::string::npos ? std::string() : key.substr(dot + 1);
            if (key == "seed")
                seed_ = parseValue<std::uint64_t>(key, value);
            else if (key == "receiptNumber")
                receiptNumber_ = parseValue<int>(key, value);
            else if (key == "closure")
                closure_ = parseValue<int>(key, value);
            else if (key == "closedCount")
                closedCount_ = parseValue<std::size_t>(key, value);
            else if (key == "registered")
                registered_ = parseValue<int>(key, value);
            else if (key == "registeredTotal")
                registeredTotal_ = parseValue<double>(key, value);
            else if (key == "unsent")
                unsent_ = parseValue<int>(key, value);
            else if (key == "sinceClosure")
                sinceClosure_ = parseValue<int>(key, value);
            else if (key == "sinceClosureTotal")
                sinceClosureTotal_ = parseValue<double>(key, value);
            else if (key == "password")
                password_ = value;
            else if (key == "fiscalized")
                fiscalized_ = parseValue<int>(key, value) != 0;
            else if (key == "correctionPending")
                correctionPending_ = parseValue<int>(key, value) != 0;
            else if (key == "journal")
                journal_ = value;
            else if (key == "closureText")
                closures_.push_back(value);
            else if (head == "vat" && rest.size() == 1) {
                // Splits at the first semicolon, so the constant may contain more of them:
                // "21;a;b" gives rate 21 and "a;b". Without one the constant is empty.
                const auto semicolon = value.find(';');
                vat_[rest[0]] = VatRate{parseValue<int>(key, value.substr(0, semicolon)),
                                        semicolon == std::string::npos ? std::string() : value.substr(semicolon + 1)};
            } else if (head == "payment" && !rest.empty())
                paymentNames_[parseValue<int>(key, rest)] = value;
            else if (key == "last" || key == "doc") {
                Document d;
                d.number = parseValue<int>(key, value);
                // The pointer must refer to the stored copy and not to d, as the fields arrive in
                // later records.
                if (key == "last") {
                    lastReceipt_ = d;
                    document = &*lastReceipt_;
                } else {
                    closed_.push_back(d);
                    document = &closed_.back();
                }
                // Fields are taken only under the key of the latest document, so a stray
                // "last.uid" after a "doc" record does not alter that document.
                documentKey = key;
            } else if (head == documentKey && document)
                documentField(*document, rest, key, value);
        }
    } catch (const std::runtime_error& e) {
        // Errors made by fail() already begin with the file's path and pass unchanged; those of
        // parseValue() get it added here.
        const std::string why = e.what();
        throw why.rfind(options_.stateFile, 0) == 0 ? e : fail(why);
    }
    // Runs after the loop, while no field can still be written through document. The limit may be
    // lower than when the file was saved; the front entries go first.
    while (closed_.size() > options_.keepDocuments)
        closed_.pop_front();
}

}  // namespace fmsim::detail
