#include "adapter/Wrapper.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "adapter/PartnerClient.h"
#include "common/Log.h"
#include "common/Utilities.h"
#include "skarn/skarn.h"
#include "skarn/skarn_commands.h"

namespace Qorv {

namespace {

// A prepared call runs at most this often, whatever codes its attempts give.
constexpr int kMaxAttempts = 3;
constexpr std::chrono::milliseconds kStartPoll{50};
constexpr int kLinkFailed = SKARN_LINK_FAILURE;
constexpr int kNoAnswer = SKARN_NO_ANSWER;
// Error texts carry this much of a request's arguments (an escape sequence may be megabytes).
constexpr std::size_t kDescribedArguments = 200;

// Answer forms of the variables that decide a receipt: their field counts.
constexpr std::size_t kStateFields = 8;
constexpr std::size_t kLastNumberFields = 3;
constexpr std::size_t kReceiptDataFields = 7;

bool allDigits(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string joined(const std::vector<std::string>& fields)
{
    std::string text;
    for (std::size_t i = 0; i < fields.size(); ++i)
        text += (i ? ";" : "") + fields[i];
    return text;
}

// A receipt's uid as the module gives it: "O-" (or "V-") and letters, digits or hyphens.
bool uidForm(const std::string& uid)
{
    if (uid.size() < 3 || (uid[0] != 'O' && uid[0] != 'V') || uid[1] != '-')
        return false;
    for (std::size_t i = 2; i < uid.size(); ++i) {
        const char c = uid[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-'))
            return false;
    }
    return true;
}

// The receipt state of an "F11" answer of the module's form.
int32_t stateOf(const std::vector<std::string>& fields)
{
    if (fields.size() != kStateFields || !allDigits(fields[5]) || fields[5].size() > 4)
        throw AnswerFormError("F11", joined(fields));
    return std::stoi(fields[5]);
}

bool named(const FunctionWrap& call, const char* name)
{
    return std::strcmp(call.name, name) == 0;
}

// The library's open empties its call log and writes the host line on standard output. A renewal
// of the link switches the log off for its open, so the log runs on and the line is written once.
class CallLogRunsOn {
public:
    explicit CallLogRunsOn(bool renewal) : renewal_(renewal)
    {
        if (renewal_)
            ::setLogginOff();
    }
    ~CallLogRunsOn()
    {
        if (renewal_)
            ::setLogginOn(nullptr);
    }
    CallLogRunsOn(const CallLogRunsOn&) = delete;
    CallLogRunsOn& operator=(const CallLogRunsOn&) = delete;

private:
    bool renewal_;
};

}  // namespace

std::string describeRequest(const FunctionWrap& call)
{
    std::string arguments = call.arguments();
    if (arguments.size() > kDescribedArguments) {
        arguments.resize(kDescribedArguments);
        arguments += "...";
    }
    return std::string(call.name) + "(" + arguments + ")";
}

Wrapper& Wrapper::instance()
{
    // The settings are made first, so they are destroyed (and saved) after the link is closed.
    Config::instance();
    static Wrapper wrapper;
    return wrapper;
}

Wrapper::Wrapper() : config(&Config::instance())
{
    // Makes the library's own state before this object, so it still exists when we close at exit.
    ::closeFM();
    // A close ends the library's own long waits (a serial module holding CTS off) as it ends ours.
    ::setCloseCheck([](void* wrapper) { return static_cast<Wrapper*>(wrapper)->closing(); }, this);
}

Wrapper::~Wrapper()
{
    ::setCloseCheck(nullptr, nullptr);
    // Its waiter asks this object whether the program is closing.
    endStartScript();
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    ::closeFM();
    opened = false;
    paymentNames_.clear();
}

bool Wrapper::isOpen()
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return opened;
}

bool Wrapper::isSerialLink()
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    const std::string& host = config->host;
    return host.starts_with("COM") || host.starts_with("\\\\.\\COM") || host.starts_with("/dev/");
}

void Wrapper::openLink(bool renewal, bool boundOutput)
{
    if (boundOutput)
        boundOutputFile();
    Action<const char*> open("openFM", &::openFM, config->host.c_str());
    const CallLogRunsOn logRunsOn(renewal);
    run(open, true);
    renewLink_ = false;
    if (const int starts = partnerClientAnswered())
        logLocator.get().log(-999, "QORV PPEKK answers at " + config->host + " after " + std::to_string(starts) +
                                       (starts == 1 ? " start" : " starts"));
}

namespace {

// Thrown out of openFM's own open when it meets a start script to wait for: the wait comes after
// openFM has let go of its lock.
struct StartScriptUnderWay {};

}  // namespace

void Wrapper::openFM()
{
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        const struct Outside {
            bool& flag;
            explicit Outside(bool& set) : flag(set) { flag = true; }
            ~Outside() { flag = false; }
        } outside(startScriptOutside_);
        try {
            // A renewal asked for whose reconnect failed is made here.
            openLink(renewLink_);
            opened = true;
            return;
        } catch (const StartScriptUnderWay&) {
        }
    }
    // The script runs with no lock of the adapter held by this open: the settings and other
    // requests go on meanwhile (only a caller that holds the lock itself keeps it, for the bound).
    awaitStartScript([this] { return closing(); });
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // The same open: the output file that start began is not emptied.
    openLink(renewLink_, false);
    opened = true;
}

void Wrapper::resetForTests()
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    ::closeFM();
    opened = renewLink_ = readingState_ = false;
    paymentNames_.clear();
    config->loaded = false;
}

void Wrapper::reopen(const std::string& host)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (opened) {
        ::closeFM();
        opened = false;
    }
    config->host = host;
    openLink(false);
    opened = true;
}

void Wrapper::setConnection(const std::string& host, uint32_t connTimeout)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    ::closeFM();
    opened = false;
    config->connTimeout = connTimeout;
    ::setTcpTimeout(connTimeout);
    reopen(host);
}

void Wrapper::renewLink()
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    ::closeFM();
    renewLink_ = true;
}

void Wrapper::exec(FunctionWrap& call)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    run(call, true);
}

void Wrapper::execInner(FunctionWrap& call)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    run(call, false);
}

void Wrapper::run(FunctionWrap& call, bool corrective)
{
    if (closeEndsRequests_.load() > 0 && closing())
        throw CloseAskedError(describeRequest(call) + " is not sent: the program is closing");
    if (renewLink_ && !named(call, "openFM")) {
        renewLink_ = false;
        reconnect();
    }
    for (;;) {
        // A link opened anew starts with the library's repeat on, and whether a record is kept
        // changes outside the adapter: set before each request.
        if (!named(call, "openFM"))
            holdRepeatRule();
        const int result = call.call();
        ++call.attempts;
        if (result == 0)
            return;
        const int previous = call.lastCode;
        call.lastCode = result;
        const std::string request = describeRequest(call);
        // The closing's refusal is written down first, a close asked or not: a start after a kill
        // must not take the next number for this receipt.
        bool refusalMarked = false;
        if (result == SKARN_INVALID_STATE && receipt_ && receipt_->closingRefused) {
            const std::function<bool()> mark = std::move(receipt_->closingRefused);
            receipt_->closingRefused = nullptr;
            refusalMarked = mark();
        }
        endIfClosing(request, result);
        // Inside a receipt every request, questions too, is reported, never cancelled, repeated or
        // sent again: the receipt's run reads what the module holds and decides.
        const bool inside = corrective && receipt_ && receipt_->begun && !named(call, "openFM");
        const bool mayRepeat = corrective && !inside && call.attempts < kMaxAttempts;

        if (inside && unanswered(result)) {
            // The link is out of step: the next request opens a new one, so no late answer is read.
            renewLink_ = true;
            throw InvalidResponseError(request, result);
        }
        if (inside && result == SKARN_INVALID_STATE) {
            if (refusalMarked)
                throw ClosingRefusedError(request, readStateInner());
            throw InvalidStateError(request, readStateInner());
        }

        if (result >= SKARN_EKASA_FIRST && result <= SKARN_EKASA_LAST)
            throw EKasaSpecificError(request, result);

        if (result == SKARN_INVALID_STATE) {
            // An inner request's 52 carries the state as any other; the state read itself
            // answered with 52 has no state to carry.
            if (readingState_)
                throw InvalidResponseError(request, result);
            if (previous == SKARN_INVALID_STATE || !mayRepeat)
                throw InvalidStateError(request, readStateInner());
            if (readStateInner() >= 2 && mayCancel(request)) {
                cancelInner();
                continue;
            }
            throw InvalidStateError(request, readStateInner());
        }

        if (result == SKARN_PPEK_SPECIFIC) {
            if (!corrective)
                throw InvalidResponseError(request, result);
            throw PPEKSpecificError(request, readPpekCodeInner());
        }

        if (result == kLinkFailed) {
            if (previous == kLinkFailed || !mayRepeat)
                throw TcpError(request);
            reconnect();
            continue;
        }

        if (result == SKARN_OPEN_FAILED) {
            if (previous == SKARN_OPEN_FAILED || !mayRepeat || !config->localhost)
                throw BatError("Can't open QORV PPEKK bat");
            startPartnerClientFor(call);
            return;
        }

        // Not repeated after -10202: the module may have done it. Its answer may still come: the
        // library starts the next request on a new connection, so it is never read as another's.
        throw InvalidResponseError(request, result);
    }
}

void Wrapper::logCancelAtOpening(int64_t before, int64_t after, bool beforeTheOpening)
{
    // No record of this program left it (a start settles those first).
    logLocator.get().log(-999, std::string("A receipt open in the fiscal module ") +
                                   (beforeTheOpening ? "before" : "at") + " this receipt's opening is cancelled; the "
                                   "module's last receipt is " + std::to_string(before) + ", " +
                                   std::to_string(after) + " after the cancel (no record of this program left it "
                                   "open: another till's or program's receipt, or the receipt of a bill of this "
                                   "program told -10290 and left open)");
}

bool Wrapper::unanswered(int code)
{
    // On a serial line the silence of the line is 64, the value of one of the module's error bytes:
    // inside a receipt both are read as no answer, and the module's state decides. An answer not read
    // whole (a byte the protocol does not allow there, a torn serial answer) tells nothing either.
    return code == kLinkFailed || code == kNoAnswer || code == SKARN_BYTE_NOT_ALLOWED ||
           code == SKARN_SERIAL_FAILURE ||
           ((code == SKARN_SERIAL_SILENCE || code == SKARN_PORT_NOT_READY) && isSerialLink());
}

bool Wrapper::readUnanswered(const std::exception& error)
{
    if (const auto* response = dynamic_cast<const InvalidResponseError*>(&error))
        return unanswered(response->code());
    return dynamic_cast<const BatError*>(&error) || dynamic_cast<const RangeError*>(&error) ||
           dynamic_cast<const GetVarWrapper::ConversionError*>(&error) || dynamic_cast<const AnswerFormError*>(&error);
}

void Wrapper::reconnect()
{
    ::closeFM();
    opened = false;
    openLink(true);
    opened = true;
}

void Wrapper::endIfClosing(const std::string& request, int result)
{
    // Once a close is asked, a receipt's error handling sends the module nothing more: the record
    // of the receipt settles it at the next start.
    if (!receipt_ || !closing())
        return;
    throw InvalidResponseError(request, result);
}

int64_t Wrapper::lastReceiptNumber(bool corrective)
{
    const std::string text = lastReceiptNumberText(corrective);
    // A number not read is read again, never taken for one.
    const std::optional<int64_t> number = receiptNumberValue(text);
    if (!number)
        throw GetVarWrapper::ConversionError(text, "int64_t");
    return *number;
}

std::string Wrapper::lastReceiptNumberText(bool corrective)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    const std::vector<std::string> fields = GetVarWrapper(config->devNum, this, corrective).getFields("E21");
    if (fields.size() != kLastNumberFields || !allDigits(fields[2]))
        throw AnswerFormError("E21", joined(fields));
    return fields[2];
}

PPEKState Wrapper::readReceiptState()
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return stateOf(GetVarWrapper(config->devNum, this).getFields("F11"));
}

std::array<std::string, 7> Wrapper::readReceiptData(int64_t number)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    const std::vector<std::string> fields = GetVarWrapper(config->devNum, this).getFields("B41");
    // Its number equal to the one asked for, leading zeros aside.
    bool numberMatches = false;
    if (fields.size() == kReceiptDataFields && allDigits(fields[1])) {
        const std::size_t first = fields[1].find_first_not_of('0');
        const std::string digits = first == std::string::npos ? "0" : fields[1].substr(first);
        numberMatches = digits == std::to_string(number);
    }
    // A uid of the module's form, or none with an OKP and the offline mark.
    const bool uid = numberMatches && (uidForm(fields[2]) ||
                                       (isNullText(fields[2]) && !isNullText(fields[3]) && !isNullText(fields[5])));
    if (!uid)
        throw AnswerFormError("B41", joined(fields));
    return lastReceiptData(fields);
}

Wrapper::ReceiptScope::ReceiptScope(Wrapper& wrapper, ReceiptUnderWay& receipt, bool readNumber)
    : wrapper_(wrapper), receipt_(receipt)
{
    std::lock_guard<std::recursive_mutex> guard(wrapper_.mutex_);
    if (readNumber) {
        receipt_.begun = false;
        receipt_.recorded = wrapper_.lastReceiptNumber();
    }
    wrapper_.receipt_ = &receipt_;
}

Wrapper::ReceiptScope::~ReceiptScope()
{
    std::lock_guard<std::recursive_mutex> guard(wrapper_.mutex_);
    wrapper_.receipt_ = nullptr;
}

int64_t Wrapper::ReceiptScope::readNumberAgain()
{
    std::lock_guard<std::recursive_mutex> guard(wrapper_.mutex_);
    receipt_.recorded = wrapper_.lastReceiptNumber();
    return receipt_.recorded;
}

void Wrapper::startPartnerClientFor(FunctionWrap& open)
{
    // A PPEKK started earlier that still runs, whose start script still runs, or that was started
    // less than the start-up delay ago (it may still come up), is waited for, never started a second
    // time. One line tells an outage's first start; its end tells how many there were.
    if (!partnerClientRunning() && !partnerClientStartedWithin(std::chrono::milliseconds(config->startupDelay))) {
        if (partnerClientStarts() == 0)
            logLocator.get().log(-999, "Starting QORV PPEKK: nothing answers at " + config->host);
        launchPartnerClient([this] { return closing(); });
    }
    if (startScriptUntold()) {
        if (startScriptOutside_)
            throw StartScriptUnderWay();
        awaitStartScript([this] { return closing(); });
    }
    waitForPartnerClient(open);
}

void Wrapper::waitForPartnerClient(FunctionWrap& open)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(config->startupDelay);
    for (;;) {
        const int result = open.call();
        if (result == 0)
            return;
        open.lastCode = result;
        if (std::chrono::steady_clock::now() > deadline || closing())
            throw BatError("QORV PPEKK bat startup timed out: nothing answers at " + config->host);
        std::this_thread::sleep_for(kStartPoll);
    }
}

void Wrapper::setCloseCheck(std::function<bool()> closing)
{
    bool closed = false;
    {
        std::lock_guard<std::mutex> guard(closeCheckMutex_);
        closed = closeCheck_ && closeCheck_();
        closeCheck_ = std::move(closing);
    }
    // A start script still running is ended with the program that closes: its waiter may not have
    // looked at the check before it went.
    if (closed)
        endStartScript();
}

void Wrapper::setCancelCheck(std::function<bool()> mayCancel)
{
    std::lock_guard<std::mutex> guard(closeCheckMutex_);
    cancelCheck_ = std::move(mayCancel);
}

void Wrapper::setRecordCheck(std::function<bool()> recordKept)
{
    std::lock_guard<std::mutex> guard(closeCheckMutex_);
    recordCheck_ = std::move(recordKept);
}

void Wrapper::holdRepeatRule()
{
    bool once = receipt_ != nullptr;
    if (!once) {
        std::lock_guard<std::mutex> guard(closeCheckMutex_);
        once = recordCheck_ && recordCheck_();
    }
    // Without a device object nothing is set, and the request fails as it would anyway.
    ::setRepeatRefused(!once);
}

bool Wrapper::mayCancel(const std::string& request)
{
    {
        std::lock_guard<std::mutex> guard(closeCheckMutex_);
        if (!cancelCheck_ || cancelCheck_())
            return true;
    }
    logLocator.get().log(-999, "The receipt open in the fiscal module is not cancelled for " + request +
                                   ": a receipt's run owns it, or its record is kept, and only that run cancels it");
    return false;
}

bool Wrapper::closing()
{
    // Held while the check runs, so that the check's owner can take it away safely.
    std::lock_guard<std::mutex> guard(closeCheckMutex_);
    return closeCheck_ && closeCheck_();
}

void Wrapper::cancelInner()
{
    Action<int16_t&, int16_t&, const char*> cancel("destroyParagon", &::destroyParagon, config->devNum,
                                                   config->rowNum, kCancelText);
    run(cancel, false);
}

int32_t Wrapper::readStateInner(bool strict)
{
    const bool before = readingState_;
    readingState_ = true;
    try {
        GetVarWrapper reader(config->devNum, this, false);
        const int32_t state = strict ? stateOf(reader.getFields("F11")) : reader.get<int>("F11", 5);
        readingState_ = before;
        return state;
    } catch (...) {
        readingState_ = before;
        throw;
    }
}

int32_t Wrapper::readPpekCodeInner()
{
    return GetVarWrapper(config->devNum, this, false).get<int>("B51", 1);
}

PPEKState Wrapper::getPPEKState()
{
    return getVarWrapper().get<int>("F11", 5);
}

bool Wrapper::destroyParagon(const InvalidStateError& error)
{
    if (error.state() < 2 || !mayCancel(error.request()))
        return false;
    cancelParagon();
    return true;
}

GetVarWrapper Wrapper::getVarWrapper()
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return GetVarWrapper(config->devNum, this);
}

void Wrapper::stopPartnerClient()
{
    stopPartnerClientGroup();
}

}  // namespace Qorv
