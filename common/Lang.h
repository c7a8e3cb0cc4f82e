#pragma once
// Translation of user-interface texts and error messages from the language file "<code>.lang"
// in the program folder. Texts are Windows-1250.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Lang {

/// Told after every successful language switch.
class Observer {
public:
    virtual void update() = 0;

protected:
    ~Observer() = default;
};

/// Re-applies the texts of a window (any class with `applyLanguage()`), which it does not own.
template <typename T>
class InitLangObserver : public Observer {
public:
    explicit InitLangObserver(T* window) : form(window) {}
    void update() override { form->applyLanguage(); }

    T* const form;
};

/// The current language code ("SK" until a switch succeeds).
const std::string& currentLanguage();

/// Codes of the language files in the program folder ("SK.lang" gives "SK").
std::vector<std::string> availableLanguages();

/// Switches to `code` when its language file is listed and can be read, then tells every
/// observer; otherwise nothing changes.
void setLanguage(const std::string& code);

/// The text of `key` in section "TRANSLATION", else `defaultText`.
std::string translate(const std::string& key, const std::string& defaultText);

/// A text of section "TRANSLATION" with values put in: "%1" to "%9" stand for the values in order.
/// Its built-in text is the program's own (the error log keeps it); a box shows the translation.
/// Without a key the built-in text is shown as it is. The values named in `amounts` (1 for "%1")
/// are amounts written with a decimal point: a translation writes them with the language's decimal
/// separator (key "decimalSeparator", else a point).
struct Text {
    std::string key;
    std::string builtIn;
    std::vector<std::string> values;
    std::vector<std::size_t> amounts = {};
};

/// The text in the current language (its built-in text where the file has none), values put in.
std::string translate(const Text& text);
/// An amount written with a decimal point, with the language's decimal separator in its place.
std::string localAmount(std::string amount);
/// The texts one under the other, each as translate gives it.
std::string translate(const std::vector<Text>& texts);

/// The built-in text, values put in.
std::string builtIn(const Text& text);
/// The built-in texts one under the other.
std::string builtIn(const std::vector<Text>& texts);

/// The message of `code` in `section`, following a value that is a code to section "ERR";
/// empty when there is none. A redirection that comes back to a code already looked up ends
/// with the value found at that code.
std::string translateError(int16_t code, const std::string& section);

/// Keeps the observer until it is removed or the program ends.
void addObserver(std::shared_ptr<Observer> observer);

/// Forgets the observer (a window that goes away takes its observer with it).
void removeObserver(const std::shared_ptr<Observer>& observer);

}  // namespace Lang
