// Status readers of the adapter: device variables turned into values and records.

#include <exception>

#include "adapter/RuntimeTexts.h"
#include "adapter/Wrapper.h"
#include "common/Log.h"
#include "skarn/skarn.h"
#include "skarn/skarn_commands.h"

namespace Qorv {

namespace {

// Entries 0 to 7 serve payment indexes 0 to 7, and the ninth, E7G, serves every other index. Each
// row holds three characters and the terminator, so a longer variable name needs a wider second
// dimension.
const char kPaymentVariables[9][4] = {"E71", "E72", "E73", "E74", "E75", "E76", "E77", "E78", "E7G"};

}  // namespace

// Numeric form of the level text, used by the checks against 121 that decide whether this class
// asks the device for variables 212 and F71.
int32_t Wrapper::firmwareLevel()
{
    return stoiText(getFirmwareLevel());
}

std::array<std::string, 11> Wrapper::readB11()
{
    return GetVarWrapper::toArray<std::string, 11>(getVarWrapper().getFields("B11"));
}

std::string Wrapper::readE21()
{
    return getVarWrapper().get<std::string>("E21", 2);
}

std::string Wrapper::getFirmwareLevel()
{
    return getVarWrapper().get<std::string>("F11", 7);
}

// Zero stands both for a firmware level below 121 and for a failed read or conversion, because the
// catch-all turns each exception into 0. Callers cannot tell these cases from a real zero.
double Wrapper::readVar212()
{
    try {
        // The lock spans the level check and the read that depends on it. The mutex is recursive,
        // so a method here that holds it may call another that locks it again.
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        if (firmwareLevel() < 121)
            return 0;
        return stodText(getVarWrapper().get<std::string>("212", 2));
    } catch (...) {
        return 0;
    }
}

std::string Wrapper::getSoftwareName()
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (firmwareLevel() < 121)
        return "QORV s.r.o. zAdadUV1";
    return getVarWrapper().get<std::string>("F71", 4);
}

std::string Wrapper::readB31()
{
    return getVarWrapper().get<std::string>("B31", 1);
}

int32_t Wrapper::readB21()
{
    return getVarWrapper().get<int>("B21", 1);
}

// The device flag has the opposite sense, so it is negated: a true third argument field of
// variable 151 gives false here.
bool Wrapper::isVatPayer()
{
    return !getVarWrapper().get<bool>("151", 3);
}

PrinterStatus Wrapper::readPrinterStatus()
{
    // The query stays outside the try, so its own exceptions pass through unchanged. Only a
    // failure to take the answer apart becomes an AnswerFormError.
    const std::string answer = getVarWrapper().getVariableResultObj("F92");
    try {
        const std::vector<std::string> fields = split(answer, ';');
        PrinterStatus status;
        // Two answer forms are told apart by the second field: with at least five fields and "0x"
        // in that one, fields 1 to 4 are hexadecimal bit masks. Otherwise the fields are read as
        // plain flags.
        if (fields.size() >= 5 && fields[1].size() >= 2 && fields[1].find("0x") != std::string::npos) {
            const int a = stoiText(fields[1], 16);
            const int b = stoiText(fields[2], 16);
            const int c = stoiText(fields[3], 16);
            const int d = stoiText(fields[4], 16);
            // With a = 0x12, b = 0x04, c = 0x28 and d = 0x0C, all five flags from here to
            // paperNearEnd come out true. The online bit is inverted (a = 0x08 means offline), and
            // paperNearEnd needs both bits, so d = 0x04 leaves it false.
            status.cutterError = (c & 0x08) != 0;
            status.coverOpen = (b & 0x04) != 0;
            status.unrecoverableError = (c & 0x20) != 0;
            status.online = (a & 0x08) == 0;
            status.paperNearEnd = (d & 0x0C) == 0x0C;
            status.notReady = false;
            return status;
        }
        // In this form the order of the flags is fixed and the fourth is already positive: true
        // means online, unlike the inverted bit of the mask form.
        const std::array<bool, 6> flags = GetVarWrapper::toArray<bool, 6>(fields);
        status.cutterError = flags[0];
        status.coverOpen = flags[1];
        status.unrecoverableError = flags[2];
        status.online = flags[3];
        status.paperNearEnd = flags[4];
        status.notReady = flags[5];
        return status;
    } catch (const std::exception&) {
        throw AnswerFormError("F92", answer);
    }
}

// Turns every exception of readPrinterStatus into a log entry and the most pessimistic status, so
// a printer that cannot be read looks offline with all its error flags set.
PrinterStatus Wrapper::getPrinterStatus()
{
    try {
        return readPrinterStatus();
    } catch (const std::exception& error) {
        logLocator.get().log(-999, error.what());
    } catch (...) {
        logLocator.get().log(-999, "unknown error");
    }
    PrinterStatus fallback;
    fallback.cutterError = fallback.coverOpen = fallback.unrecoverableError = true;
    fallback.paperNearEnd = fallback.notReady = true;
    fallback.online = false;
    return fallback;
}

FmInfo Wrapper::getFmInfo()
{
    const std::array<std::string, 5> fields = GetVarWrapper::toArray<std::string, 5>(getVarWrapper().getFields("E31"));
    return FmInfo{fields[0], fields[1], fields[2], fields[3], fields[4]};
}

std::array<std::string, 7> Wrapper::readB41()
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return lastReceiptData(getVarWrapper().getFields("B41"));
}

// Takes no lock itself: readB41 holds mutex_ across the B41 query and this call. The last element
// is overwritten in both branches, so whatever B41 gave there is dropped.
std::array<std::string, 7> Wrapper::lastReceiptData(const std::vector<std::string>& fields)
{
    std::array<std::string, 7> data = GetVarWrapper::toArray<std::string, 7>(fields);
    if (firmwareLevel() < 121)
        data[6] = "0.00";
    else
        data[6] = getVarWrapper().get<std::string>("212", 2);
    return data;
}

std::array<int16_t, 5> Wrapper::getVatRates()
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    const char* const variables[5] = {"121", "122", "123", "124", "125"};
    std::array<int16_t, 5> rates{};
    for (std::size_t i = 0; i < 5; ++i)
        rates[i] = static_cast<int16_t>(getVarWrapper().get<int>(variables[i], 1));
    return rates;
}

// The index is zero-based and the cache key is the one-based slot that setPayment uses: index 0
// looks up key 1 and, if absent, reads E71. A name set through setPayment is therefore returned
// without asking the device.
std::string Wrapper::paymentName(int index)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    const char key = static_cast<char>(index + 1);
    auto cached = paymentNames_.find(key);
    if (cached != paymentNames_.end())
        return cached->second;
    const char* variable = kPaymentVariables[index >= 0 && index < 8 ? index : 8];
    std::string name = getVarWrapper().get<std::string>(variable, 1);
    paymentNames_[key] = name;
    return name;
}

std::array<std::string, 9> Wrapper::getPaymentNames()
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    std::array<std::string, 9> names;
    for (int i = 0; i < 9; ++i)
        names[static_cast<std::size_t>(i)] = paymentName(i);
    return names;
}

void Wrapper::setVat(char letter, uint16_t rate, int32_t reverseConstant)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // The local copy keeps the characters behind the Secret's pointer alive until send returns.
    const std::string password = config->cfgPass;
    send<int16_t&, Secret, char, uint16_t, int32_t>("setVat", &::setVAT, config->devNum, Secret{password.c_str()},
                                                     letter, rate, reverseConstant);
}

void Wrapper::setVatRates(const std::array<int16_t, 5>& rates)
{
    // Pairs the rates by position with letters A to E and the constants 1, 2, 3, 0, 0. If setVat
    // throws, the letters before it have already been sent.
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    const char letters[5] = {'A', 'B', 'C', 'D', 'E'};
    const int32_t reverseConstants[5] = {1, 2, 3, 0, 0};
    for (std::size_t i = 0; i < 5; ++i)
        setVat(letters[i], static_cast<uint16_t>(rates[i]), reverseConstants[i]);
}

void Wrapper::setPaymentNames(const std::array<std::string, 9>& names, bool cashRounding)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    for (int n = 1; n <= 9; ++n) {
        const std::string& name = names[static_cast<std::size_t>(n - 1)];
        // An empty name or "X" leaves that slot, and its cached name, untouched.
        if (name.empty() || name == "X")
            continue;
        setPayment(name, n, 0.01f);
    }
    // These two follow the loop on purpose of order: slot 1 ends up as "Uhradené" whatever
    // names[0] held, and cashRounding changes just the minimum sent for slot 16.
    setPayment("Hotovosť", 16, cashRounding ? 99.0f : 0.01f);
    setPayment("Uhradené", 1, 0.01f);
}

void Wrapper::setPayment(const std::string& name, int slot, float minCurrency)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    paymentNames_[static_cast<char>(slot)] = name;
    send<int16_t&, const char*, int, float, bool>("setPayment", &::setPaymentType2, config->devNum, name.c_str(), slot,
                                                  minCurrency, true);
}

}  // namespace Qorv
