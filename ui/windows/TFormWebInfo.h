#pragma once
// The maker's web-information page. This build fetches no network page: the view shows the
// page's https address as a link that the desktop's browser opens. Nothing in the program opens
// the window.

#include "ui/windows/ModelWindow.h"

class QLabel;
class QTextBrowser;
class QUrl;
class QWidget;

class TFormWebInfo : public ModelWindow {
public:
    explicit TFormWebInfo(QWidget* parent = nullptr);

    void FormShow();
    void btnCloseClick();
    void Button1Click() {}

    /// "https://", the web-information host (a build setting) and the page's path.
    static QString address();

    QTextBrowser* Browser;
    QWidget* PanelBottom;
    QPushButton* btnClose;
    QPushButton* Button1;
    QLabel* StaticText1;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void openLink(const QUrl& link);
};
