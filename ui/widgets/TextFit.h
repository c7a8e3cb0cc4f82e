#pragma once
// Long values in narrow fields: the width a line edit gives its text, a minimum width that fits a
// longest value, and a field that shows its whole value in its tool tip and, when the value does
// not fit, in a smaller font.

#include <QObject>

class QAbstractButton;
class QLineEdit;
class QSize;
class QString;
class QWidget;

namespace TextFit {

/// The width a line edit gives its text at its own font.
int textWidth(const QLineEdit* edit);
/// The width a push button, switch, radio button or tool button gives its caption.
int textWidth(const QAbstractButton* button);
/// Makes the edit at least wide enough for `longest` at its font.
void fitWidth(QLineEdit* edit, const QString& longest);
/// Keeps `edit`'s tool tip its whole text, and its font as large as the parent's font or as small
/// as needed (down to 6 points or 8 pixels) for the text to fit, whenever the text or the size changes.
void shrinkToFit(QLineEdit* edit);
/// Gives the window the fixed size `size`, or a larger fixed size wherever its layout needs more
/// room for its controls (a larger desktop font, longer captions), whenever the layout changes.
void fixedSizeThatFits(QWidget* window, const QSize& size);

}  // namespace TextFit
