#include "ui/windows/TFormPrehlad.h"

TFormPrehlad::TFormPrehlad(QWidget* parent) : ModelWindow(parent, "FormPrehlad") {}
