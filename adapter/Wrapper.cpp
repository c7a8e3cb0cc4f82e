#include "adapter/Wrapper.h"

#include <chrono>
#include <thread>

#include "adapter/PartnerClient.h"
#include "skarn/skarn.h"
#include "skarn/skarn_commands.h"

namespace Qorv {

namespace {

// A prepared call runs at most this often, whatever codes its attempts give.
constexpr int kMaxAttempts = 3;
constexpr std::chrono::milliseconds kStartPoll{50};

}  // namespace

std::string describeRequest(const FunctionWrap& call)
{
    return std::string(call.name) + "(" + call.arguments() + ")";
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
}

Wrapper::~Wrapper()
{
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

void Wrapper::openLink()
{
    Action<const char*> open("openFM", &::openFM, config->host.c_str());
    run(open, true);
}

void Wrapper::openFM()
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    openLink();
    opened = true;
}

void Wrapper::reopen(const std::string& host)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (opened) {
        ::closeFM();
        opened = false;
    }
    config->host = host;
    openLink();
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
    for (;;) {
        const int result = call.call();
        ++call.attempts;
        if (result == 0)
            return;
        const int previous = call.lastCode;
        call.lastCode = result;
        const std::string request = describeRequest(call);
        const bool mayRepeat = corrective && call.attempts < kMaxAttempts;

        if (result >= 144 && result <= 181)
            throw EKasaSpecificError(request, result);

        if (result == 52) {
            if (!corrective)
                throw InvalidResponseError(request, result);
            if (previous == 52 || !mayRepeat)
                throw InvalidStateError(request, readStateInner());
            if (readStateInner() >= 2) {
                cancelInner();
                continue;
            }
            throw InvalidStateError(request, readStateInner());
        }

        if (result == 253) {
            if (!corrective)
                throw InvalidResponseError(request, result);
            throw PPEKSpecificError(request, readPpekCodeInner());
        }

        if (result == -10201) {
            if (previous == -10201 || !mayRepeat)
                throw TcpError(request);
            ::closeFM();
            opened = false;
            openLink();
            opened = true;
            continue;
        }

        if (result == -1) {
            if (previous == -1 || !mayRepeat || !config->localhost)
                throw BatError("Can't open QORV PPEKK bat");
            startPartnerClient();
            waitForPartnerClient(call);
            return;
        }

        throw InvalidResponseError(request, result);
    }
}

void Wrapper::waitForPartnerClient(FunctionWrap& open)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(config->startupDelay);
    for (;;) {
        const int result = open.call();
        if (result == 0)
            return;
        open.lastCode = result;
        if (std::chrono::steady_clock::now() > deadline)
            throw BatError("QORV PPEKK bat startup timed out");
        std::this_thread::sleep_for(kStartPoll);
    }
}

void Wrapper::cancelInner()
{
    Action<int16_t&, int16_t&, const char*> cancel("destroyParagon", &::destroyParagon, config->devNum,
                                                   config->rowNum, kCancelText);
    run(cancel, false);
}

int32_t Wrapper::readStateInner()
{
    return GetVarWrapper(config->devNum, this, false).get<int>("F11", 5);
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
    if (error.state() < 2)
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
