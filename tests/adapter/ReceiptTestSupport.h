#pragma once
// Receipts read from bill texts, with the time zone, clock and VAT rates the bill reader needs.

#include <memory>
#include <optional>

#include "AdapterTestSupport.h"
#include "adapter/InputProcessor.h"
#include "tests/support/EKasaTestEnvironment.h"

namespace adaptertest {

class ReceiptTest : public AdapterTest {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        surroundings_.emplace();
        surroundings_->clock().set(std::chrono::system_clock::from_time_t(ekasatest::localInstant(2024, 3, 5, 9, 0, 0)));
    }

    void TearDown() override
    {
        surroundings_.reset();
        AdapterTest::TearDown();
    }

    static std::unique_ptr<EKasa::Receipt> bill(const std::string& text) { return ekasatest::loadBill(text); }

    /// Starts the device at the firmware level and processes the bill; the frames of the
    /// process only (variable reads left out unless asked for).
    void process(EKasa::Receipt& receipt, const std::string& header = "", const std::string& footer = "")
    {
        Qorv::InputProcessor processor(&Qorv::Wrapper::instance(), 40);
        processor.process(receipt, header, footer);
    }

    void startAtLevel(const std::string& level)
    {
        options.variables["F11"] = "0;1;0;0;0;{receiptState};0;" + level;
        startDevice();
    }

    /// Command bytes without the variable reads.
    std::vector<int> requests()
    {
        std::vector<int> bytes;
        for (int command : commands())
            if (command != kVariable)
                bytes.push_back(command);
        return bytes;
    }

    /// Texts of the announcement frames (fiscal or not), in order.
    std::vector<std::string> printedLines()
    {
        std::vector<std::string> lines;
        for (const fmsim::Frame& frame : frames())
            if (frame.command == kAnnouncement || frame.command == kAnnouncementNF)
                lines.push_back(frame.field(1));
        return lines;
    }

private:
    std::optional<ekasatest::EKasaSurroundings> surroundings_;
};

}  // namespace adaptertest
