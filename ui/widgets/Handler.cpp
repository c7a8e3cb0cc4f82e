/*
 * Runs a handler's work and turns an exception into a text, which showMessage presents after the
 * catch block has ended.
 */
#include "ui/widgets/Handler.h"

#include <exception>
#include <string>

#include "platform/ClassLibraryException.h"
#include "ui/widgets/Dialogs.h"

void runHandler(const std::function<void()>& work) noexcept
{
    std::string text;
    try {
        work();
        return;
    } catch (const std::exception& e) {
        text = e.what();
    } catch (const platform::Exception& e) {
        text = e.message();
    } catch (...) {
        text = "UNKNOWN ERROR";
    }
    // An exception leaving this noexcept function would terminate the program.
    try {
        dialogsLocator->showMessage(text);
    } catch (...) {
        // Nothing more can be shown.
    }
}
