/*
 * Checks how the summary window turns its filter, date pickers and number field into a print
 * request. `SummaryWindow` works on a form without a model, at a fixed instant and time zone, and
 * looks at the widgets and at the result of `buildInterval()`. `SummaryPrint` connects the form to
 * a model and judges printing by the frames that reach the simulator, `sim`. There `openModel()`
 * comes before `setModel()`, which takes the pointer held by the fixture.
 */
#include "ui/windows/TFormPrehlad.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QPushButton>

#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "tests/support/TestTime.h"
#include "tests/ui/WindowTestSupport.h"
#include "ui/windows/WindowTexts.h"

namespace windowtest {
namespace {

// Members are built in order, so the zone and the clock are in place before the form is
// constructed. The fixed instant is 10:30 local summer time on 20 July 2024.
struct SummaryWindow : WindowTest {
    ZoneGuard zone{"Europe/Bratislava"};
    platform::FixedClock clock{utc(2024, 7, 20, 8, 30, 0)};
    TFormPrehlad form;
};

TEST_F(SummaryWindow, ItOpensWithoutAFilterAndPrintsNothingThen)
{
    // The box shows a text although no entry is chosen: index -1 is what makes the interval below
    // come out empty.
    EXPECT_EQ(fromQString(form.cbFilter->currentText()), "Podľa Mesiaca");
    EXPECT_EQ(form.cbFilter->currentIndex(), -1);
    EXPECT_FALSE(form.calendarFrom->isEnabled());
    EXPECT_FALSE(form.calendarTo->isEnabled());
    EXPECT_TRUE(TFormPrehlad::hasDate(form.calendarFrom));
    EXPECT_FALSE(TFormPrehlad::hasDate(form.calendarTo));
    EXPECT_EQ(fromQString(form.calendarTo->text()), "Datum Do");  // the hint stands for no date
    const Interval none = form.buildInterval();
    EXPECT_EQ(none.flags, 0);
    EXPECT_EQ(none.fromTime, 0);
    EXPECT_EQ(none.toDate, 0.0);

    // Entry 0 opens both pickers; entry 1 leaves only the first one usable.
    form.cbFilter->setCurrentIndex(0);
    form.cbFilterChange();
    EXPECT_TRUE(form.calendarFrom->isEnabled());
    EXPECT_TRUE(form.calendarTo->isEnabled());
    form.cbFilter->setCurrentIndex(1);
    form.cbFilterChange();
    EXPECT_TRUE(form.calendarFrom->isEnabled());
    EXPECT_FALSE(form.calendarTo->isEnabled());
}

TEST_F(SummaryWindow, ThePeriodComesFromTheFilterAndThePickers)
{
    const auto day = [](int year, int month, int d) { return platform::encodeDate(year, month, d).value; };
    // Row by row: a closed period; no end date, where the end becomes the clock's instant and its
    // day; the other filter entry with the same dates; and an end before the start, which is
    // passed on unchanged. For 10 July, local midnight taken at the standard offset of one hour is
    // 23:00 UTC on 9 July.
    const struct {
        int entry;
        QDate from;
        QDate to;  // null: no date
        uint8_t flags;
        int64_t toTime;
        double toDate;
    } cases[] = {
        {0, QDate(2024, 7, 1), QDate(2024, 7, 10), Interval::ByDates, utc(2024, 7, 9, 23, 0, 0), day(2024, 7, 10)},
        {0, QDate(2024, 7, 1), QDate(), Interval::ByDates, utc(2024, 7, 20, 8, 30, 0), day(2024, 7, 20)},
        {1, QDate(2024, 7, 1), QDate(2024, 7, 10), Interval::ByMonth, utc(2024, 7, 9, 23, 0, 0), day(2024, 7, 10)},
        {0, QDate(2024, 7, 1), QDate(2024, 6, 3), Interval::ByDates, utc(2024, 6, 2, 23, 0, 0), day(2024, 6, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to.toString().toStdString());
        form.cbFilter->setCurrentIndex(c.entry);
        form.calendarFrom->setDate(c.from);
        if (c.to.isNull())
            TFormPrehlad::clearDate(form.calendarTo);
        else
            form.calendarTo->setDate(c.to);
        const Interval interval = form.buildInterval();
        EXPECT_EQ(interval.flags, c.flags);
        // Local midnight taken as standard time: 01:00 of a summer day.
        EXPECT_EQ(interval.fromTime, utc(2024, 6, 30, 23, 0, 0));
        EXPECT_EQ(interval.fromDate, day(2024, 7, 1));
        EXPECT_EQ(interval.toTime, c.toTime);
        EXPECT_EQ(interval.toDate, c.toDate);
        EXPECT_TRUE(interval.numberFrom.empty());
    }
    // The filter is still on entry 0 from the last row, so the empty first day is what raises the
    // error; with no entry chosen the same call returned an empty interval.
    TFormPrehlad::clearDate(form.calendarFrom);
    // The inner try checks the message and throws again, so that the macro still sees the
    // exception type.
    EXPECT_THROW(
        try { form.buildInterval(); } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Začiatočný dátum je prázdny");
            throw;
        },
        std::invalid_argument);
}

TEST_F(SummaryWindow, TheCopySwitchDecidesWhatTheNumberFieldTakes)
{
    form.editCopyNum->clear();
    // With the switch on, typing keeps digits only, so the letter is dropped.
    type(form.editCopyNum, "20a24");
    EXPECT_EQ(text(form.editCopyNum), "2024");
    form.ToggleSwitchCopy->setChecked(false);
    EXPECT_EQ(fromQString(form.ToggleSwitchCopy->text()), "UID , OKP");
    EXPECT_EQ(text(form.editCopyNum), "2024");  // switching keeps the text
    // With the switch off, letters and the hyphen are taken as well. Turning it on again does not
    // strip what is already there.
    type(form.editCopyNum, "-ab");
    EXPECT_EQ(text(form.editCopyNum), "2024-ab");
    form.ToggleSwitchCopy->setChecked(true);
    EXPECT_EQ(fromQString(form.ToggleSwitchCopy->text()), "Číslo dokladu");
    EXPECT_EQ(text(form.editCopyNum), "2024-ab");
    form.btnPrintCopy->click();  // no model: nothing
    form.btnPrint->click();
    EXPECT_TRUE(dialogs.messages.empty());
}

using SummaryPrint = ModelWindowTest;

TEST_F(SummaryPrint, EachOpeningProposesTheLastDocumentAndCopiesAreChecked)
{
    TFormPrehlad form;
    openModel();
    form.setModel(held.get());
    // This text is there to be replaced: `show()` must overwrite it with the model's receipt
    // number.
    form.editCopyNum->setText("123");
    form.show();
    EXPECT_EQ(text(form.editCopyNum), held->refreshInfo(false).receiptNumber);
    EXPECT_EQ(text(form.editCopyNum).size(), 11u);

    // With the switch on, 10 and 12 digits are refused and 11 pass, six for year and month plus
    // five. With it off the length does not matter and even an empty text is sent, but a control
    // character is refused.
    const struct {
        bool number;
        const char* copy;
        const char* message;  // null: sent
    } cases[] = {
        {true, "2024070001", "Zadané číslo dokladu nie je platné\r\nZadajte číslo v tvare YYYYMMxxxxx"},
        {true, "202407000123", "Zadané číslo dokladu nie je platné\r\nZadajte číslo v tvare YYYYMMxxxxx"},
        {true, "20240700012", nullptr},
        {false, "O-1234-abc", nullptr},
        {false, "", nullptr},
        {false, "O-1\x1F", windowtexts::textNotAllowed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.copy);
        dialogs.messages.clear();
        form.ToggleSwitchCopy->setChecked(c.number);
        form.editCopyNum->setText(toQString(c.copy));
        // Frames pile up over the rows, so each row compares against its own starting count.
        const std::size_t framesBefore = sim->frames().size();
        form.btnPrintCopy->click();
        if (c.message) {
            EXPECT_EQ(dialogs.messages, (std::vector<std::string>{c.message}));
            EXPECT_EQ(sim->frames().size(), framesBefore);
        } else {
            EXPECT_TRUE(dialogs.messages.empty());
            ASSERT_GT(sim->frames().size(), framesBefore);
            // An empty `copy` is found in any frame, so for that row the grown frame count is the
            // real check.
            EXPECT_NE(sim->frames().back().raw.find(c.copy), std::string::npos);
        }
    }

    // Without a filter the report prints nothing and says nothing; a filter without a first day
    // is said.
    dialogs.messages.clear();
    // One count covers both clicks: neither may send a frame, and only the second adds a message.
    const std::size_t framesBefore = sim->frames().size();
    form.btnPrint->click();
    form.cbFilter->setCurrentIndex(0);
    TFormPrehlad::clearDate(form.calendarFrom);
    form.btnPrint->click();
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{"Začiatočný dátum je prázdny"}));
    EXPECT_EQ(sim->frames().size(), framesBefore);
}

TEST_F(SummaryPrint, AReportDuringAReceiptWaitsForItAndCancelsNothing)
{
    TFormPrehlad form;
    openModel();
    form.setModel(held.get());
    form.cbFilter->setCurrentIndex(0);
    form.calendarFrom->setDate(QDate(2024, 7, 1));
    form.calendarTo->setDate(QDate(2024, 7, 10));
    sim->delay(800ms, 0x24, 1);  // the receipt's item is answered late
    dropBill(modeltest::saleBill("100.00"));
    // Waiting for the item's frame makes sure that the click below falls inside the open receipt;
    // clicking earlier could put the report ahead of it.
    ASSERT_TRUE(runUntil([&] {
        for (const fmsim::Frame& frame : sim->frames())
            if (frame.command == 0x24)
                return true;
        return false;
    }));
    ASSERT_TRUE(sim->documentOpen());
    form.btnPrint->click();  // waits on the adapter until the receipt is closed
    // The frames are examined only after the worker has finished, when both the receipt and the
    // report have gone through.
    ASSERT_TRUE(runUntil([&] { return held->workerDone(); }));
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(ui.callsOf("error:").empty());
    // `closing` ends up as the index of the last 0x22 frame, while `report` keeps the first frame
    // that carries the period's first day, 1 July 2024, as "01072024". Zero stands for not found.
    std::size_t closing = 0;
    std::size_t report = 0;
    for (const fmsim::Frame& frame : sim->frames()) {
        EXPECT_NE(frame.command, 0x2B);  // nothing cancelled
        if (frame.command == 0x22)
            closing = frame.index;
        if (frame.raw.find("01072024") != std::string::npos && report == 0)
            report = frame.index;
    }
    // Without this check a missing closing frame would leave 0, and the comparison after it would
    // hold for any report.
    ASSERT_GT(closing, 0u);
    EXPECT_GT(report, closing);
    ASSERT_FALSE(sim->closedDocuments().empty());
    EXPECT_FALSE(sim->closedDocuments().back().cancelled);
}

}  // namespace
}  // namespace windowtest
