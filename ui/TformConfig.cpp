/*
 * Hands the parent and the key "formConfig" to the ModelWindow base.
 */
#include "ui/TformConfig.h"

TformConfig::TformConfig(QWidget* parent) : ModelWindow(parent, "formConfig") {}
