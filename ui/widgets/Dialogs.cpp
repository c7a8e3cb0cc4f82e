/*
 * Asks the user through modal Qt boxes and file dialogs, or answers by itself when nobody can. A
 * box request first checks answersByDefault; if that holds, the text goes to standard error,
 * otherwise run shows the box and lists it in open_ while its nested loop is running. endBoxes
 * sets ended_ and closes the listed boxes, whereupon run returns nothing and messageBox falls back
 * to defaultAnswer. File dialogs look only at the platform.
 */
#include "ui/widgets/Dialogs.h"

#include <QApplication>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include "ui/widgets/QtText.h"

namespace {

QtDialogs qtDialogs;

QMessageBox::Icon iconOf(unsigned flags)
{
    // The icon field is compared as a whole number, not bit by bit: IconWarning, 0x30, contains
    // the bits of IconError and IconQuestion. BoxFlags::Question, 0x1033, masks to 0x30 and gives
    // Warning.
    switch (flags & BoxFlags::IconMask) {
    case BoxFlags::IconError:
        return QMessageBox::Critical;
    case BoxFlags::IconQuestion:
        return QMessageBox::Question;
    case BoxFlags::IconWarning:
        return QMessageBox::Warning;
    case BoxFlags::IconInformation:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

}  // namespace

// "Text files|*.txt;*.log|All|*.*" -> "Text files (*.txt *.log);;All (*)": "*.*" is every file, as
// on Windows, also names without a dot.
QString qtFileFilter(const std::string& filter)
{
    const QStringList parts = toQString(filter).split(u'|');
    QStringList entries;
    // Takes the parts in pairs, so a last description without patterns is dropped: "A|*.a|B"
    // splits into three parts and only the pair at i = 0 is used. An empty filter gives an empty
    // result.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(u';');
        for (QString& pattern : patterns)
            if (pattern == QStringLiteral("*.*"))
                pattern = QStringLiteral("*");
        entries << parts[i] + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return entries.join(QStringLiteral(";;"));
}

bool offscreenPlatform() { return QGuiApplication::platformName() == QStringLiteral("offscreen"); }

namespace {

// On the offscreen platform nobody can answer a box: it goes to standard error instead.
bool headless() { return offscreenPlatform(); }

void toStandardError(const std::string& caption, const std::string& text)
{
    const QByteArray line = (toQString(caption) + QStringLiteral(": ") + toQString(text) + u'\n').toUtf8();
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    std::fflush(stderr);
}

}  // namespace

int QtDialogs::defaultAnswer(unsigned flags)
{
    // A box with Yes and No defaults to No whatever DefaultSecond says; the flag matters only for
    // OkCancel. 0x0101 gives Cancel (2), 0x0001 gives Ok (1), and 0x1033 masks to 3 and gives No
    // (7).
    switch (flags & BoxFlags::ButtonMask) {
    case BoxFlags::YesNoCancel:
    case BoxFlags::YesNo:
        return BoxAnswer::No;
    case BoxFlags::OkCancel:
        return (flags & BoxFlags::DefaultSecond) ? BoxAnswer::Cancel : BoxAnswer::Ok;
    default:
        return BoxAnswer::Ok;
    }
}

// Constant-initialized with the address of a static object, so the locator is set before any
// dynamic initializer runs.
constinit Locator<Dialogs> dialogsLocator(&qtDialogs);

std::optional<int> QtDialogs::run(QMessageBox& box)
{
    open_.push_back(&box);
    const int answer = box.exec();
    // exec runs a nested loop in which further boxes can open, so the entry is found by address
    // instead of by position.
    open_.erase(std::find(open_.begin(), open_.end(), &box));
    // Read after exec, because endBoxes may have run meanwhile; a result that comes back then is
    // not taken as the user's answer.
    if (ended_)
        return std::nullopt;
    return answer;
}

void QtDialogs::endBoxes()
{
    // Set before the boxes are closed, so that run finds it when exec returns and later requests
    // open no box.
    ended_ = true;
    // done only makes exec return; run erases its entry after the stack has unwound to it, so
    // open_ keeps its size during this loop.
    for (QMessageBox* box : open_)
        box->done(QMessageBox::NoButton);
}

int QtDialogs::messageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    if (answersByDefault()) {
        toStandardError(caption, text);
        return defaultAnswer(flags);
    }
    QMessageBox box(iconOf(flags), toQString(caption), toQString(text), QMessageBox::NoButton, QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    switch (flags & BoxFlags::ButtonMask) {
    case BoxFlags::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case BoxFlags::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    case BoxFlags::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    // The second button is Cancel beside Ok, and No beside Yes.
    if (flags & BoxFlags::DefaultSecond)
        box.setDefaultButton((flags & BoxFlags::ButtonMask) == BoxFlags::OkCancel ? QMessageBox::Cancel : QMessageBox::No);
    if (flags & BoxFlags::SystemModal)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    const std::optional<int> answer = run(box);
    if (!answer)
        return defaultAnswer(flags);
    switch (*answer) {
    case QMessageBox::Ok:
        return BoxAnswer::Ok;
    case QMessageBox::Yes:
        return BoxAnswer::Yes;
    case QMessageBox::No:
        return BoxAnswer::No;
    // Reached by Cancel and by a result that is none of the buttons above. A YesNo box has no
    // Cancel to report, so it becomes No.
    default:
        return (flags & BoxFlags::ButtonMask) == BoxFlags::YesNo ? BoxAnswer::No : BoxAnswer::Cancel;
    }
}

// boxesWait_ lifts only the offscreen rule; once ended_ is set, the default answer holds in either
// case.
bool QtDialogs::answersByDefault() const { return (headless() && !boxesWait_) || ended_; }

void QtDialogs::showMessage(const std::string& text)
{
    if (answersByDefault()) {
        toStandardError(fromQString(QApplication::applicationName()), text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), toQString(text), QMessageBox::Ok,
                    QApplication::activeWindow());
    run(box);
}

std::optional<std::string> QtDialogs::openFileName(const std::string& title, const std::string& filter,
                                                   const std::string& folder)
{
    if (headless())
        return std::nullopt;
    const QString chosen =
        QFileDialog::getOpenFileName(QApplication::activeWindow(), toQString(title), toQString(folder), qtFileFilter(filter));
    // Qt returns an empty string for a cancelled dialog; it becomes nothing here, so a returned
    // path has text in it.
    if (chosen.isEmpty())
        return std::nullopt;
    return fromQString(chosen);
}

std::optional<std::string> QtDialogs::folderName(const std::string& title, const std::string& folder)
{
    if (headless())
        return std::nullopt;
    const QString chosen =
        QFileDialog::getExistingDirectory(QApplication::activeWindow(), toQString(title), toQString(folder));
    if (chosen.isEmpty())
        return std::nullopt;
    return fromQString(chosen);
}
