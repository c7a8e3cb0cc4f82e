// The tray's menu offered in the main window itself, for desktops without a notification area.

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/TformMain.h"
#include "common/Lang.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/RecordingTray.h"
#include "tests/support/ScriptedDialogs.h"
#include "ui/widgets/QtText.h"

namespace {

TEST(MainWindowMenu, TheWindowOffersTheTrayMenuOnceLoaded)
{
    ProgramFolder folder;
    ScriptedDialogs dialogs;
    DialogsScope scope(dialogs);
    RecordingTray tray;
    TformMain form{tray};
    form.show();

    // A button beside "Minimalizuj" opens the tray's own menu at once.
    EXPECT_EQ(form.btnMenu->menu(), form.popupMenuTray);
    EXPECT_EQ(form.btnMenu->popupMode(), QToolButton::InstantPopup);
    EXPECT_EQ(form.btnMenu->parentWidget(), form.panelTop);

    // The context menu: none while loading (the tray icon is hidden then too), the tray's menu after.
    const auto rightClick = [&] {
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(20, 20), form.mapToGlobal(QPoint(20, 20)));
        QApplication::sendEvent(&form, &click);
    };
    rightClick();
    EXPECT_FALSE(form.popupMenuTray->isVisible());
    form.panelWelcome->hide();
    form.panelTop->show();
    rightClick();
    EXPECT_TRUE(form.popupMenuTray->isVisible());
    form.popupMenuTray->hide();

    folder.write("XX.lang", "[TRANSLATION]\r\nmainMenu=Ponuka\r\n");
    Lang::setLanguage("XX");
    EXPECT_EQ(fromQString(form.btnMenu->text()), "Ponuka");
    folder.write("SK.lang", "");
    Lang::setLanguage("SK");
    EXPECT_EQ(fromQString(form.btnMenu->text()), "Menu");
}

}  // namespace
