/*
 * Switches the application-wide look through the static functions of Styles and checks the result
 * by name, by Qt style, by style sheet and by pixels. The look lives in qApp and outlasts a test,
 * so the tests set the style they need, and the last one returns to the system style.
 * ScriptedDialogs stands in for the real boxes and collects what a refused name reports.
 */
#include "ui/widgets/Styles.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <memory>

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
        // The system style is the plain case, drawn by Qt's Windows style with no sheet. The other
        // names lay a sheet over Fusion, so an empty sheet tells the two kinds apart.
        const bool system = name == Styles::kSystemStyle;
        EXPECT_EQ(Styles::activeQtStyle(), system ? "Windows" : "Fusion");
        EXPECT_NE(QApplication::style(), nullptr);
        EXPECT_EQ(qApp->styleSheet().isEmpty(), system) << name;
    }
    // The name is found in another letter case and then reported in the list's spelling, not the
    // caller's.
    EXPECT_TRUE(Styles::trySetStyle("onyx BLUE", dialogs));
    EXPECT_EQ(Styles::activeStyleName(), "Onyx Blue");
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST(Styles, UnknownNameIsReportedAndTheActiveStyleStays)
{
    ScriptedDialogs dialogs;
    ASSERT_TRUE(Styles::trySetStyle("Sky", dialogs));
    // Kept for comparison: a refused name must leave the sheet as it was, not just the name.
    const QString sheet = qApp->styleSheet();
    EXPECT_FALSE(Styles::trySetStyle("Carbon", dialogs));
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{"Style not found: Carbon"}));
    EXPECT_EQ(Styles::activeStyleName(), "Sky");
    EXPECT_EQ(qApp->styleSheet(), sheet);
}

TEST(Styles, UnderEveryStyleEveryControlKindLooksDisabled)
{
    ScriptedDialogs dialogs;
    // Factories, not widgets, so that a new, enabled control is built after the style has been
    // switched.
    const std::vector<std::pair<const char*, std::function<QWidget*()>>> kinds = {
        {"push button", [] { return new QPushButton(QStringLiteral("Nastav")); }},
        {"tool button", [] { return new QToolButton; }},
        {"combo box", [] {
             auto* combo = new QComboBox;
             combo->addItem(QStringLiteral("115200"));
             return combo;
         }},
        {"line edit", [] { return new QLineEdit(QStringLiteral("12000")); }},
        {"memo", [] { return new QPlainTextEdit(QStringLiteral("Riadok")); }},
        {"switch", [] {
             auto* sw = new QCheckBox;
             sw->setChecked(true);
             return sw;
         }},
        {"unticked switch", [] { return new QCheckBox; }},
        {"radio button", [] { return new QRadioButton(QStringLiteral("Normal")); }},
        {"label", [] { return new QLabel(QStringLiteral("Port servera:")); }},
        {"group box", [] { return new QGroupBox(QStringLiteral("Email")); }},
        {"list", [] {
             auto* list = new QTreeWidget;
             list->setHeaderLabels({QStringLiteral("Adresa")});
             list->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("10.0.0.1")}));
             return list;
         }},
    };
    for (const std::string& name : Styles::names()) {
        ASSERT_TRUE(Styles::trySetStyle(name, dialogs));
        for (const auto& [kind, make] : kinds) {
            std::unique_ptr<QWidget> control(make());
            if (auto* tool = qobject_cast<QToolButton*>(control.get()))
                tool->setText(QStringLiteral("DPH"));
            // Sized once before both grabs, because images of different sizes compare unequal and
            // would hide a missing disabled look.
            control->resize(120, 60);
            const QImage enabled = control->grab().toImage();
            control->setEnabled(false);
            const QImage disabled = control->grab().toImage();
            EXPECT_NE(enabled, disabled) << name << ": " << kind;
        }
    }
    ASSERT_TRUE(Styles::trySetStyle(Styles::kSystemStyle, dialogs));
}

}  // namespace
