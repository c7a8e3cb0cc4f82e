#include "ui/widgets/ErrorUi.h"

#include <atomic>
#include <cstdint>

#include "adapter/QorvErrors.h"
#include "common/FmException.h"
#include "common/Lang.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/MainThread.h"

namespace ErrorUi {

namespace {

std::atomic<QWidget*> ownerWindow{nullptr};

constexpr int16_t kUnknownErrorCode = -999;

// A box that sends the user to the switch-on menu item, where no menu can be clicked: the way that
// is left there, a start that switches intake on twice (a plain start would meet a hold again).
std::string withTheWayOffscreen(std::string text)
{
    if (!offscreenPlatform())
        return text;
    const std::string item = Lang::translate("trayConnect", "Connect Printer");
    if (text.find(item) == std::string::npos && text.find("Connect Printer") == std::string::npos)
        return text;
    return text + "\n" +
           Lang::translate("switchOnOffscreen",
                           "Without a display there is no menu: end the program (Ctrl-C or SIGTERM) and start it again "
                           "with the option --end-hold (ZR7700S --end-hold); that start switches intake on as the menu "
                           "item does, and ends a hold it meets as a second use of the menu item does.");
}

// Codes are looked up as signed 16-bit numbers.
int16_t asCode(int32_t code) { return static_cast<int16_t>(code); }

}  // namespace

void setOwner(QWidget* owner) { ownerWindow = owner; }

QWidget* owner() { return ownerWindow; }

void show(QWidget* /*owner*/, const std::string& text)
{
    // The Qt box takes the active window as its parent; the owner only keeps the rule's shape.
    onMainThread([&] { dialogsLocator->messageBox(text, "ZR7700S Error", BoxFlags::Error); });
}

std::string errorText(std::exception_ptr error)
{
    std::string text;
    if (!error)
        return text;
    bool standard = false;
    try {
        std::rethrow_exception(error);
    } catch (const Qorv::EKasaSpecificError& e) {
        text = Lang::translateError(asCode(e.code()), "ERR_QORV_EKS");
        standard = true;
    } catch (const Qorv::PPEKSpecificError& e) {
        text = Lang::translateError(asCode(e.ppekCode()), "ERR_QORV_FD");
        standard = true;
    } catch (const Qorv::InvalidResponseError& e) {
        text = Lang::translateError(asCode(e.code()), "ERR_QORV");
        standard = true;
    } catch (const FmException& e) {
        text = e.texts() ? Lang::translate(*e.texts()) : Lang::translateError(e.code(), "ERR");
        standard = true;
    } catch (const std::exception& e) {
        text = e.what();
        standard = true;
    } catch (...) {
        text = Lang::translateError(kUnknownErrorCode, "ERR");
        if (text.empty())
            text = "UNKNOWN ERROR";
    }
    if (text.empty() && standard) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            text = e.what();
        } catch (...) {
        }
    }
    return withTheWayOffscreen(text);
}

void showError(std::exception_ptr error)
{
    QWidget* const window = owner();
    const std::string text = errorText(error);
    show(window, text);
}

}  // namespace ErrorUi
