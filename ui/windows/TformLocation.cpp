#include "ui/windows/TformLocation.h"

#include <QPushButton>
#include <QVBoxLayout>

TformLocation::TformLocation(QWidget* parent) : ModelWindow(parent, "formLocation")
{
    btnSave = new QPushButton(QStringLiteral("Save"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(btnSave);
}

void TformLocation::showLocation(const EKasa::Location&) {}
