/*
 * Shows a single link to the web info page and opens it in the desktop's browser. Each showing by
 * the program writes the link anew from address(); a click on it comes back through anchorClicked
 * to openLink, which compares it with address() again before handing it to the desktop.
 */
#include "ui/windows/TFormWebInfo.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/Process.h"
#include "ui/widgets/Handler.h"
#include "ui/widgets/QtText.h"

TFormWebInfo::TFormWebInfo(QWidget* parent) : ModelWindow(parent, "FormWebInfo")
{
    setWindowTitle(QStringLiteral("Tolmar Web Info"));
    auto* layout = new QVBoxLayout(this);
    Browser = new QTextBrowser(this);
    Browser->setObjectName(QStringLiteral("Browser"));
    // Links open outside, in the desktop's browser; the view follows none itself.
    Browser->setOpenLinks(false);
    // With both settings off a click still raises anchorClicked, the one way to openLink.
    Browser->setOpenExternalLinks(false);
    layout->addWidget(Browser);

    PanelBottom = new QWidget(this);
    PanelBottom->setObjectName(QStringLiteral("PanelBottom"));
    auto* bottom = new QHBoxLayout(PanelBottom);
    Button1 = new QPushButton(QStringLiteral("DOC"), PanelBottom);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setFixedWidth(75);
    btnClose = new QPushButton(QStringLiteral("Close"), PanelBottom);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setFixedWidth(161);
    StaticText1 = new QLabel(toQString(ZR_MAKER_NAME), PanelBottom);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bottom->addWidget(Button1);
    bottom->addStretch();
    bottom->addWidget(btnClose);
    bottom->addStretch();
    bottom->addWidget(StaticText1);
    layout->addWidget(PanelBottom);
    noDefault(Button1);
    noDefault(btnClose);

    connect(btnClose, &QPushButton::clicked, this, handler([this] { btnCloseClick(); }));
    connect(Button1, &QPushButton::clicked, this, handler([this] { Button1Click(); }));
    connect(Browser, &QTextBrowser::anchorClicked, this, handler([this](const QUrl& link) { openLink(link); }));
    previewKeys();
}

QString TFormWebInfo::address()
{
    return QStringLiteral("https://") + QString::fromLatin1(ZR_WEBINFO_HOST) + QStringLiteral("//lx5200b//webinfo.html");
}

void TFormWebInfo::FormShow()
{
    // Escaped because the address is put into HTML twice, as the link's target and as its visible
    // text; the single arg call fills both places.
    const QString link = address().toHtmlEscaped();
    Browser->setHtml(QStringLiteral("<p><a href=\"%1\">%1</a></p>").arg(link));
}

void TFormWebInfo::btnCloseClick() { reject(); }

// The comparison is exact and uses the text QUrl gives back. An address that QUrl writes
// differently, such as one with capital letters in its host, would not match and the click would
// do nothing.
void TFormWebInfo::openLink(const QUrl& link)
{
    // Only the page's own address, over https.
    if (link.toString() == address())
        platform::openWithDesktop(fromQString(link.toString()));
}

void TFormWebInfo::showEvent(QShowEvent* event)
{
    ModelWindow::showEvent(event);
    // Only a show made by the program fills the view; one from the window system, such as a
    // restore, leaves it as it is.
    if (!event->spontaneous())
        runHandler([this] { FormShow(); });
}
