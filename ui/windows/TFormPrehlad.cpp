/*
 * Lets the user print an interval report for a chosen period or a copy of one document from the
 * journal. The period goes from the filter and the two pickers through buildInterval to the
 * model's printReport, the copy from the number field to printJournal. Both buttons do nothing
 * without a model, pass the receipt run gate before printing and show a thrown error's text in a
 * box. The constructor connects the signals before it sets the switch, so that the switch's own
 * handler fills in its caption and validator.
 */
#include "ui/windows/TFormPrehlad.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QVBoxLayout>

#include <ctime>
#include <stdexcept>

#include "common/LocalTime.h"
#include "model/TolmarModel.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/Handler.h"
#include "ui/widgets/QtText.h"
#include "ui/widgets/ReceiptRunPress.h"
#include "ui/windows/WindowTexts.h"

namespace {

// The minimum date of a picker stands for "no date" and shows its hint.
const QDate kNoDate(1900, 1, 1);

constexpr const char* kBadCopyNumber = "Zadané číslo dokladu nie je platné\r\nZadajte číslo v tvare YYYYMMxxxxx";

QDateEdit* makePicker(QWidget* parent, const char* name, const QString& hint)
{
    auto* picker = new QDateEdit(parent);
    picker->setObjectName(QString::fromLatin1(name));
    picker->setCalendarPopup(true);
    // Qt creates the calendar widget only for a picker with a calendar popup, so the popup must be
    // switched on first.
    picker->calendarWidget()->setFirstDayOfWeek(Qt::Monday);
    picker->setMinimumDate(kNoDate);
    picker->setSpecialValueText(hint);
    picker->setToolTip(hint);
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(16);
    picker->setFont(font);
    return picker;
}

// Seconds of local midnight of a day, daylight saving marked as not in effect.
int64_t midnightSeconds(const QDate& day)
{
    // std::tm counts years from 1900 and months from 0, so 15 March 2024 becomes 124, 2 and 15.
    std::tm fields{};
    fields.tm_year = day.year() - 1900;
    fields.tm_mon = day.month() - 1;
    fields.tm_mday = day.day();
    fields.tm_isdst = 0;
    return static_cast<int64_t>(std::mktime(&fields));
}

double dateValue(const QDate& day) { return platform::encodeDate(day.year(), day.month(), day.day()).value; }

}  // namespace

TFormPrehlad::TFormPrehlad(QWidget* parent) : ModelWindow(parent, "FormPrehlad")
{
    setWindowTitle(QStringLiteral("Súhrnné prehľady"));
    auto* layout = new QVBoxLayout(this);

    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto* period = new QVBoxLayout(Panel2);
    cbFilter = new QComboBox(Panel2);
    cbFilter->setObjectName(QStringLiteral("cbFilter"));
    cbFilter->setEditable(true);
    cbFilter->setInsertPolicy(QComboBox::NoInsert);
    cbFilter->addItems({QStringLiteral("Podľa Dátumu"), QStringLiteral("Podľa Mesiaca")});
    // Setting the edit text selects no entry, so the index stays -1 and the window starts without
    // a filter, whatever the text reads: both pickers are disabled and buildInterval returns a
    // default Interval until an entry is chosen.
    cbFilter->setCurrentIndex(-1);
    cbFilter->setEditText(QStringLiteral("Podľa Mesiaca"));
    period->addWidget(cbFilter);
    calendarFrom = makePicker(Panel2, "calendarFrom", QStringLiteral("Datum Od"));
    calendarTo = makePicker(Panel2, "calendarTo", QStringLiteral("Datum Do"));
    period->addWidget(calendarFrom);
    period->addWidget(calendarTo);
    layout->addWidget(Panel2);

    Panel3 = new QWidget(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto* copy = new QHBoxLayout(Panel3);
    editCopyNum = new QLineEdit(QStringLiteral("0"), Panel3);
    editCopyNum->setObjectName(QStringLiteral("editCopyNum"));
    // Kept in a field because the switch takes the validator off and puts it back; the edit owns
    // it as its parent.
    digitsOnly_ = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), editCopyNum);
    ToggleSwitchCopy = new QCheckBox(Panel3);
    ToggleSwitchCopy->setObjectName(QStringLiteral("ToggleSwitchCopy"));
    btnPrintCopy = new QPushButton(QStringLiteral("Vytlač kópiu"), Panel3);
    btnPrintCopy->setObjectName(QStringLiteral("btnPrintCopy"));
    copy->addWidget(editCopyNum);
    copy->addWidget(ToggleSwitchCopy);
    copy->addWidget(btnPrintCopy);
    layout->addWidget(Panel3);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    btnPrint = new QPushButton(QStringLiteral("Vytlač prehľad"), Panel1);
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    auto* bottom = new QHBoxLayout(Panel1);
    bottom->setContentsMargins(20, 10, 20, 10);
    bottom->addWidget(btnPrint);
    layout->addWidget(Panel1);
    noDefault(btnPrint);
    noDefault(btnPrintCopy);

    connect(cbFilter, &QComboBox::activated, this, handler([this] { cbFilterChange(); }));
    connect(cbFilter, &QComboBox::editTextChanged, this, handler([this] { cbFilterChange(); }));
    connect(btnPrint, &QPushButton::clicked, this, handler([this] { btnPrintClick(); }));
    connect(btnPrintCopy, &QPushButton::clicked, this, handler([this] { btnPrintCopyClick(); }));
    connect(ToggleSwitchCopy, &QCheckBox::toggled, this, handler([this] { ToggleSwitchCopyClick(); }));
    // A new check box is unchecked, so this raises toggled and runs ToggleSwitchCopyClick. Before
    // the connection above it would leave the switch without a caption and the field without its
    // validator.
    ToggleSwitchCopy->setChecked(true);

    // The filter was filled before its signals were connected, so the pickers' first state has to
    // be set by hand.
    cbFilterChange();
    calendarFrom->setDate(QDate::currentDate());
    clearDate(calendarTo);
    btnPrint->setFocus();
    previewKeys();
}

bool TFormPrehlad::hasDate(const QDateEdit* picker) { return picker->date() != picker->minimumDate(); }

void TFormPrehlad::clearDate(QDateEdit* picker) { picker->setDate(picker->minimumDate()); }

// Entry 0 is a range of days and uses both pickers, entry 1 a month and uses only the start; with
// no entry, index -1, both are disabled.
void TFormPrehlad::cbFilterChange()
{
    const int entry = cbFilter->currentIndex();
    calendarFrom->setEnabled(entry == 0 || entry == 1);
    calendarTo->setEnabled(entry == 0);
}

Interval TFormPrehlad::buildInterval() const
{
    Interval interval;
    const int entry = cbFilter->currentIndex();
    if (entry != 0 && entry != 1)
        return interval;
    if (!hasDate(calendarFrom))
        throw std::invalid_argument("Začiatočný dátum je prázdny");
    const QDate from = calendarFrom->date();
    interval.fromTime = midnightSeconds(from);
    interval.fromDate = interval.toDate = dateValue(from);
    if (hasDate(calendarTo)) {
        interval.toTime = midnightSeconds(calendarTo->date());
        interval.toDate = dateValue(calendarTo->date());
    } else {
        // Without an end date the period runs up to now: toTime is the current time and toDate is
        // today.
        interval.toTime = static_cast<int64_t>(platform::timeNow());
        const std::tm today = localTimeNow();
        interval.toDate = platform::encodeDate(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday).value;
    }
    interval.flags = Interval::ByDates;
    if (entry == 1)
        interval.flags = Interval::ByMonth;
    return interval;
}

void TFormPrehlad::btnPrintClick()
{
    if (!model)
        return;
    // A kept press runs this whole method again, so the filter and the dates are read when the run
    // has ended, not when the button was pressed.
    if (keptForReceiptRun(model, "btnPrint", this, [this] { btnPrintClick(); }))
        return;
    try {
        // Inside the try block because a missing start date is thrown as an exception, whose text
        // the box then shows.
        const Interval interval = buildInterval();
        model->printReport(interval, true);
    } catch (const std::exception& e) {
        dialogsLocator->showMessage(e.what());
    }
}

void TFormPrehlad::FormShow()
{
    if (!model)
        return;
    try {
        // refreshInfo runs before setText, so when it throws the field has not been touched.
        editCopyNum->setText(toQString(model->refreshInfo(true).receiptNumber));
    } catch (const std::exception&) {
        // The number proposed last stays.
    }
}

void TFormPrehlad::btnPrintCopyClick()
{
    if (!model)
        return;
    const std::string number = fromQString(editCopyNum->text());
    // A document number is six digits of year and month plus five more: "20240300012" has 11
    // characters and passes. With the switch off any length goes.
    if (ToggleSwitchCopy->isChecked() && number.size() != 11) {
        dialogsLocator->showMessage(kBadCopyNumber);
        return;
    }
    // The text goes into a frame field as it is.
    for (unsigned char c : number) {
        // The unsigned char matters: as a signed char, each byte of a non-ASCII UTF-8 letter would
        // be negative and be refused as a control character.
        if (c < 0x20) {
            dialogsLocator->showMessage(windowtexts::textNotAllowed);
            return;
        }
    }
    // The gate comes after the checks, so a bad number is reported at once instead of at the end
    // of the run. A kept press goes through the checks again with the text the field holds by
    // then.
    if (keptForReceiptRun(model, "btnPrintCopy", this, [this] { btnPrintCopyClick(); }))
        return;
    try {
        model->printJournal(number);
    } catch (const std::exception& e) {
        dialogsLocator->showMessage(e.what());
    }
}

void TFormPrehlad::ToggleSwitchCopyClick()
{
    const bool number = ToggleSwitchCopy->isChecked();
    ToggleSwitchCopy->setText(number ? QStringLiteral("Číslo dokladu") : QStringLiteral("UID , OKP"));
    // The other kind of code is not limited to digits, so it gets no validator. Passing null only
    // detaches the validator and does not delete it.
    editCopyNum->setValidator(number ? digitsOnly_ : nullptr);
}

void TFormPrehlad::showEvent(QShowEvent* event)
{
    ModelWindow::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimized window is
    // restored. Skipping it keeps a number the user has typed from being replaced by the proposal.
    if (!event->spontaneous())
        runHandler([this] { FormShow(); });
}
