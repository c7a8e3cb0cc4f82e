/*
 * Checks the wrapper that handler() puts round a slot: exceptions thrown inside it end in a
 * message box instead of leaving through Qt's signal delivery, and the signal's arguments are
 * passed on. Scripted dialogs record the boxes.
 */
#include "ui/widgets/Handler.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

#include "common/FmException.h"
#include "platform/ClassLibraryException.h"
#include "tests/support/ScriptedDialogs.h"

namespace {

TEST(Handler, AnExceptionLeavingAHandlerIsShownAndTheProgramGoesOn)
{
    ScriptedDialogs dialogs;
    DialogsScope scope(dialogs);
    QPushButton button;
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, &button, handler([&] {
                         // Counted before the throw, so a click whose handler fails still counts
                         // and picks the next case.
                         ++clicks;
                         if (clicks == 1)
                             throw std::runtime_error("first click failed");
                         if (clicks == 2)
                             throw FmException(-1006, "module error");
                         if (clicks == 3)
                             throw platform::Exception("class library error");
                         if (clicks == 4)
                             throw 7;
                     }));
    // Four clicks throw and the fifth runs through: five counted clicks but four messages, the
    // thrown int giving "UNKNOWN ERROR".
    for (int i = 0; i < 5; ++i)
        QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 5);
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{"first click failed", "module error", "class library error",
                                                          "UNKNOWN ERROR"}));
}

TEST(Handler, SignalArgumentsReachTheHandler)
{
    QPushButton button;
    // A plain button never emits toggled; it has to be checkable first.
    button.setCheckable(true);
    std::vector<bool> states;
    QObject::connect(&button, &QPushButton::toggled, &button, handler([&](bool on) { states.push_back(on); }));
    button.setChecked(true);  // a change by code fires too
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(states, (std::vector<bool>{true, false}));
}

}  // namespace
