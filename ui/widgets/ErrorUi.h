#pragma once
// The error box: an exception becomes a text (translated from its code where the language file
// has one, else its own message) shown in a box on the main thread. Any thread may call it.

#include <exception>
#include <string>

class QWidget;

namespace ErrorUi {

/// The owner window of every later error box (set once, on the main thread).
void setOwner(QWidget* owner);
QWidget* owner();

/// Shows the error box (caption "ZR7700S Error", OK, error icon, system modal) on the main thread
/// and returns when it was closed.
void show(QWidget* owner, const std::string& text);

/// The text for an error: translated by the kind of the exception, else its message.
std::string errorText(std::exception_ptr error);

/// errorText shown with show.
void showError(std::exception_ptr error);

}  // namespace ErrorUi
