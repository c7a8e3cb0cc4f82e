#pragma once
// The eKasa location of a portable cash register typed in by hand: GPS coordinates, a physical
// address or an other text, handed to the model as a location bill.

#include <memory>

#include "ui/windows/LocationSensor.h"
#include "ui/windows/ModelWindow.h"

namespace EKasa {
class Location;
}

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;

class TformLocation : public ModelWindow {
public:
    explicit TformLocation(QWidget* parent = nullptr);
    ~TformLocation() override;

    /// Target of the model's location callback: empties the edits and fills the location's group.
    void showLocation(const EKasa::Location& location);

    void btnSaveClick();
    /// The location of the first filled group (GPS, address, other); null after a refusal, which
    /// has been shown.
    std::unique_ptr<EKasa::Location> buildLocation();
    /// A position of the sensor: longitude into X, latitude into Y.
    void locationLocationChanged(double latitude, double longitude);

    QWidget* panelMain;
    QGroupBox* gboxGps;
    QLineEdit* editPosX;
    QLineEdit* editPosY;
    QCheckBox* swUseGps;
    QLabel* Label1;
    QGroupBox* gboxAddress;
    QLineEdit* editCity;
    QLineEdit* editStreet;
    QLineEdit* editHouseNumber;
    QLineEdit* editPsc;
    QLineEdit* editPrn;
    QGroupBox* gboxOther;
    QLineEdit* editOther;
    QPushButton* btnSave;
    QPushButton* btnCancel;

    std::unique_ptr<LocationSensor> location;

protected:
    bool keyPreview(QWidget* target, QKeyEvent* event) override;

private:
    /// The coordinate key filter; true when the key is used up.
    bool filterCoordinateKey(QLineEdit* edit, QKeyEvent* event);
};
