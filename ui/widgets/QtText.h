#pragma once
// The Qt boundary: narrow text (Windows-1250) in and out of Qt's UTF-16 strings.

#include <QString>

#include <string>
#include <string_view>

QString toQString(std::string_view narrow);
std::string fromQString(const QString& text);
