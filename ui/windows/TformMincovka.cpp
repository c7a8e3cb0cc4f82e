#include "ui/windows/TformMincovka.h"

TformMincovka::TformMincovka(QWidget* parent) : ModelWindow(parent, "formMincovka") {}
