#include "ui/widgets/Styles.h"

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QVariant>
#include <QWidget>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>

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

// A disabled switch's or radio button's box drawn faded: unticked, the named looks and the system
// style draw it as a live one.
class FadedDisabledIndicators : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        const bool indicator = element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton;
        if (!indicator || (option->state & State_Enabled)) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        painter->save();
        painter->setOpacity(painter->opacity() * 0.4);
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        painter->restore();
    }
};

void setQtStyle(const char* key, const QString& sheet)
{
    QApplication::setStyle(new FadedDisabledIndicators(QStyleFactory::create(QString::fromLatin1(key))));
    qApp->setStyleSheet(sheet);
    activeKey = key;
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

/// `a` blended towards `b` by `part` (0 to 1).
QString mix(const char* a, const char* b, double part)
{
    const QColor from(QString::fromLatin1(a));
    const QColor to(QString::fromLatin1(b));
    const auto channel = [part](int x, int y) { return static_cast<int>(x + (y - x) * part + 0.5); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue()))
        .name();
}

QString styleSheet(const Look& look)
{
    // Disabled controls of every kind: text faded towards the window, faces and fields flattened
    // into it.
    const QString fadedText = mix(look.text, look.window, 0.55);
    const QString fadedFace = mix(look.button, look.window, 0.6);
    return QString::fromLatin1(
               "QWidget { background-color: %1; color: %2; }"
               "QPushButton, QToolButton, QComboBox { background-color: %3; border: 1px solid %4; padding: 3px; }"
               "QPushButton:hover, QToolButton:hover { border-color: %2; }"
               "QLineEdit, QTextEdit, QPlainTextEdit, QListView, QTreeView { background-color: %3; "
               "selection-background-color: %4; }"
               "QProgressBar::chunk { background-color: %4; }"
               "QMenu::item:selected { background-color: %4; }"
               "QWidget:disabled { color: %5; }"
               "QPushButton:disabled, QToolButton:disabled, QComboBox:disabled { color: %5; background-color: %6; "
               "border-color: %5; }"
               "QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled, QListView:disabled, "
               "QTreeView:disabled { color: %5; background-color: %6; }"
               "QCheckBox:disabled, QRadioButton:disabled, QLabel:disabled, QGroupBox:disabled { color: %5; }"
               "QMenu::item:disabled { color: %5; }"
               "*[readout=\"true\"]:disabled { color: %2; }"
               "QLineEdit[readout=\"true\"]:disabled { color: %2; background-color: %3; }")
        .arg(QString::fromLatin1(look.window), QString::fromLatin1(look.text), QString::fromLatin1(look.button),
             QString::fromLatin1(look.accent), fadedText, fadedFace);
}

// Keeps the disabled colours of a control's palette equal to its normal ones, also after a change
// of style or palette (the style sheets have a rule of their own for it).
class NormalColours : public QObject {
public:
    explicit NormalColours(QWidget* control) : QObject(control) { control->installEventFilter(this); }

    static void apply(QWidget* control)
    {
        const QPalette current = control->palette();
        bool changed = false;
        // Only the disabled colours are the control's own: the others still follow the window,
        // the application's palette and the style sheet.
        QPalette own;
        own.setResolveMask(0);
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto r = static_cast<QPalette::ColorRole>(role);
            changed = changed || current.brush(QPalette::Disabled, r) != current.brush(QPalette::Active, r);
            own.setBrush(QPalette::Disabled, r, current.brush(QPalette::Active, r));
        }
        if (changed)
            control->setPalette(own);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
            apply(static_cast<QWidget*>(watched));
        return false;
    }
};

}  // namespace

void keepNormalColours(QWidget* control)
{
    control->setProperty("readout", true);
    new NormalColours(control);
    NormalColours::apply(control);
}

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
