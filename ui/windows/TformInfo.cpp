#include "ui/windows/TformInfo.h"

TformInfo::TformInfo(QWidget* parent) : ModelWindow(parent, "formInfo") {}
