/*
 * Turns hand-typed location fields into one EKasa location and sends it through the model as a
 * bill. btnSaveClick calls buildLocation, which picks a group by fixed precedence, checks it and
 * reports a refusal itself, so the caller just stops on null. In the other direction showLocation
 * fills the fields from a given location, and the sensor's callback writes coordinates into the
 * GPS group. The line edits are the only store between these paths, so whatever stands in them
 * decides what is sent. Keys typed into the two coordinate fields pass through a filter first.
 */
#include "ui/windows/TformLocation.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <charconv>

#include "common/FmException.h"
#include "common/Utilities.h"
#include "ekasa/Location.h"
#include "model/TolmarModel.h"
#include "platform/Regional.h"
#include "reports/text/OperatorText.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/Handler.h"
#include "ui/widgets/QtText.h"
#include "ui/windows/WindowTexts.h"

namespace {

constexpr const char* kNothingFilled = "Nie su vyplnené potrebné údaje";
constexpr const char* kBadCoordinates = "Nesprávne GPS súradnice";

QLineEdit* addEdit(QWidget* box, QFormLayout* form, const char* name, const QString& caption)
{
    auto* edit = new QLineEdit(box);
    edit->setObjectName(QString::fromLatin1(name));
    form->addRow(caption, edit);
    return edit;
}

// Looks for ASCII digits alone. buildLocation uses it to refuse a coordinate such as "-" before it
// is parsed.
bool hasDigit(const QString& text)
{
    for (QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            return true;
    return false;
}

// buildLocation uses this for the values it stores and again for the final text check, so both see
// the same converted text.
std::string narrow(const QLineEdit* edit) { return fromQString(edit->text()); }

/// The shortest text of up to 15 significant digits, with the user's separator.
QString shortNumber(double value)
{
    // to_chars writes no terminating zero, hence the string is built up to result.ptr. It always
    // writes a point, whatever the locale, so the loop below puts in the user's separator. 48.150
    // comes out as "48.15" or "48,15"; 64 characters are ample for 15 digits, sign, point and
    // exponent.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    std::string text(buffer, result.ptr);
    for (char& c : text)
        if (c == '.')
            c = platform::decimalSeparator();
    return QString::fromLatin1(text.c_str());
}

QString fixedNumber(double value)
{
    // Used for sensor readings, while showLocation uses shortNumber. The separator is replaced in
    // the same way, so both kinds of text suit the key filter.
    std::string text = formatFixed(value, 10);
    for (char& c : text)
        if (c == '.')
            c = platform::decimalSeparator();
    return QString::fromLatin1(text.c_str());
}

}  // namespace

// The sensor object is created in the initializer list because the body sets its callback. The
// callback belongs to that object: whoever puts another sensor into `location` must set
// onLocationChanged on it again.
TformLocation::TformLocation(QWidget* parent)
    : ModelWindow(parent, "formLocation"), location(std::make_unique<NullLocationSensor>())
{
    setWindowTitle(QStringLiteral("E-Kasa poloha"));
    auto* windowLayout = new QVBoxLayout(this);
    panelMain = new QWidget(this);
    panelMain->setObjectName(QStringLiteral("panelMain"));
    windowLayout->addWidget(panelMain);
    auto* main = new QVBoxLayout(panelMain);

    gboxGps = new QGroupBox(QStringLiteral("GPS"), panelMain);
    gboxGps->setObjectName(QStringLiteral("gboxGps"));
    auto* gps = new QFormLayout(gboxGps);
    editPosX = addEdit(gboxGps, gps, "editPosX", QStringLiteral("X:"));
    editPosY = addEdit(gboxGps, gps, "editPosY", QStringLiteral("Y:"));
    swUseGps = new QCheckBox(gboxGps);
    swUseGps->setObjectName(QStringLiteral("swUseGps"));
    Label1 = new QLabel(QStringLiteral("Používať senzor"), gboxGps);
    Label1->setObjectName(QStringLiteral("Label1"));
    gps->addRow(Label1, swUseGps);
    main->addWidget(gboxGps);

    gboxAddress = new QGroupBox(QStringLiteral("Fyzická adresa"), panelMain);
    gboxAddress->setObjectName(QStringLiteral("gboxAddress"));
    auto* address = new QFormLayout(gboxAddress);
    editCity = addEdit(gboxAddress, address, "editCity", QStringLiteral("Mesto:"));
    editStreet = addEdit(gboxAddress, address, "editStreet", QStringLiteral("Ulica:"));
    editHouseNumber = addEdit(gboxAddress, address, "editHouseNumber", QStringLiteral("Č. Domu:"));
    editPsc = addEdit(gboxAddress, address, "editPsc", QStringLiteral("PSČ:"));
    editPrn = addEdit(gboxAddress, address, "editPrn", QStringLiteral("PRN:"));
    main->addWidget(gboxAddress);

    gboxOther = new QGroupBox(QStringLiteral("Iné"), panelMain);
    gboxOther->setObjectName(QStringLiteral("gboxOther"));
    editOther = new QLineEdit(gboxOther);
    editOther->setObjectName(QStringLiteral("editOther"));
    (new QVBoxLayout(gboxOther))->addWidget(editOther);
    main->addWidget(gboxOther);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnCancel = new QPushButton(QStringLiteral("Zrušiť"), panelMain);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnSave = new QPushButton(QStringLiteral("Registruj"), panelMain);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    for (QPushButton* button : {btnCancel, btnSave}) {
        button->setCursor(Qt::PointingHandCursor);
        noDefault(button);
        buttons->addWidget(button);
    }
    main->addLayout(buttons);

    connect(btnSave, &QPushButton::clicked, this, handler([this] { btnSaveClick(); }));
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    location->onLocationChanged = [this](double latitude, double longitude) {
        locationLocationChanged(latitude, longitude);
    };
    previewKeys();
}

TformLocation::~TformLocation() = default;

// Precedence is GPS, address, other, and a group counts as filled only when its required fields
// are: both coordinates, or street and city. With X filled, Y empty and a text in editOther, the
// result is an Other and X is ignored without a message.
std::unique_ptr<EKasa::Location> TformLocation::buildLocation()
{
    // The edits whose text is checked after the build. It stays empty for GPS, where the numbers
    // are checked by isOnGlobe instead.
    std::vector<const QLineEdit*> texts;
    std::unique_ptr<EKasa::Location> built;
    try {
        if (!editPosY->text().isEmpty() && !editPosX->text().isEmpty()) {
            if (!hasDigit(editPosX->text()) || !hasDigit(editPosY->text())) {
                dialogsLocator->showMessage(kBadCoordinates);
                return nullptr;
            }
            // X goes first and Y second, the order showLocation reads back with getAxisX and
            // getAxisY. X is the longitude, as in locationLocationChanged.
            auto gps = std::make_unique<EKasa::Gps>(parseDecimalText(editPosX->text().toStdU16String()),
                                                    parseDecimalText(editPosY->text().toStdU16String()));
            if (!gps->isOnGlobe()) {
                dialogsLocator->showMessage(kBadCoordinates);
                return nullptr;
            }
            built = std::move(gps);
        } else if (!editStreet->text().isEmpty() && !editCity->text().isEmpty()) {
            texts = {editCity, editStreet, editPsc, editPrn, editHouseNumber};
            auto address = std::make_unique<EKasa::Address>();
            address->setMunicipality(narrow(editCity));
            address->setStreetName(narrow(editStreet));
            // The three optional parts are set only when filled, so an empty edit leaves the new
            // address's own initial value alone.
            if (!editPsc->text().isEmpty())
                address->setPostalCode(narrow(editPsc));
            if (!editPrn->text().isEmpty())
                address->setPropertyRegistrationNumber(narrow(editPrn));
            if (!editHouseNumber->text().isEmpty())
                address->setBuildingNumber(narrow(editHouseNumber));
            built = std::move(address);
        } else if (!editOther->text().isEmpty()) {
            texts = {editOther};
            built = std::make_unique<EKasa::Other>(narrow(editOther));
        } else {
            dialogsLocator->showMessage(kNothingFilled);
            return nullptr;
        }
    } catch (const FmException& e) {
        // Covers the parsing as well as the constructors and setters: an FmException from any of
        // them is shown and ends as a refusal.
        dialogsLocator->showMessage(e.what());
        return nullptr;
    }
    // One refused text discards the whole location, which `built` frees on return.
    for (const QLineEdit* edit : texts) {
        if (!isSafeOperatorText(narrow(edit))) {
            dialogsLocator->showMessage(windowtexts::textNotAllowed);
            return nullptr;
        }
    }
    return built;
}

void TformLocation::btnSaveClick()
{
    if (!model)
        return;
    // The model gets a plain pointer; the location stays owned here and is freed when this method
    // returns.
    const std::unique_ptr<EKasa::Location> built = buildLocation();
    if (!built)
        return;
    if (!model->sendLocationBill(built.get())) {
        dialogsLocator->showMessage(windowtexts::billNotTaken);
        return;
    }
    // Reached only after the model took the bill, so a second click cannot send it again. After a
    // refusal the button stays enabled for another try.
    btnSave->setEnabled(false);
}

void TformLocation::showLocation(const EKasa::Location& shown)
{
    // Empties all groups, not just the one to be filled. Coordinates left over from before would
    // otherwise win over a shown address at the next save, as buildLocation looks at GPS first. A
    // location of none of the three types leaves everything empty.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        edit->clear();
    if (const auto* address = dynamic_cast<const EKasa::Address*>(&shown)) {
        editCity->setText(toQString(address->getMunicipality()));
        editStreet->setText(toQString(address->getStreetName()));
        editHouseNumber->setText(toQString(address->getBuildingNumber()));
        editPsc->setText(toQString(address->getPostalCode()));
        editPrn->setText(toQString(address->getPropertyRegistrationNumber()));
    } else if (const auto* gps = dynamic_cast<const EKasa::Gps*>(&shown)) {
        editPosX->setText(shortNumber(gps->getAxisX()));
        editPosY->setText(shortNumber(gps->getAxisY()));
    } else if (const auto* other = dynamic_cast<const EKasa::Other*>(&shown)) {
        editOther->setText(toQString(other->getText()));
    }
}

void TformLocation::locationLocationChanged(double latitude, double longitude)
{
    // The arguments come latitude first, the fields are longitude first, so the order is crossed
    // here. Address fields are kept, but from now on GPS takes precedence at saving.
    editPosX->setText(fixedNumber(longitude));
    editPosY->setText(fixedNumber(latitude));
}

bool TformLocation::filterCoordinateKey(QLineEdit* edit, QKeyEvent* event)
{
    // Arrow and function keys carry no text and go on to the edit. Pasting with the mouse does not
    // come through here, so buildLocation checks the coordinates again.
    const QString typed = event->text();
    if (typed.size() != 1)
        return false;  // not a character
    char16_t key = typed.at(0).unicode();
    // `key` is passed as a variable because the call may replace it; the comparison further down
    // detects that.
    const bool decimal = acceptDecimalKey(key);
    if (!decimal && !isEditingKey(key))
        return true;
    // Tested on the possibly replaced key, so a second separator is swallowed: with "48,1" in the
    // field another "," does nothing.
    const QChar separator = QChar::fromLatin1(platform::decimalSeparator());
    if (QChar(key) == separator && edit->text().contains(separator))
        return true;
    // The event still carries the typed character, so the replacement is inserted by hand and the
    // event reported as used up. Returning false would add the original character as well. insert
    // replaces a selection, just as typing does.
    if (key != typed.at(0).unicode()) {
        edit->insert(QString(QChar(key)));
        return true;
    }
    return false;
}

bool TformLocation::keyPreview(QWidget* target, QKeyEvent* event)
{
    // The base class goes first, and a key it has used up does not reach the coordinate filter.
    if (ModelWindow::keyPreview(target, event))
        return true;
    if (target == editPosX || target == editPosY)
        return filterCoordinateKey(static_cast<QLineEdit*>(target), event);
    return false;
}
