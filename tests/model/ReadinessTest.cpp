/*
 * Checks when the model reports itself and its printer ready, and what happens when the module's
 * state answer does not come in time. A plain test pins the wait computed from the adapter's
 * settings; the fixture tests run a real model against the simulator over loopback, with that wait
 * cut short. Faults or variables set on the simulator shape the module's answers, and the results
 * are read from the model's return values, the recorded questions and the log. Except where a
 * closed link is the subject, ensureOpen() has to come before the checks.
 */
#include "tests/model/ModelTestSupport.h"

namespace modeltest {
namespace {

using tolmar::pn8100::bll::kProbeTimeoutQuestion;
using tolmar::pn8100::bll::TolmarModel;

// The expected wait is readTimeout plus 5000 ms, with startupDelay added for the first probe
// alone: 15000 + 5000 + 5000 = 25000 first, 15000 + 5000 = 20000 later. With both settings at 0
// the 5000 still remain.
TEST(ProbeTimeout, FollowsTheAdapterSettings) {
    const struct {
        uint32_t readTimeout, startupDelay;
        bool first;
        long expected;
    } cases[] = {
        {15000, 5000, true, 25000}, {15000, 5000, false, 20000}, {1000, 0, true, 6000}, {1000, 0, false, 6000},
        {0, 0, false, 5000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TolmarModel::probeTimeout(c.readTimeout, c.startupDelay, c.first).count(), c.expected)
            << c.readTimeout << " " << c.startupDelay << " " << c.first;
}

// The base SetUp runs first because it resets the adapter and the configuration, after which
// startDevice() loads the settings that point at the simulator.
struct Readiness : ModelTest {
    void SetUp() override {
        ModelTest::SetUp();
        startDevice();
        TolmarModel::setProbeTimeoutForTests(100ms);
    }
    void TearDown() override {
        // The override is set by a static call, not on a model, so it would otherwise carry over
        // into later tests of the same process.
        TolmarModel::setProbeTimeoutForTests(0ms);
        ModelTest::TearDown();
    }
};

TEST_F(Readiness, AClosedLinkIsNotReadyWithoutAnyRequest) {
    TolmarModel& model = makeModel();
    EXPECT_FALSE(model.checkQorvState());
    EXPECT_FALSE(model.isReady());
    EXPECT_FALSE(model.isPrinterReady());
    EXPECT_TRUE(sim->frames().empty());
    EXPECT_TRUE(ui.calls().empty());
}

TEST_F(Readiness, TheUserDecidesAfterEachTimeOut) {
    // Long enough for the probe thread to hand over an answer the library already holds.
    TolmarModel::setProbeTimeoutForTests(500ms);
    TolmarModel& model = makeModel();
    model.ensureOpen();
    sim->busy(kVariable);  // the state answer is held back until the second question
    // Taken before the probe, so a 03 the library sent earlier cannot satisfy the wait in the
    // script.
    const std::size_t repliesBefore = sim->libraryReplies().size();
    std::vector<std::string> questions;
    ui.askScript = [&](const std::string& text) {
        questions.push_back(text);
        if (questions.size() == 2) {
            sim->stopBusy();
            // Yes is given once the library has read the whole answer (it replies 03 to the last
            // block), so the next wait finds the state there however slowly the machine runs.
            EXPECT_TRUE(sim->waitUntil(
                [&](const fmsim::Simulator& s) { return s.libraryReplies().find('\x03', repliesBefore) != std::string::npos; },
                10s));
        }
        return true;
    };
    EXPECT_EQ(model.getQorvState(), 0);
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0], kProbeTimeoutQuestion);
    // Compared byte by byte in Windows-1250, where E8 is c with caron. A hex escape swallows hex
    // digits that follow it, so the literal is split before "cia" and the "e" after E8 is written
    // as 65.
    EXPECT_EQ(std::string(kProbeTimeoutQuestion),
              "Timeout pri komunikacii DLL a PPEKK\r\nSkontrolujte pripojenie CHDU/Tla\xE8iarne\r\n"
              "<Ano> - pokus o op\xE4tovn\xE9 vy\xE8\xEDtanie\r\n<Nie> alebo <Zru\x9Ai\x9D> - aplik\xE1"
              "cia bude ukon\xE8\x65n\xE1");
}

TEST_F(Readiness, NoEndsTheProgramAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child runs the whole test, simulator included
    // Exit code 1 must come from the model: were getQorvState() to return after the No, the child
    // would leave with 0 and the test would fail.
    EXPECT_EXIT(
        {
            TolmarModel::setProbeTimeoutForTests(50ms);
            TolmarModel& model = makeModel();
            model.ensureOpen();
            sim->silence(kVariable, -1);
            ui.askScript = [](const std::string&) { return false; };
            model.getQorvState();
            std::_Exit(0);  // not reached
        },
        ::testing::ExitedWithCode(1), "");
}

TEST_F(Readiness, ProbeErrorsOfTheAdapterMeanNotReady) {
    TolmarModel& model = makeModel();
    model.ensureOpen();
    sim->refuse(0x4A, kVariable);
    EXPECT_FALSE(model.checkQorvState());
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].first, 999);
    EXPECT_TRUE(model.checkQorvState());

    // A PPEKK that cannot be started (no "EKasaPPEKK.sh" beside its start script) is logged as at
    // the program's start: -999.
    const std::string host = sim->address();
    // From here nothing answers at the address, which was copied while the simulator still
    // existed.
    sim.reset();
    writeAdapterSettings(folder, {{"TCP", {{"host", host}, {"localhost", "1"}, {"connTimeout", "500"}}},
                                  {"PPEKK", {{"startupDelay", "0"}}}});
    reloadAdapterSettings();
    EXPECT_FALSE(model.checkQorvState());
    using Entries = std::vector<std::pair<int16_t, std::string>>;
    const Entries entries = log.entries();
    // Entry 0 is the 999 of the refused probe above, so the comparison starts at entry 1.
    EXPECT_EQ(Entries(entries.begin() + 1, entries.end()), (Entries{
                                 {-999, "Starting QORV PPEKK: nothing answers at " + host},
                                 {-999, "Start bat responded with error: 2"}}));
}

TEST_F(Readiness, TheStorageAndThePrinterDecide) {
    TolmarModel& model = makeModel();
    model.ensureOpen();
    const struct {
        const char* b11Field;
        bool ready;
    } storage[] = {{"X", false}, {"XX", true}, {"", true}, {"E", true}};
    // One open model gives different results as the variable changes, so an earlier answer must
    // not be reused. The field blocks only as exactly "X"; "XX" does not.
    for (const auto& c : storage) {
        sim->setVariable("B11", std::string("0;") + c.b11Field + ";1.0;0;0;0;1000000;999000;0;0;0;0");
        EXPECT_EQ(model.isReady(), c.ready) << c.b11Field;
    }
    const struct {
        const char* f92;
        bool ready;
    } printer[] = {{"0;0;0;0;1;0;0", true}, {"0;0;0;0;1;0;1", false}, {"0;0;0;0;0;0;0", false}};
    // Ready needs the fifth field at 1 and the last at 0; the second and third rows each break one
    // of the two.
    for (const auto& c : printer) {
        sim->setVariable("F92", c.f92);
        EXPECT_EQ(model.isPrinterReady(), c.ready) << c.f92;
    }
}

}  // namespace
}  // namespace modeltest
