// The model's operations for the configuration dialog and the windows that change settings of
// the fiscal module, the log-in check and the test-mode switch.

#include <openssl/crypto.h>

#include <chrono>
#include <thread>

#include "adapter/Wrapper.h"
#include "ekasa/Auth.h"
#include "ekasa/IdentityData.h"
#include "ekasa/Pkcs12Certificate.h"
#include "model/DeviceOperation.h"
#include "platform/CodePage.h"

namespace tolmar::pn8100::bll {

namespace {

// Carries settings from the dialogs to the fiscal module and keeps the program's own configuration
// in step. Plain settings go through deviceOperation; where a copy is kept in config_, it is
// written only after the module took the values, so a failed call leaves the old copy.
// writeEkasaIdentity runs its own loop because its steps have to be repeated together. The log-in
// check and the test-mode switch work on config_ alone and need no link.
constexpr uint16_t kHighestVatRate = 80;
constexpr int16_t kIdentityWriteFailed = -1123;

}  // namespace

std::unique_ptr<EKasa::Auth> clearPointer() { return {}; }

std::array<std::string, 9> TolmarModel::getPaymentNames() {
    return deviceOperation([this] { return adapter_->getPaymentNames(); });
}

void TolmarModel::setPaymentNames(const std::array<std::string, 9>& names, bool cash) {
    deviceOperation([&] { adapter_->setPaymentNames(names, cash); });
}

void TolmarModel::setVatRates(const std::array<uint16_t, 5>& rates) {
    std::array<uint16_t, 5> capped{};
    std::array<int16_t, 5> sent{};
    for (std::size_t i = 0; i < rates.size(); ++i) {
        // A rate above the limit is lowered without an error: 95 becomes 80, 23 stays 23. The
        // module and the configuration get the same capped values, and the cast to int16_t cannot
        // overflow.
        capped[i] = std::min(rates[i], kHighestVatRate);
        sent[i] = static_cast<int16_t>(capped[i]);
    }
    deviceOperation([&] { adapter_->setVatRates(sent); });
    config_->setDphRates(capped);
}

void TolmarModel::setPrinterType(int32_t type) {
    deviceOperation([&] { adapter_->setPrinterType(type); });
}

void TolmarModel::setSMTP() {
    deviceOperation([this] { adapter_->setSMTP(); });
}

void TolmarModel::setPCHDU(const std::string& address, int32_t port) {
    deviceOperation([&] { adapter_->setPCHDU(address, static_cast<uint32_t>(port)); });
}

void TolmarModel::setConnection(const std::string& host, int32_t connTimeout, bool startLocally) {
    // The settings are the adapter's: a request in another thread reads them under its lock.
    const auto guard = adapter_->lock();
    adapter_->config->localhost = startLocally;
    // False keeps deviceOperation from opening a closed link before the new host and timeout are
    // handed over. The guard is held until the call returns.
    deviceOperation([&] { adapter_->setConnection(host, static_cast<uint32_t>(connTimeout)); }, false);
}

// Sends the certificate file with its password, then the identity file, then the parameter from
// the parsed identity. After a cancelled receipt the loop starts again from the first step, and it
// has no limit of its own: it ends on success, on another error or when destroyParagon returns
// false.
void TolmarModel::writeEkasaIdentity(const std::string& authPath, const std::string& identPath, const EKasa::Auth& auth) {
    for (;;) {
        try {
            const std::unique_ptr<EKasa::IdentityData> identity = auth.getIdentityData();
            // Checked before the link is used, so an identity that cannot be read sends nothing to
            // the module.
            if (!identity) throw FmException(kIdentityWriteFailed, "Bad xml structure");
            if (!adapter_->isOpen()) adapter_->openFM();
            adapter_->setAuth(authPath, auth.getPassword());
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            adapter_->setIdent(identPath);
            adapter_->setParameter(identity->hasIcDph());
            // Comes last, so the header in the configuration changes only when each step before it
            // went through.
            config_->setIdentHeader(identity->toHeaderText());
            return;
        } catch (const Qorv::InvalidStateError& error) {
            // With a receipt open it is cancelled and everything sent again; without one nothing
            // was written, and saying so is the only honest answer.
            if (adapter_->destroyParagon(error)) continue;
            logLocator->log(-999, error.what());
            throw FmException(kIdentityWriteFailed, error.what());
        } catch (const Qorv::Error& error) {
            logLocator->log(-999, error.what());
            throw FmException(kIdentityWriteFailed, error.what());
        }
    }
}

// Reads the whole array of 11 texts from the module on each call and keeps the second.
std::string TolmarModel::getChduVersion() { return getChduInfo()[1]; }

void TolmarModel::sendUnsentSFPacket() {
    deviceOperation([this] { adapter_->sendUnsentSFPacket(); });
}

void TolmarModel::printUnsentSFPacket() {
    deviceOperation([this] { adapter_->printUnsentSFPacket(); });
}

// Returns the matching user or null; null does not tell an unknown name from a wrong password. The
// pointer leads into config_->users, so it must not be used after that list changes.
const AppConfig::User* TolmarModel::checkLogin(const std::u16string& name, const std::u16string& password) {
    // The password is converted to code page 1250 before hashing, so a stored hash made from
    // another encoding would not match for accented letters.
    const std::string digest = OpenSSL::sha256Base64(platform::utf16ToCp1250(password));
    const std::string userName = platform::utf16ToCp1250(name);
    for (const AppConfig::User& user : config_->users) {
        if (user.name != userName) continue;
        // the first user of that name is the only candidate
        const bool match = user.pass.size() == digest.size() &&
                           CRYPTO_memcmp(user.pass.data(), digest.data(), digest.size()) == 0;
        // The sizes are compared first because CRYPTO_memcmp reads digest.size() bytes from both
        // sides. A wrong password ends the search here, even if a later user has the same name.
        return match ? &user : nullptr;
    }
    return nullptr;
}

// registerFiscalReceipt reads this flag for each receipt: while it is on, a sale is turned into an
// invalid document and types other than these two are refused.
void TolmarModel::setConfigFlag(bool on) { config_->setTestMode(on); }

bool TolmarModel::getConfigFlag() const { return config_->getTestMode(); }

}  // namespace tolmar::pn8100::bll
