/*
 * Builds a text report in a read-only memo when the program shows the window and empties it when
 * the program hides it. showEvent leads to FormShow, which gathers the system line, the device's
 * data from the model and the paths from the global configuration, and passes each line through
 * add. Without a model the report ends early with a notice. The three buttons share one path:
 * startTool calls shellExecute, which turns the outcome of a start into a small result code, and
 * startTool turns that code into a message box or silence.
 */
#include "ui/windows/TformInfo.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <sys/utsname.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "adapter/QorvErrors.h"
#include "common/Utilities.h"
#include "config/AppConfig.h"
#include "model/TolmarModel.h"
#include "platform/CodePage.h"
#include "platform/Process.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/Handler.h"
#include "ui/widgets/QtText.h"

namespace {

// Returns a reference to one function-local static, so systemText reads the same object that
// setSystemTextForTests writes, for every instance of the window.
std::optional<std::string>& systemTextOverride()
{
    static std::optional<std::string> text;
    return text;
}

// The leading decimal number of `text` from `at`, and where it ends.
std::string numberAt(const std::string& text, std::size_t& at)
{
    // `at` stops on the first character that is not a digit, so the caller can look for a dot
    // there. Without a digit `at` stays put and the result is "0", which keeps the version text
    // complete. The number stays text, so a long one cannot overflow.
    std::string digits;
    while (at < text.size() && isDigit(text[at]))
        digits += text[at++];
    return digits.empty() ? "0" : digits;
}

std::string systemText()
{
    if (systemTextOverride())
        return *systemTextOverride();
    // A file that cannot be opened leaves the text empty, and describeSystem then falls back to
    // "Linux".
    std::ifstream file("/etc/os-release", std::ios::binary);
    std::stringstream release;
    release << file.rdbuf();
    // Zeroed first, so a failing uname leaves an empty release, shown as version 0.0, build 0.
    utsname names{};
    uname(&names);
    return TformInfo::describeSystem(release.str(), names.release);
}

// Display text: FormShow prints these lines as they stand and compares nothing with them. The pair
// check is the checkCombination callback, so an edit here does not alter what this window checks.
const char* const kCertifiedPairs[] = {
    "PPEKK: 1.14  - CHDUK7 2.0",
    "PPEKK: 1.15  - CHDUK7 2.0, CHDUK7 2.1",
    "PPEKK: 1.16  - CHDUK7 2.0, CHDUK7 2.1, CHDUK7 2.2",
    "PPEKK: 1.18  - CHDUK7 2.2",
    "PPEKK: 1.19  - CHDUK7 2.2",
    "PPEKK: 1.21  - CHDUK7 2.3, CHDUK7 1.3",
    "PPEKK: 1.22  - CHDUK7 2.3, CHDUK7 1.3",
    "PPEKK: 1.23  - CHDUKZM7 2.4",
};

}  // namespace

TformInfo::TformInfo(QWidget* parent) : ModelWindow(parent, "formInfo")
{
    setWindowTitle(QStringLiteral("Info LX6200"));
    resize(359, 325);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    memoInfo = new QPlainTextEdit(this);
    memoInfo->setObjectName(QStringLiteral("memoInfo"));
    memoInfo->setReadOnly(true);
    // One entry stays on one line however long its path is; the horizontal bar reaches the rest.
    memoInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memoInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(memoInfo);

    panelBottom = new QWidget(this);
    panelBottom->setObjectName(QStringLiteral("panelBottom"));
    panelBottom->setFixedHeight(41);
    auto* bottom = new QHBoxLayout(panelBottom);
    const auto makeButton = [&](const char* name, const char* caption) {
        auto* button = new QPushButton(QString::fromLatin1(caption), panelBottom);
        button->setObjectName(QString::fromLatin1(name));
        button->setFixedHeight(25);
        button->setMinimumWidth(std::max(75, button->sizeHint().width()));  // the whole caption
        noDefault(button);
        bottom->addWidget(button);
        return button;
    };
    buttonLoad = makeButton("buttonLoad", "Admin Tools");
    buttonHardware = makeButton("buttonHardware", "Hardware");
    buttonInfo = makeButton("buttonInfo", "Msinfo");
    bottom->addStretch();
    layout->addWidget(panelBottom);

    connect(buttonLoad, &QPushButton::clicked, this, handler([this] { buttonLoadClick(); }));
    connect(buttonHardware, &QPushButton::clicked, this, handler([this] { buttonHardwareClick(); }));
    connect(buttonInfo, &QPushButton::clicked, this, handler([this] { buttonInfoClick(); }));
    previewKeys();
}

std::string TformInfo::describeSystem(const std::string& osRelease, const std::string& kernelRelease)
{
    // Stays in force when no line starts with PRETTY_NAME=. The loop does not stop at a match, so
    // the last such line wins.
    std::string name = "Linux";
    std::istringstream lines(osRelease);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("PRETTY_NAME=", 0) != 0)
            continue;
        name = line.substr(12);
        // Strips one pair of equal quotes. The size test keeps a lone quote from counting as both
        // ends, where size() - 2 would wrap around.
        if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
            name = name.substr(1, name.size() - 2);
        name = platform::utf8ToCp1250(name);
    }
    // `at` walks through the release across the three numbers, and a dot is skipped only if it is
    // there. "6.1.12-3" gives major 6, minor 1 and patch 12, and the rest is ignored; "6.8" gives
    // patch 0.
    std::size_t at = 0;
    const std::string major = numberAt(kernelRelease, at);
    at += at < kernelRelease.size() && kernelRelease[at] == '.' ? 1 : 0;
    const std::string minor = numberAt(kernelRelease, at);
    at += at < kernelRelease.size() && kernelRelease[at] == '.' ? 1 : 0;
    const std::string patch = numberAt(kernelRelease, at);
    return name + " (Version " + major + "." + minor + ", Build " + patch + ", 64-bit Edition)";
}

// The text is used at the next FormShow; a memo already filled keeps its old line. An optional
// without a value makes systemText read the system again, while an empty string counts as set.
void TformInfo::setSystemTextForTests(std::optional<std::string> text) { systemTextOverride() = std::move(text); }

std::vector<std::string> TformInfo::lines() const
{
    std::vector<std::string> result;
    for (const QString& line : memoInfo->toPlainText().split(QLatin1Char('\n')))
        result.push_back(fromQString(line));
    // Splitting an empty text still yields one empty string, so an empty memo has to be turned
    // into an empty list here.
    if (memoInfo->document()->isEmpty())
        result.clear();
    return result;
}

void TformInfo::add(const std::string& line)
{
    // Each CR LF becomes one line break.
    std::string text;
    // Drops a CR only when an LF follows; a lone CR or LF is kept. "a\r\n" becomes "a\n", and as
    // appendPlainText starts a new paragraph itself, the remaining break shows as a blank line.
    text.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i)
        if (!(line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n'))
            text += line[i];
    memoInfo->appendPlainText(toQString(text));
}

void TformInfo::FormShow()
{
    // Everything below appends, so a repeated call without this would put a second report under
    // the first.
    memoInfo->clear();
    add(systemText() + "\r\n");
    add(ZR_MAKER_NAME);
    add("EKASA_QR  ver. 1.3.0\r\n");
    if (!model) {
        add("Aplikácia nie je inicializovaná");
        return;
    }
    const AppConfig& config = globalConfiguration();
    // Runs before the version lines are written, so any notice it gives comes before the rest of
    // the report.
    if (checkCombination)
        checkCombination();
    std::string chdu = model->getChduVersion();
    if (chdu.empty())
        chdu = "Nenájdené";
    // A Qorv::Error ends this block at the failing getter: lines already added stay, the error
    // text follows, and the report goes on with the next section.
    try {
        add("[ Certifikované a podporované kombinácie PPEKK a CHDU ]");
        for (const char* pair : kCertifiedPairs)
            add(pair);
        add("");
        add("[ Aktuálne verzie PPEKK, CHDU, DLL ]");
        add("CERTIF: " + model->getSoftwareName());
        add("PPEKK: " + model->getFirmwareLevel());
        add("CHDU: " + chdu);
        add("DLL: " + model->getLibraryVersion());
    } catch (const Qorv::Error& e) {
        add(std::string("Version read failed: ") + e.what());
    }
    add("");
    add("[ Nastavenia načítané z QORV PPEKK ]");
    // Has its own try, so a failure to read the certificate costs this one line and not the VAT
    // and path lines below.
    try {
        const std::string expiry = model->getCertificateExpiry();
        // The text is cut after two, four and eight characters: "31122030" is shown as 31-12-2030.
        // A shorter one adds no line, which also keeps substr within the text.
        if (expiry.size() >= 8)
            add("Platnosť certifikátu: " + expiry.substr(0, 2) + "-" + expiry.substr(2, 2) + "-" + expiry.substr(4, 4));
    } catch (const Qorv::Error&) {
        add("Platnosť certifikátu sa nepodarilo vyčítať");
    }
    // Each rate brings a trailing comma and the last one is overwritten by a blank: rates 20 and
    // 10 give "DPH: 20,10 ". With no rates the blank after the colon is overwritten by itself, so
    // back() always has a character to work on.
    std::string vat = "DPH: ";
    for (uint16_t rate : model->getVatRates())
        vat += decimalText(rate) + ",";
    vat.back() = ' ';
    add(vat);
    add("");
    add("[ Premenné aplikácie ZR7700S ]");
    add("Komunikácia Aplikácia <----> ZR7700S");
    add(inputModeText());
    add("Komunikácia   ZR7700S <-----> LX6200");
    add("");
    add("");
    add("[ Umiestnenie súborov ]");
    add("Adresár aplikácie: " + applicationFolder());
    add("Vstupný súbor: " + config.paths.inputPath);
    add("Info adresár: " + config.paths.infoPath);
    add("Ladiaci súbor: " + config.paths.debugPath);
    add("Chybový súbor: " + config.paths.errPath);
}

void TformInfo::FormClose() { memoInfo->clear(); }

std::string TformInfo::inputModeText() const
{
    if (!model)
        return {};
    const AppConfig& config = globalConfiguration();
    // Another listener type yields an empty text, which FormShow adds as a blank line.
    switch (config.listenerType) {
    case 1:
        return "TCP Server: " + config.tcpListener.getAddress() + " : " + decimalText(config.tcpListener.getPort());
    case 0:
        return std::string("Súbor <-----> ") + (config.useMsg ? "WindowsMessages" : "Timer");
    default:
        return {};
    }
}

std::string TformInfo::applicationFolder() { return getAppFolder(); }

int TformInfo::shellExecute(const std::string& program, const std::string& parameters)
{
    std::vector<std::string> argv = {program};
    std::size_t at = 0;
    while (at < parameters.size()) {
        // find gives npos after the last blank, and min turns that into the end of the text. A
        // leading or doubled blank gives end == at and adds no argument: " /category X" becomes
        // "/category" and "X". Quotes have no meaning here, so an argument cannot contain a blank.
        const std::size_t end = std::min(parameters.find(' ', at), parameters.size());
        if (end > at)
            argv.push_back(parameters.substr(at, end - at));
        at = end + 1;
    }
    // startTool tells 2 and 5 apart by value, so these codes and its tests must change together.
    switch (platform::startProcessError(argv)) {
    case 0:
        return 42;
    case ENOENT:
        return 2;
    case EACCES:
    case EPERM:
        return 5;
    default:
        return 0;
    }
}

void TformInfo::startTool(const char* program, const char* parameters, const char* notFound)
{
    const int result = shellExecute(program, parameters);
    // A null notFound, as two of the buttons pass, means a missing program is not reported.
    // Results 42 and 0 show nothing either.
    const char* text = result == 5 ? "Nemáte oprávnenie na použitie daného programu" : result == 2 ? notFound : nullptr;
    if (text)
        dialogsLocator->messageBox(text, "Error", BoxFlags::Ok | BoxFlags::IconError);
}

void TformInfo::buttonHardwareClick() { startTool("control.exe", "/name Microsoft.DeviceManager", nullptr); }

void TformInfo::buttonInfoClick()
{
    startTool("msinfo32.exe", " /category ComponentsSerialPorts", "Program msinfo32.exe nieje nainštalovaný");
}

void TformInfo::buttonLoadClick() { startTool("control.exe", "admintools", nullptr); }

void TformInfo::showEvent(QShowEvent* event)
{
    ModelWindow::showEvent(event);
    // A spontaneous event comes from the window system, such as restoring a minimized window; the
    // report is then still there and need not be read from the device again.
    if (!event->spontaneous())
        runHandler([this] { FormShow(); });
}

void TformInfo::hideEvent(QHideEvent* event)
{
    ModelWindow::hideEvent(event);
    // Minimizing keeps the text for the same reason; a hide by the program empties the memo.
    if (!event->spontaneous())
        FormClose();
}

bool TformInfo::keyPreview(QWidget*, QKeyEvent* event)
{
    if (event->key() != Qt::Key_Escape)
        return false;
    // reject hides the dialog, so hideEvent follows and clears the memo. Keys other than Escape
    // are left to the control that has the focus.
    reject();
    return true;
}
