#include "ui/windows/ModelWindow.h"

ModelWindow::ModelWindow(QWidget* parent, const char* name) : QDialog(parent)
{
    setObjectName(QString::fromLatin1(name));
}
