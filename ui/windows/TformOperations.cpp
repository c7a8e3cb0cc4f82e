#include "ui/windows/TformOperations.h"

TformOperations::TformOperations(QWidget* parent) : ModelWindow(parent, "formOperations") {}

void TformOperations::showOperation(int kind)
{
    operation = kind;
    exec();
}
