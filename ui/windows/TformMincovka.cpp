/*
 * Counts cash by denomination: the user types how many pieces there are of each, and the window
 * shows the sum and can hand the count to the model as a bill. The index into countEdits ties
 * everything together: it fixes a field's place in the grid, its value through tagOf and the list
 * it goes to in coinLists. Each text change recomputes the whole sum from the fields, so no
 * running total is kept. Button1 reads the fields afresh as well and passes the two lists through
 * BillTextBuilder to the model.
 */
#include "ui/windows/TformMincovka.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QVBoxLayout>

#include "config/AppConfig.h"
#include "model/TolmarModel.h"
#include "platform/Regional.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/Handler.h"
#include "ui/windows/Numbers.h"
#include "ui/windows/WindowTexts.h"

namespace {

// Denominations by position in a column; the cent column uses the first six.
constexpr std::array<int, 8> kDenominations = {1, 2, 5, 10, 20, 50, 100, 200};
// Indexes below this are euro fields, the rest cent fields; a field's index and its denomination
// must therefore be changed together.
constexpr std::size_t kEuroFields = 8;

// Denomination of field i in cents (its tag).
int64_t tagOf(std::size_t i)
{
    // Field 7 is 200 * 100 = 20000 cents, field 12 is kDenominations[4] = 20 cents. The LL makes
    // the product 64-bit.
    return i < kEuroFields ? kDenominations[i] * 100LL : kDenominations[i - kEuroFields];
}

}  // namespace

TformMincovka::TformMincovka(QWidget* parent) : ModelWindow(parent, "formMincovka")
{
    setWindowTitle(QStringLiteral("Mincovka"));
    auto* layout = new QVBoxLayout(this);

    gboxTop = new QGroupBox(QStringLiteral("Celkom"), this);
    gboxTop->setObjectName(QStringLiteral("gboxTop"));
    labelAmount = new QLabel(QStringLiteral("0.00"), gboxTop);
    labelAmount->setObjectName(QStringLiteral("labelAmount"));
    labelAmount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont big(QStringLiteral("Tahoma"));
    big.setPixelSize(48);
    big.setBold(true);
    labelAmount->setFont(big);
    (new QVBoxLayout(gboxTop))->addWidget(labelAmount);
    layout->addWidget(gboxTop);

    auto* grid = new QGridLayout;
    const auto makeField = [&](const char* name, const QString& caption, std::size_t i) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setMaxLength(maxCountDigits);
        // Lets only digits be typed, so no sign reaches strToInt. The pattern also matches an
        // empty text, which counts as nothing entered.
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        // Both columns start at row 0: field 8 lands in row 0, column 2, and field 13 in row 5.
        // The caption takes the column to the right of its edit.
        const int row = static_cast<int>(i % kEuroFields);
        const int column = i < kEuroFields ? 0 : 2;
        grid->addWidget(edit, row, column);
        grid->addWidget(new QLabel(caption, this), row, column + 1);
        // totalCents walks through all of countEdits, so every slot has to be set before any text
        // changes. The constructor enters no counts, which keeps the handler quiet until then.
        countEdits[i] = edit;
        connect(edit, &QLineEdit::textChanged, this, handler([this] { editCent1Change(); }));
        return edit;
    };
    editEuro1 = makeField("editEuro1", QStringLiteral("x 1 EUR"), 0);
    editEuro2 = makeField("editEuro2", QStringLiteral("x 2 EUR"), 1);
    editEuro5 = makeField("editEuro5", QStringLiteral("x 5 EUR"), 2);
    editEuro10 = makeField("editEuro10", QStringLiteral("x 10 EUR"), 3);
    editEuro20 = makeField("editEuro20", QStringLiteral("x 20 EUR"), 4);
    editEuro50 = makeField("editEuro50", QStringLiteral("x 50 EUR"), 5);
    editEuro100 = makeField("editEuro100", QStringLiteral("x 100 EUR"), 6);
    editEuro200 = makeField("editEuro200", QStringLiteral("x 200 EUR"), 7);
    editCent1 = makeField("editCent1", QStringLiteral("x 1 Cent"), 8);
    editCent2 = makeField("editCent2", QStringLiteral("x 2 Cent"), 9);
    editCent5 = makeField("editCent5", QStringLiteral("x 5 Cent"), 10);
    editCent10 = makeField("editCent10", QStringLiteral("x 10 Cent"), 11);
    editCent20 = makeField("editCent20", QStringLiteral("x 20 Cent"), 12);
    editCent50 = makeField("editCent50", QStringLiteral("x 50 Cent"), 13);
    layout->addLayout(grid);

    panelBottom = new QWidget(this);
    panelBottom->setObjectName(QStringLiteral("panelBottom"));
    Button1 = new QPushButton(QStringLiteral("Tlač"), panelBottom);
    Button1->setObjectName(QStringLiteral("Button1"));
    noDefault(Button1);
    auto* bottom = new QHBoxLayout(panelBottom);
    bottom->addStretch();
    bottom->addWidget(Button1);
    layout->addWidget(panelBottom);
    connect(Button1, &QPushButton::clicked, this, handler([this] { Button1Click(); }));
    // After the button no control keeps the focus.
    connect(Button1, &QPushButton::released, this, [this] {
        if (QWidget* focused = focusWidget())
            focused->clearFocus();
    });

    // Links each field to the one before it, down the euros, then down the cents and on to the
    // button. It has to come after all of these controls exist.
    for (std::size_t i = 1; i < countEdits.size(); ++i)
        setTabOrder(countEdits[i - 1], countEdits[i]);
    setTabOrder(countEdits.back(), Button1);
    editEuro1->setFocus();
    previewKeys();
}

int64_t TformMincovka::totalCents() const
{
    // Summed in whole cents, so no rounding creeps in: 3 pieces of 5 EUR and 4 of 20 cents give 3
    // * 500 + 4 * 20 = 1580. total() divides just once, at the end, and gives 15.8.
    int64_t cents = 0;
    for (std::size_t i = 0; i < countEdits.size(); ++i)
        if (!countEdits[i]->text().isEmpty())
            cents += ui::strToInt(countEdits[i]->text()) * tagOf(i);
    return cents;
}

double TformMincovka::total() const { return static_cast<double>(totalCents()) / 100.0; }

// Euros come first and cents second, each entry being denomination and count in the column's own
// unit: 3 pieces of 5 EUR become {5, 3}, not {500, 3}. Blank fields are left out, but a typed 0 is
// listed with count 0. Entries follow the field order, smallest denomination first.
std::pair<CoinCounts, CoinCounts> TformMincovka::coinLists() const
{
    std::pair<CoinCounts, CoinCounts> lists;
    for (std::size_t i = 0; i < countEdits.size(); ++i) {
        if (countEdits[i]->text().isEmpty())
            continue;
        const int count = ui::strToInt(countEdits[i]->text());
        if (i < kEuroFields)
            lists.first.emplace_back(kDenominations[i], count);
        else
            lists.second.emplace_back(kDenominations[i - kEuroFields], count);
    }
    return lists;
}

void TformMincovka::FormShow()
{
    // Clearing a filled field fires textChanged, so editCent1Change brings the sum down to zero
    // without a separate reset of the label.
    for (QLineEdit* edit : countEdits)
        edit->clear();
    editEuro1->setFocus();
}

// Shared by all the count fields, not just the one it is named after.
void TformMincovka::editCent1Change()
{
    labelAmount->setText(ui::centsToText(totalCents(), platform::decimalSeparator()));
}

void TformMincovka::Button1Click()
{
    if (!model)
        return;
    // With all fields blank both lists are empty and the bill is still handed over. The counts
    // stay in the fields afterwards, whether the model took it or not.
    const auto [euros, cents] = coinLists();
    BillTextBuilder builder;
    if (!model->onBillText(builder.coinCountText(euros, cents, globalConfiguration().outWidth)))
        dialogsLocator->showMessage(windowtexts::billNotTaken);
}

void TformMincovka::showEvent(QShowEvent* event)
{
    ModelWindow::showEvent(event);
    // Restoring a minimized window is a spontaneous event and must not wipe counts already typed;
    // only a showing by the program starts afresh.
    if (!event->spontaneous())
        runHandler([this] { FormShow(); });
}
