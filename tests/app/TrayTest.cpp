/*
 * Checks the tray icon's click rule, its retry logic and its images. The tray gets its
 * availability probe and retry interval from the test, so a lambda decides when a notification
 * area exists and 5 ms replaces a long wait. Retries advance only while events are processed,
 * which pumpFor does.
 */
#include "app/Tray.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QMenu>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

void pumpFor(std::chrono::milliseconds time)
{
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(Tray, OnlyADoubleClickBringsTheWindowBack)
{
    EXPECT_EQ(trayClickAction(TrayClick::Double), TrayAction::ShowWindow);
    for (TrayClick click : {TrayClick::Single, TrayClick::Context, TrayClick::Middle, TrayClick::Other})
        EXPECT_EQ(trayClickAction(click), TrayAction::None);
}

TEST(Tray, WithoutANotificationAreaItTriesFiveTimesMoreThenStaysOnTheTaskBar)
{
    int asked = 0;
    QtTray tray([&] { ++asked; return false; }, 5ms);
    EXPECT_EQ(tray.checks(), 0);  // nothing made before it is to be shown
    tray.setVisible(true);
    // Five retries at 5 ms need about 25 ms, so 200 ms leaves room for a slow machine.
    pumpFor(200ms);
    EXPECT_EQ(tray.checks(), 1 + QtTray::kRetries);
    EXPECT_EQ(asked, 1 + QtTray::kRetries);
    EXPECT_FALSE(tray.available());
    EXPECT_EQ(tray.icon(), nullptr);
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
}

TEST(Tray, IconIsMadeWhenTheAreaAppearsDuringTheRetries)
{
    // The probe succeeds on its third call: the first check plus two retries. Menu and image are
    // set before any icon exists, so the tray must remember them.
    QtTray tray([n = 0]() mutable { return ++n >= 3; }, 5ms);
    QMenu menu;
    tray.setMenu(&menu);
    tray.setImage(0);
    tray.setVisible(true);
    pumpFor(100ms);
    EXPECT_EQ(tray.checks(), 3);
    ASSERT_NE(tray.icon(), nullptr);
    EXPECT_TRUE(tray.available());
    EXPECT_EQ(tray.icon()->contextMenu(), &menu);
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    // The flag belongs to the whole application, so it is put back for the tests that follow.
    QApplication::setQuitOnLastWindowClosed(true);
}

TEST(Tray, ThreeImagesBlueRedGreen)
{
    const auto centre = [](int index) { return QtTray::image(index).pixmap(16, 16).toImage().pixelColor(1, 1); };
    EXPECT_GT(centre(0).blue(), centre(0).red());
    EXPECT_GT(centre(1).red(), centre(1).blue());
    EXPECT_GT(centre(2).green(), centre(2).red());
}

}  // namespace
