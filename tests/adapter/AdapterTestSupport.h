#pragma once
// Surroundings of the adapter tests: a program folder of the test's own with its "qorvcfg.ini",
// the simulated fiscal module on loopback, and views of the frames it received.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "adapter/Wrapper.h"
#include "platform/Paths.h"
#include "tests/support/AdapterSettings.h"
#include "tests/support/TempFolder.h"
#include "tools/fmsim/FmSim.h"

namespace adaptertest {

using namespace std::chrono_literals;

// Command bytes of the requests the tests look for.
enum Command : std::uint8_t {
    kParagonBegin = 0x20,
    kParagonEnd = 0x22,
    kItemSale = 0x24,
    kItemVoid = 0x25,
    kItemReturn = 0x28,
    kDestroyParagon = 0x2B,
    kSubTotalDiscount = 0x2C,
    kItemNegative = 0x2D,
    kDeposit = 0x2E,
    kPayment = 0x30,
    kAnnouncement = 0x31,
    kAnnouncementNF = 0x32,
    kBarcode = 0x37,
    kVariable = 0x92,
    kSellerId = 0x96,
    kSetEmail = 0xA7,
    kParagonIds = 0xAF,
    kPaymentType = 0xB8,
    kSetVat = 0xBE,
    kInvoiceNumber = 0xC9,
    kIssuedParagon = 0xCA,
    kClientId = 0xCB,
    kLocation = 0xCC,
    kBarcodeParams = 0xD5,
};

/// Writes "qorvcfg.ini" into the folder: the given keys per section, nothing else.
inline void writeSettings(const TempFolder& folder, const std::map<std::string, std::map<std::string, std::string>>& keys)
{
    writeAdapterSettings(folder, keys);
}

/// A test with its own program folder (also the working folder, where the library's call log
/// goes) and a simulated fiscal module that the settings point at.
class AdapterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedCwd_ = std::unique_ptr<char, decltype(&free)>(getcwd(nullptr, 0), &free);
        platform::setProgramFolderForTests(folder.path());
        ASSERT_EQ(chdir(folder.path().c_str()), 0);
        Qorv::Wrapper::instance().resetForTests();
    }

    void TearDown() override
    {
        // The program folder stays pointed at the test's folder: the settings and the link are
        // process-wide and saved or closed at exit, which must not touch the real program folder.
        if (savedCwd_)
            (void)!chdir(savedCwd_.get());
    }

    /// Starts the simulator and writes settings that point at it (extra keys override).
    void startDevice(std::map<std::string, std::map<std::string, std::string>> keys = {})
    {
        sim = std::make_unique<fmsim::Simulator>(options);
        sim->start();
        keys["TCP"].emplace("host", sim->address());
        keys["TCP"].emplace("localhost", "0");
        writeSettings(folder, keys);
    }

    /// The adapter object, with the link opened.
    Qorv::Wrapper& openWrapper()
    {
        Qorv::Wrapper& wrapper = Qorv::Wrapper::instance();
        wrapper.openFM();
        return wrapper;
    }

    std::vector<fmsim::Frame> frames()
    {
        EXPECT_TRUE(sim->waitIdle(2s));
        return sim->frames();
    }

    std::vector<int> commands()
    {
        std::vector<int> bytes;
        for (const fmsim::Frame& frame : frames())
            bytes.push_back(frame.command);
        return bytes;
    }

    /// Frames of one command byte.
    std::vector<fmsim::Frame> framesOf(std::uint8_t command)
    {
        std::vector<fmsim::Frame> found;
        for (const fmsim::Frame& frame : frames())
            if (frame.command == command)
                found.push_back(frame);
        return found;
    }

    /// Variable codes asked for, in order.
    std::vector<std::string> variablesAsked()
    {
        std::vector<std::string> codes;
        for (const fmsim::Frame& frame : framesOf(kVariable))
            codes.push_back(frame.field(0));
        return codes;
    }

    TempFolder folder;
    fmsim::Options options;
    std::unique_ptr<fmsim::Simulator> sim;

private:
    std::unique_ptr<char, decltype(&free)> savedCwd_{nullptr, &free};
};

}  // namespace adaptertest
