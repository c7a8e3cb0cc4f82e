#include "platform/SystemError.h"

#include <cerrno>
#include <clocale>
#include <string>

#include <gtest/gtest.h>

namespace {

// Restores the program's locale after a test that set one from the environment.
struct LocaleGuard {
    std::string saved = std::setlocale(LC_ALL, nullptr);
    ~LocaleGuard() { std::setlocale(LC_ALL, saved.c_str()); }
};

TEST(SystemError, TheCLocaleTextWhateverLocaleTheProgramSet) {
    const LocaleGuard guard;
    for (const char* locale : {"C", "", "C.UTF-8"}) {
        std::setlocale(LC_ALL, locale);  // "" is what Qt does: the locale of the environment
        EXPECT_EQ(platform::systemErrorText(ENOENT), "No such file or directory") << locale;
        EXPECT_EQ(platform::systemErrorText(EADDRINUSE), "Address already in use") << locale;
        EXPECT_EQ(platform::systemErrorText(99999), "Unknown error 99999") << locale;
    }
}

}  // namespace
