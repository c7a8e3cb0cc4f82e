#include "ui/widgets/Styles.h"

#include <QApplication>
#include <QStyle>

#include <gtest/gtest.h>

#include "tests/support/ScriptedDialogs.h"

namespace {

TEST(Styles, EveryNameMapsToAQtStyleWithoutCase)
{
    ScriptedDialogs dialogs;
    EXPECT_EQ(Styles::names().size(), 9u);
    for (const std::string& name : Styles::names()) {
        EXPECT_TRUE(Styles::trySetStyle(name, dialogs)) << name;
        EXPECT_EQ(Styles::activeStyleName(), name);
        const bool system = name == Styles::kSystemStyle;
        EXPECT_EQ(Styles::activeQtStyle(), system ? "Windows" : "Fusion");
        EXPECT_NE(QApplication::style(), nullptr);
        EXPECT_EQ(qApp->styleSheet().isEmpty(), system) << name;
    }
    EXPECT_TRUE(Styles::trySetStyle("onyx BLUE", dialogs));
    EXPECT_EQ(Styles::activeStyleName(), "Onyx Blue");
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST(Styles, UnknownNameIsReportedAndTheActiveStyleStays)
{
    ScriptedDialogs dialogs;
    ASSERT_TRUE(Styles::trySetStyle("Sky", dialogs));
    const QString sheet = qApp->styleSheet();
    EXPECT_FALSE(Styles::trySetStyle("Carbon", dialogs));
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{"Style not found: Carbon"}));
    EXPECT_EQ(Styles::activeStyleName(), "Sky");
    EXPECT_EQ(qApp->styleSheet(), sheet);
}

}  // namespace
