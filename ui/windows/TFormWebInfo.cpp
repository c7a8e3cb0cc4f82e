#include "ui/windows/TFormWebInfo.h"

TFormWebInfo::TFormWebInfo(QWidget* parent) : QDialog(parent) { setObjectName(QStringLiteral("FormWebInfo")); }
