/*
 * Runs a callback and reports what it throws in a message box, opened after the catch block has
 * ended, letting no exception out.
 */
#include "app/Handler.h"

#include <exception>
#include <string>

#include "app/Dialogs.h"

void runHandler(const std::function<void()>& work) noexcept
{
    std::string text;
    try {
        work();
        return;
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
        text = "UNKNOWN ERROR";
    }
    try {
        dialogsLocator->showMessage(text);
    } catch (...) {
        // Nothing more can be shown.
    }
}
