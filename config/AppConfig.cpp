/*
 * Owns the one configuration object and forwards loading and saving to whatever storage is
 * installed in it. The remaining members pick the active listener's settings by number and pass
 * three fields through one file-wide mutex; the storage pointer and the other fields are used
 * without it.
 */
#include "config/AppConfig.h"

#include <mutex>
#include <utility>

namespace {

AppConfig& theConfiguration()
{
    // Built on the first call, so static initialisers elsewhere can use it already, and only once
    // even when threads race to it.
    static AppConfig configuration;
    return configuration;
}

}  // namespace

bool AppConfig::load()
{
    // Hold a share so that a storage replaced during the call stays alive until it returns.
    const std::shared_ptr<IConfigStorage> held = storage;
    return held ? held->load(*this) : false;
}

bool AppConfig::save()
{
    const std::shared_ptr<IConfigStorage> held = storage;
    return held ? held->save(*this) : false;
}

ListenerConfig* AppConfig::listenerConfig()
{
    switch (listenerType) {
    case 0:
        return &timerListener;
    case 1:
        return &tcpListener;
    default:
        return nullptr;
    }
}

const ListenerConfig* AppConfig::listenerConfig() const
{
    // The cast changes nothing: the other overload only takes addresses.
    return const_cast<AppConfig*>(this)->listenerConfig();
}

AppConfig& globalConfiguration(std::shared_ptr<IConfigStorage> storage)
{
    AppConfig& configuration = theConfiguration();
    if (storage)
        configuration.storage = std::move(storage);
    return configuration;
}

void resetGlobalConfiguration()
{
    // Assigns over the object, so references handed out earlier stay valid.
    theConfiguration() = AppConfig();
}

namespace {
// One mutex for the fields that change while bills run.
std::mutex runTimeFieldsMutex;
}  // namespace

bool AppConfig::getTestMode() const
{
    std::lock_guard<std::mutex> lock(runTimeFieldsMutex);
    return testMode;
}

void AppConfig::setTestMode(bool on)
{
    std::lock_guard<std::mutex> lock(runTimeFieldsMutex);
    testMode = on;
}

std::array<uint16_t, 5> AppConfig::getDphRates() const
{
    std::lock_guard<std::mutex> lock(runTimeFieldsMutex);
    // The copy is made before the lock is released, so the five rates come from one set.
    return dphRates;
}

void AppConfig::setDphRates(const std::array<uint16_t, 5>& rates)
{
    std::lock_guard<std::mutex> lock(runTimeFieldsMutex);
    dphRates = rates;
}

std::string AppConfig::getIdentHeader() const
{
    std::lock_guard<std::mutex> lock(runTimeFieldsMutex);
    return identHeader;
}

void AppConfig::setIdentHeader(std::string text)
{
    std::lock_guard<std::mutex> lock(runTimeFieldsMutex);
    identHeader = std::move(text);
}
