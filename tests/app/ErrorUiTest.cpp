#include "ui/widgets/ErrorUi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "adapter/QorvErrors.h"
#include "common/FmException.h"
#include "common/Lang.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedDialogs.h"
#include "ui/widgets/QtMainLoop.h"

namespace {

class ErrorUiTest : public ::testing::Test {
protected:
    // A language file with entries for some codes of each section.
    void SetUp() override {
        folder.write("TS.lang",
                     "[ERR_QORV_EKS]\r\n150=eKasa says no\r\n"
                     "[ERR_QORV_FD]\r\n-7=PPEKK detail seven\r\n"
                     "[ERR_QORV]\r\n52=Wrong receipt state\r\n-10201=Link lost\r\n99=-1006\r\n"
                     "[ERR]\r\n-1006=Module failure\r\n-999=Something unknown\r\n"
                     "[TRANSLATION]\r\nheld=Held at '%1'\r\n");
        Lang::setLanguage("TS");
        ASSERT_EQ(Lang::currentLanguage(), "TS");
    }

    ProgramFolder folder;
};

template <typename E>
std::exception_ptr make(E error) { return std::make_exception_ptr(error); }

TEST_F(ErrorUiTest, TextIsChosenByTheKindOfTheError)
{
    struct Case {
        std::exception_ptr error;
        std::string text;
    };
    const Case cases[] = {
        {make(Qorv::EKasaSpecificError("req", 150)), "eKasa says no"},
        {make(Qorv::PPEKSpecificError("req", -7)), "PPEKK detail seven"},   // detail code, not 253
        {make(Qorv::InvalidStateError("req", 3)), "Wrong receipt state"},  // 52
        {make(Qorv::TcpError("req")), "Link lost"},                        // -10201
        {make(Qorv::InvalidResponseError("req", 99)), "Module failure"},   // a number refers to "ERR"
        {make(FmException(-1006, "own text")), "Module failure"},
        {make(FmException(-1007, "own text")), "own text"},  // no entry: its own message
        // texts of the language file before the code's entry, a line apart
        {make(FmException(-1006, {Lang::Text{"held", "Kept at '%1'", {"/x"}}, Lang::Text{"none", "Own %1", {"2"}}})),
         "Held at '/x'\nOwn 2"},
        // offscreen (as these tests run) a box that sends the user to the menu item says the way left there
        {make(FmException(-999, {Lang::Text{"none", "Then switch intake on with the menu item \"Connect Printer\".", {}}})),
         "Then switch intake on with the menu item \"Connect Printer\".\nWithout a display there is no menu: end the "
         "program (Ctrl-C or SIGTERM) and start it again with the option --end-hold (ZR7700S --end-hold); that start "
         "switches intake on as the menu item does, and ends a hold it meets as a second use of the menu item does."},
        {make(Qorv::BatError("Start bat responded with error: 3")), "Start bat responded with error: 3"},
        {make(std::out_of_range("index")), "index"},
        {make(42), "Something unknown"},
        {std::exception_ptr(), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorUi::errorText(c.error), c.text);
}

TEST_F(ErrorUiTest, UnknownKindWithoutAnEntryIsUnknownError)
{
    folder.write("T2.lang", "[ERR]\r\n-1=x\r\n");
    Lang::setLanguage("T2");
    EXPECT_EQ(ErrorUi::errorText(make(42)), "UNKNOWN ERROR");
    // An invalid-response error without an entry shows the adapter's own text.
    const Qorv::InvalidResponseError error("Vytlač doklad", 77);
    EXPECT_EQ(ErrorUi::errorText(make(error)), error.what());
}

TEST_F(ErrorUiTest, BoxFromAWorkerReturnsOnlyAfterItWasClosed)
{
    ScriptedDialogs dialogs;
    DialogsScope scope(dialogs);
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        ErrorUi::showError(make(FmException(-1006, "x")));
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);  // the main thread has not served it yet
    static_cast<QtMainLoop&>(platform::MainLoop::current()).waitUntil([&] { return returned.load(); });
    worker.join();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "Module failure");
    EXPECT_EQ(dialogs.boxes[0].caption, "ZR7700S Error");
    EXPECT_EQ(dialogs.boxes[0].flags, 0x1010u);
    EXPECT_EQ(ErrorUi::owner(), nullptr);
}

}  // namespace
