#pragma once
// Window tests: one check under every visual style at several desktop font sizes.

#include <QApplication>
#include <QFont>
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "ui/widgets/Styles.h"

namespace stylesweep {

/// Runs `check(points)` under every style at each application font size of `sizes` (0 is the
/// application font's own size), with a trace naming both; then puts back the application font and
/// the system style, so that no later test sees them.
inline void underEveryStyleAt(std::initializer_list<int> sizes, Dialogs& dialogs,
                              const std::function<void(int points)>& check) {
    const QFont standard = QApplication::font();
    for (const int size : sizes) {
        const int points = size == 0 ? standard.pointSize() : size;
        QFont font = standard;
        font.setPointSize(points);
        QApplication::setFont(font);
        for (const std::string& style : Styles::names()) {
            SCOPED_TRACE(style + ", " + std::to_string(points) + " points");
            if (!Styles::trySetStyle(style, dialogs)) {
                ADD_FAILURE() << "the style " << style << " cannot be set";
                continue;
            }
            check(points);
        }
    }
    QApplication::setFont(standard);
    EXPECT_TRUE(Styles::trySetStyle(Styles::kSystemStyle, dialogs));
}

}  // namespace stylesweep
