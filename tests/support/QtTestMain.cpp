// The main of the widget tests: one application object on the offscreen platform, the C number
// locale, and the Qt main loop as the process-wide loop.
#include <QApplication>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "ui/widgets/QtMainLoop.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    setlocale(LC_NUMERIC, "C");
    ::testing::InitGoogleTest(&argc, argv);
    QtMainLoop loop;
    platform::CurrentLoopScope scope(loop);
    return RUN_ALL_TESTS();
}
