/*
 * Checks the shared configuration, the storage behind it and the listener settings in it.
 * globalConfiguration() returns the same object on each call and, when handed a storage, installs
 * it there; load() and save() then pass the configuration to that storage and return its answer.
 * RecordingStorage plays the storage and notes what reached it. Because the object is shared, the
 * fixture resets it around each test, while the TcpListenerConfig tests use local objects and need
 * no reset.
 */
#include "config/AppConfig.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

/// Counts its calls and marks the configuration it was handed.
class RecordingStorage : public IConfigStorage {
public:
    // One result serves both load() and save(). The flag behind destroyed must outlive the
    // storage, because the destructor writes to it.
    explicit RecordingStorage(bool result, bool* destroyed = nullptr) : result_(result), destroyed_(destroyed) {}
    ~RecordingStorage() override
    {
        if (destroyed_)
            *destroyed_ = true;
    }

    bool save(const AppConfig& config) override
    {
        ++saves;
        savedLang = config.lang;
        return result_;
    }
    bool load(AppConfig& config) override
    {
        ++loads;
        // The mark is set even when the answer is false, so a changed lang shows the call and not
        // its success.
        config.lang = "CZ";
        return result_;
    }

    int saves = 0;
    int loads = 0;
    std::string savedLang;

private:
    bool result_;
    bool* destroyed_;
};

class AppConfigTest : public ::testing::Test {
protected:
    // Reset on both sides: before, so that nothing left by earlier code is seen, and after, so
    // that a test's storage does not stay installed.
    void SetUp() override { resetGlobalConfiguration(); }
    void TearDown() override { resetGlobalConfiguration(); }
};

TEST_F(AppConfigTest, StartsEmptyWithoutStorage)
{
    AppConfig& config = globalConfiguration();
    EXPECT_EQ(config.storage, nullptr);
    EXPECT_TRUE(config.lang.empty());
    EXPECT_EQ(config.outWidth, 0);
    EXPECT_EQ(config.dphRates[0], 0);
    EXPECT_FALSE(config.showErrors);
    EXPECT_EQ(config.timerListener.interval, 0);
    EXPECT_EQ(config.tcpListener.getPort(), 12000);
    EXPECT_TRUE(config.users[0].name.empty());
    EXPECT_FALSE(config.users[0].rights.listener);
}

TEST_F(AppConfigTest, LoadAndSaveWithoutStorageFailAndChangeNothing)
{
    AppConfig& config = globalConfiguration();
    config.lang = "SK";
    // Without a storage both calls answer false, so a caller can tell that nothing was loaded or
    // saved.
    EXPECT_FALSE(config.load());
    EXPECT_FALSE(config.save());
    EXPECT_EQ(config.lang, "SK");
}

TEST_F(AppConfigTest, LoadAndSaveGoThroughTheInstalledStorage)
{
    auto storage = std::make_shared<RecordingStorage>(true);
    AppConfig& config = globalConfiguration(storage);
    // Installing a storage does not create another configuration, so references taken earlier stay
    // good.
    EXPECT_EQ(&config, &globalConfiguration());
    EXPECT_TRUE(config.load());
    EXPECT_EQ(config.lang, "CZ");
    config.lang = "EN";
    EXPECT_TRUE(config.save());
    EXPECT_EQ(storage->loads, 1);
    EXPECT_EQ(storage->saves, 1);
    EXPECT_EQ(storage->savedLang, "EN");

    auto failing = std::make_shared<RecordingStorage>(false);
    // The returned reference is not needed: config is the same object and now goes through the
    // failing storage.
    globalConfiguration(failing);
    EXPECT_FALSE(config.load());
    EXPECT_FALSE(config.save());
}

TEST_F(AppConfigTest, EmptyPointerKeepsStorageAndNewOneReplacesIt)
{
    bool firstDestroyed = false;
    auto first = std::make_shared<RecordingStorage>(true, &firstDestroyed);
    // Kept for comparison alone. After the move below, the configuration holds the one share of
    // this storage, so replacing it must destroy it.
    IConfigStorage* firstAddress = first.get();
    globalConfiguration(std::move(first));

    EXPECT_EQ(globalConfiguration().storage.get(), firstAddress);
    // {} makes an empty pointer, which means no change. A storage is therefore not removed this
    // way but by resetGlobalConfiguration().
    EXPECT_EQ(globalConfiguration({}).storage.get(), firstAddress);
    EXPECT_FALSE(firstDestroyed);

    auto second = std::make_shared<RecordingStorage>(true);
    std::shared_ptr<IConfigStorage> kept = second;
    globalConfiguration(second);
    EXPECT_TRUE(firstDestroyed) << "the last share of the old storage is released";
    EXPECT_EQ(globalConfiguration().storage, kept);
    EXPECT_EQ(kept.use_count(), 3);  // kept, second, the configuration
}

TEST_F(AppConfigTest, ResetPutsTheConfigurationBackToItsStartState)
{
    bool destroyed = false;
    AppConfig& config = globalConfiguration(std::make_shared<RecordingStorage>(true, &destroyed));
    config.dphRates = {20, 10, 5, 0, 0};
    config.tcpListener.addPeer("10.0.0.1", false);
    // The object is reset in place, so config can still be used below. Its share of the storage is
    // released, which sets the flag.
    resetGlobalConfiguration();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(config.storage, nullptr);
    EXPECT_EQ(config.dphRates[0], 0);
    EXPECT_TRUE(config.tcpListener.getPeers().empty());
}

TEST_F(AppConfigTest, ListenerConfigFollowsTheListenerType)
{
    AppConfig config;
    struct Case {
        int32_t type;
        const ListenerConfig* expected;
    };
    // The expected addresses are members of this very config, so a returned copy would fail. Types
    // other than 0 and 1 give null, which callers have to expect.
    const Case cases[] = {
        {0, &config.timerListener}, {1, &config.tcpListener}, {2, nullptr}, {-1, nullptr}};
    for (const Case& c : cases) {
        config.listenerType = c.type;
        EXPECT_EQ(config.listenerConfig(), c.expected) << "type " << c.type;
        // The cast selects the const overload, which has to choose the same member.
        EXPECT_EQ(static_cast<const AppConfig&>(config).listenerConfig(), c.expected) << "type " << c.type;
    }
    config.listenerType = 1;
    // The method returns the base type, so the cast checks which kind of listener is really behind
    // the pointer.
    EXPECT_NE(dynamic_cast<TcpListenerConfig*>(config.listenerConfig()), nullptr);
    config.listenerType = 0;
    EXPECT_NE(dynamic_cast<TimerListenerConfig*>(config.listenerConfig()), nullptr);
}

TEST(TcpListenerConfigTest, ConstructorsSetTheirDefaults)
{
    const TcpListenerConfig plain;
    EXPECT_EQ(plain.getAddress(), "0.0.0.0");
    EXPECT_EQ(plain.getPort(), 12000);
    EXPECT_EQ(plain.getDisconnectTime(), 300);
    EXPECT_EQ(plain.getReadTimeout(), 0);
    EXPECT_FALSE(plain.isFiltering());
    EXPECT_TRUE(plain.getPeers().empty());
    EXPECT_TRUE(plain.welcome);

    // The read timeout and welcome have no argument here and must keep the same defaults as in the
    // plain object.
    const TcpListenerConfig given("127.0.0.1", 9100, 60, true);
    EXPECT_EQ(given.getAddress(), "127.0.0.1");
    EXPECT_EQ(given.getPort(), 9100);
    EXPECT_EQ(given.getDisconnectTime(), 60);
    EXPECT_EQ(given.getReadTimeout(), 0);
    EXPECT_TRUE(given.isFiltering());
    EXPECT_TRUE(given.welcome);
}

TEST(TcpListenerConfigTest, AddPeerKeepsTheFirstFlag)
{
    TcpListenerConfig config;
    // The two addresses get their flags in opposite order. A rule by which true or false takes
    // precedence would fail for one of them; keeping the first flag passes for both.
    config.addPeer("10.0.0.2", true);
    config.addPeer("10.0.0.1", false);
    config.addPeer("10.0.0.2", false);
    config.addPeer("10.0.0.1", true);
    const std::map<std::string, bool> expected{{"10.0.0.1", false}, {"10.0.0.2", true}};
    EXPECT_EQ(config.getPeers(), expected);

    // peers() gives access to the stored map itself, so clearing it shows in getPeers().
    config.peers().clear();
    EXPECT_TRUE(config.getPeers().empty());
}

}  // namespace
