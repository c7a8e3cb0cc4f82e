/*
 * Implements the small auxiliary dialogs: each passes its object name to its base, and the
 * location window also lays out a save button.
 */
#include "ui/windows/Windows.h"

#include <QPushButton>
#include <QVBoxLayout>

ModelWindow::ModelWindow(QWidget* parent, const char* name) : QDialog(parent)
{
    setObjectName(QString::fromLatin1(name));
}

void TformOperations::showOperation(int kind)
{
    // Stored before exec, which blocks until the dialog closes; the value remains afterwards.
    operation = kind;
    exec();
}

TformLocation::TformLocation(QWidget* parent) : ModelWindow(parent, "formLocation")
{
    btnSave = new QPushButton(QStringLiteral("Save"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(btnSave);
}

void TformLocation::showLocation(const EKasa::Location&) {}

TFormWebInfo::TFormWebInfo(QWidget* parent) : QDialog(parent) { setObjectName(QStringLiteral("FormWebInfo")); }
