#include "ui/widgets/Styles.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include <algorithm>
#include <cctype>

#include "ui/widgets/Dialogs.h"

namespace Styles {

namespace {

struct Look {
    const char* name;
    const char* window;   // window and panel background
    const char* text;     // text on it
    const char* button;   // button face
    const char* accent;   // selection and focus
};

// The named looks; colours in the spirit of their names.
constexpr Look kLooks[] = {
    {"Aqua Light Slate", "#e6ebef", "#1f2a33", "#cfd8df", "#3d86b8"},
    {"Cyan Dusk", "#24323a", "#e3f2f5", "#2f4450", "#19a3b8"},
    {"Glossy", "#2b2b2b", "#f0f0f0", "#3c3c3c", "#3a8fd9"},
    {"Lavender Classico", "#ece8f2", "#2d2640", "#d9d1e6", "#7b5fb0"},
    {"Metropolis UI Blue", "#1d3b5a", "#ffffff", "#27507a", "#4aa3f0"},
    {"Onyx Blue", "#1b1e24", "#d6e2f0", "#2a303a", "#3b7dd8"},
    {"Ruby Graphite", "#2e2e30", "#eeeeee", "#414144", "#c2185b"},
    {"Sky", "#eef6fc", "#1b3347", "#d3e7f6", "#2b8fdc"},
};

std::string active = kSystemStyle;
std::string activeKey = "Windows";

void setQtStyle(const char* key, const QString& sheet)
{
    QApplication::setStyle(QStyleFactory::create(QString::fromLatin1(key)));
    qApp->setStyleSheet(sheet);
    activeKey = key;
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

QString styleSheet(const Look& look)
{
    return QString::fromLatin1(
               "QWidget { background-color: %1; color: %2; }"
               "QPushButton, QToolButton, QComboBox { background-color: %3; border: 1px solid %4; padding: 3px; }"
               "QPushButton:hover, QToolButton:hover { border-color: %2; }"
               "QPushButton:disabled { color: gray; }"
               "QLineEdit, QTextEdit, QPlainTextEdit, QListView, QTreeView { background-color: %3; "
               "selection-background-color: %4; }"
               "QProgressBar::chunk { background-color: %4; }"
               "QMenu::item:selected { background-color: %4; }")
        .arg(QString::fromLatin1(look.window), QString::fromLatin1(look.text), QString::fromLatin1(look.button),
             QString::fromLatin1(look.accent));
}

}  // namespace

std::vector<std::string> names()
{
    std::vector<std::string> list{kSystemStyle};
    for (const Look& look : kLooks)
        list.push_back(look.name);
    return list;
}

bool trySetStyle(const std::string& name, Dialogs& dialogs)
{
    const std::string wanted = lower(name);
    if (wanted == lower(kSystemStyle)) {
        setQtStyle("Windows", QString());
        active = kSystemStyle;
        return true;
    }
    for (const Look& look : kLooks) {
        if (lower(look.name) == wanted) {
            setQtStyle("Fusion", styleSheet(look));
            active = look.name;
            return true;
        }
    }
    dialogs.showMessage("Style not found: " + name);
    return false;
}

std::string activeStyleName() { return active; }

std::string activeQtStyle() { return activeKey; }

}  // namespace Styles
