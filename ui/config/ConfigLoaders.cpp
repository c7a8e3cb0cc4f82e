// The configuration window's showing, closing and destroying, and the loaders that fill its cards
// from the configuration, the adapter settings and the device.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>

#include "adapter/QorvConfig.h"
#include "adapter/QorvErrors.h"
#include "adapter/Wrapper.h"
#include "common/Lang.h"
#include "common/Utilities.h"
#include "ekasa/Auth.h"
#include "ekasa/IdentityData.h"
#include "ekasa/Pkcs12Certificate.h"
#include "model/TolmarModel.h"
#include "platform/SerialPorts.h"
#include "ui/config/ConfigRules.h"
#include "ui/config/TformConfig.h"
#include "ui/widgets/ErrorUi.h"
#include "ui/widgets/MainThread.h"
#include "ui/widgets/QtText.h"

namespace {

QString decimal(long long value) { return QString::number(value); }

/// Shows an error of a worker; nothing more can be done when even that fails.
void showWorkerError(std::exception_ptr error) noexcept
{
    // The function is noexcept and is called from a worker's catch block, so an exception leaving
    // it would end the program through std::terminate.
    try {
        ErrorUi::showError(error);
    } catch (...) {
    }
}

/// A control change of a worker that may outlive the main loop.
void onMainThreadIfRunning(const std::function<void()>& step) noexcept
{
    // A step that cannot be handed over is dropped silently, so use this for changes that no
    // longer matter once the window is going away.
    try {
        onMainThread(step);
    } catch (...) {
    }
}

/// The peer list's column widths: 60 and 170 at the default font, wider where its font needs more
/// for a ticked "Áno", an IPv4 address or a heading; the address column fills the list.
void fitPeerColumns(QTreeWidget* list)
{
    // A hidden list beside it, with its font and style, measures a row of the longest values.
    QTreeWidget probe(list->parentWidget());
    probe.setFont(list->font());
    probe.setRootIsDecorated(false);
    // A tree widget takes ownership of its header item, so the probe gets a clone and the list
    // keeps its own heading.
    probe.setHeaderItem(list->headerItem()->clone());
    for (const QString& allowed : {QString::fromUtf16(u"Áno"), QStringLiteral("Nie")}) {
        // The rows belong to the probe and go with it when the function returns. The check state
        // is set because the box takes up width beside the text.
        auto* row = new QTreeWidgetItem(&probe, {allowed, QStringLiteral("255.255.255.255")});
        row->setCheckState(0, Qt::Checked);
    }
    // A widget that was never shown has not been polished yet; without this the hints could be
    // taken before the style has been applied to the probe.
    probe.ensurePolished();
    const auto needed = [&probe](int column, int parts) {
        // QTreeView declares sizeHintForColumn protected, while its base class has it public. The
        // call is virtual, so the tree's own version still runs.
        const auto* view = static_cast<const QAbstractItemView*>(&probe);
        return std::max({parts, view->sizeHintForColumn(column), probe.header()->sectionSizeHint(column)});
    };
    const int first = needed(0, 60);
    list->setColumnWidth(0, first);
    // The address column takes what is left beside the first one, less 5 pixels. With a first
    // column of 60, a list 300 wide gives 300 - 60 - 5 = 235; one 200 wide would give 135, so the
    // minimum of 170 wins.
    list->setColumnWidth(1, std::max(list->width() - first - 5, needed(1, 170)));
}

/// Fits the peer list's columns again when its font or style changes: a larger desktop font can
/// reach the window after it was shown.
class PeerColumns : public QObject {
public:
    // The list becomes the parent and deletes this object with itself, so nobody has to keep a
    // pointer to it.
    explicit PeerColumns(QTreeWidget* list) : QObject(list)
    {
        // FormShow looks for this name to tell whether the list already has its filter; change it
        // in both places.
        setObjectName(QStringLiteral("peerColumns"));
        list->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            fitPeerColumns(static_cast<QTreeWidget*>(watched));
        // False lets the event go on to the list, which has to react to its new font or style as
        // well.
        return false;
    }
};

}  // namespace

// ----- showing, closing, destroying -----

void TformConfig::FormShow()
{
    // The window can be shown many times; the check keeps it to a single filter per list, where
    // each showing would otherwise add another one.
    if (!listViewTcpServer->findChild<QObject*>(QStringLiteral("peerColumns"), Qt::FindDirectChildrenOnly))
        new PeerColumns(listViewTcpServer);
    fitPeerColumns(listViewTcpServer);

    if (model) {
        // Takes the users afresh at each showing with a model, which discards changes left in the
        // copies from before. The configuration must hold at least as many users as there are
        // copies.
        const AppConfig& config = globalConfiguration();
        for (std::size_t k = 0; k < userCopies.size(); ++k)
            userCopies[k] = config.users[k];
    }
    // The log-in starts afresh: the second, then the first user (none while the lists are empty).
    for (int index : {1, 0})
        if (index < comboLoginName->count())
            comboLoginName->setCurrentIndex(index);
    if (comboUserName->count() > 0)
        comboUserName->setCurrentIndex(0);
    editUserPass->clear();
    cpanelConfig->setCurrentWidget(cardFiles);
    btnListener->setChecked(true);
    comboLoginName->setFocus();

    // The cards below are filled once per window; later showings keep what the controls hold.
    if (loaded)
        return;
    animate(toQString(Lang::translate("loadingConfig", "Loading configuration")));
    // Keeps the user out of half-filled cards. The worker enables the panel again as its last
    // step.
    panelConfig->setEnabled(false);
    loadUsers();
    loadFilesCard();
    loadConnectionCard();
    loadMailFields();
    loadExpertCard();
    deviceWorker.start([this] {
        try {
            // Each read may wait a link time-out: a close asked meanwhile skips the ones left.
            const bool online = model && !model->closeRequested() && model->isPrinterOnline();
            // Asked anew before each card, so a close requested during one device read turns the
            // next ones into plain loads from the configuration. The model is not null when it is
            // used here, since online is true just with a model.
            const auto read = [&] { return online && !model->closeRequested(); };
            loadDphCard(read());
            loadELx5200(read());
            loadIdCard(read());
        } catch (...) {
            showWorkerError(std::current_exception());
        }
        // Placed after the catch, so the animation also ends when a card failed to load.
        stopAnimation();
        onMainThreadIfRunning([this] { panelConfig->setEnabled(true); });
    });
    // Set as soon as the worker has been started, not when it has finished, so showing the window
    // again meanwhile starts no second load.
    loaded = true;
}

void TformConfig::FormClose()
{
    // A running save is finished before the window is reset. The load worker is not waited for
    // here; waitForWorkers does that when the window is destroyed.
    saveWorker.wait();
    labelWrongPass->setVisible(false);
    showLoginPanel(true);
    const std::string& configured = globalConfiguration().lang;
    // Drops a language that was tried out but not saved. The comparison comes after the wait, so
    // it sees the configuration as the save left it.
    if (Lang::currentLanguage() != configured)
        Lang::setLanguage(configured);
}

void TformConfig::FormDestroy() { waitForWorkers(); }

// The load worker's function holds a pointer to this window, so the window must not go away before
// it has ended.
void TformConfig::waitForWorkers()
{
    saveWorker.wait();
    deviceWorker.wait();
}

// ----- loaders on the main thread -----

void TformConfig::loadUsers()
{
    onMainThread([this] {
        const AppConfig& config = globalConfiguration();
        for (std::size_t k = 0; k < userCopies.size(); ++k)
            userCopies[k] = config.users[k];
        comboUserName->clear();
        for (const AppConfig::User& user : config.users)
            comboUserName->addItem(toQString(user.name));
        comboUserName->setCurrentIndex(-1);
        // Clearing the list loses the selection, so its index is noted first and set again after
        // the refill. An index past the new end becomes no selection: index 2 with two users left
        // gives -1.
        const int selected = comboLoginName->currentIndex();
        comboLoginName->clear();
        for (const AppConfig::User& user : config.users)
            comboLoginName->addItem(toQString(user.name));
        comboLoginName->setCurrentIndex(selected < comboLoginName->count() ? selected : -1);
    });
}

void TformConfig::loadFilesCard()
{
    const AppConfig& config = globalConfiguration();
    ConfigBindings::load(bindings, ConfigBindings::Loader::files, config);
    listViewTcpServer->clear();
    // The address comes from a callable and not from the configuration; when none is set the field
    // stays empty.
    editTcpServerAddress->setText(toQString(localAddress ? localAddress() : std::string()));
    // Rebuilds the list from the stored peers after the clear above, so loading twice gives no
    // double rows. The permission is shown twice in the first column, as a word and as a tick, and
    // both must be kept in step.
    for (const auto& [address, allowed] : config.tcpListener.getPeers()) {
        auto* row = new QTreeWidgetItem;
        row->setText(0, allowed ? QString::fromUtf16(u"Áno") : QStringLiteral("Nie"));
        row->setText(1, toQString(address));
        row->setCheckState(0, allowed ? Qt::Checked : Qt::Unchecked);
        listViewTcpServer->addTopLevelItem(row);
    }
}

void TformConfig::loadConnectionCard()
{
    const Qorv::Config& settings = Qorv::Config::instance();
    comboBaud->setCurrentIndex(0);  // the one baud rate the list holds
    // Has to come before the search below, which finds the configured port among the entries this
    // call fills in. When the port is not there, the selection this call left stands.
    comboComPortEnter();
    const QString port = toQString(settings.port);
    for (int k = 0; k < comboComPort->count(); ++k)
        if (comboComPort->itemText(k) == port) {
            comboComPort->setCurrentIndex(k);
            break;
        }
    // The first entry of the list is the fallback for a printer type code that the table does not
    // know.
    QString printer = comboPrinterType->itemText(0);
    for (const auto& [text, code] : ConfigRules::printerTypes())
        if (code == settings.printerType) {
            printer = toQString(text);
            break;
        }
    comboPrinterType->setCurrentIndex(comboPrinterType->findText(printer));
    chbLocalHost->setChecked(settings.localhost);
    editTcpIp->setText(toQString(settings.host));
    editTcpConTime->setText(decimal(settings.connTimeout));
    editTcpReadTime->setText(decimal(settings.readTimeout));
    editStartUpDelay->setText(decimal(settings.startupDelay));
    swIsGraphicHeader->setChecked(settings.graphicHeader != 0);
}

// Asks for the serial ports again at each call, so a port plugged in later appears. The selection
// is kept by position, not by name, and falls to none when the list has become shorter than that.
void TformConfig::comboComPortEnter()
{
    const int selected = comboComPort->currentIndex();
    comboComPort->clear();
    for (const std::string& port : platform::serialPorts(serialClassFolder))
        comboComPort->addItem(toQString(port));
    comboComPort->setCurrentIndex(selected < comboComPort->count() ? selected : -1);
}

void TformConfig::loadMailFields()
{
    ConfigBindings::load(bindings, ConfigBindings::Loader::mail, globalConfiguration());
}

void TformConfig::loadExpertCard()
{
    const AppConfig& config = globalConfiguration();
    ConfigBindings::load(bindings, ConfigBindings::Loader::expert, config);
    // The stored priority is the button's id in the group. An id without a button gives null, and
    // then the choice on the card is left alone.
    if (QAbstractButton* priority = rgroupPriority->button(config.appPriority))
        priority->setChecked(true);
    comboLang->clear();
    // Index 0 stands in when the configured language is not among the available ones; with no
    // languages at all the selection is set to -1.
    int chosen = 0;
    const std::vector<std::string> codes = Lang::availableLanguages();
    for (std::size_t k = 0; k < codes.size(); ++k) {
        comboLang->addItem(toQString(codes[k]));
        if (codes[k] == config.lang)
            chosen = static_cast<int>(k);
    }
    comboLang->setCurrentIndex(codes.empty() ? -1 : chosen);
}

// ----- loaders of the load worker -----

void TformConfig::loadDphCard(bool readDevice)
{
    // Runs on the load worker: the device is read here, and the controls are then filled in a
    // single main-thread step that works on copies of the rates and the source text.
    std::array<uint16_t, 5> rates{};
    QString source = textFromIni;
    bool fromDevice = false;
    if (readDevice && model) {
        try {
            rates = model->getVatRates();
            source = textFromChdu;
            // Set last, after the read has succeeded. If getVatRates throws, the flag is still
            // false and the source still names the configuration, so rates and label agree.
            fromDevice = true;
        } catch (...) {
            // the configured rates instead, without a message
        }
    }
    if (!fromDevice)
        rates = globalConfiguration().getDphRates();
    onMainThread([this, rates, source] {
        for (std::size_t k = 0; k < rates.size(); ++k)
            editDph[k]->setText(decimal(rates[k]));
        labelVatState->setText(source);
    });
}

void TformConfig::loadIdCard(bool readDevice)
{
    // Starts from the adapter settings and replaces the value when the device answers. Just
    // Qorv::Error is absorbed, unlike in the other two device cards; another exception leaves this
    // function and is shown by the worker in FormShow.
    bool payer = Qorv::Config::instance().payer;
    bool fromIni = true;
    if (readDevice && model) {
        try {
            payer = model->isVatPayer();
            fromIni = false;
        } catch (const Qorv::Error&) {
            fromIni = true;
        }
    }
    onMainThread([this, payer, fromIni] {
        const AppConfig& config = globalConfiguration();
        labelPayerLoad->setVisible(fromIni);
        swPayer->setChecked(payer);
        // Showing the stored exception mode sends nothing to the device.
        ConfigBindings::load(bindings, ConfigBindings::Loader::id, config);
        const std::string header = config.getIdentHeader();
        // With no stored header the memo keeps its present text instead of being emptied.
        if (!header.empty())
            setMemoText(memoHead, header);
    });
}

void TformConfig::loadELx5200(bool readDevice)
{
    // The stored settings are shown in a step of their own before the payment names are read, so
    // they need not wait for a slow device.
    const QString barcode = toQString(ConfigRules::barcodeText(Qorv::Config::instance().barcodeParams));
    onMainThread([this, barcode] {
        ConfigBindings::load(bindings, ConfigBindings::Loader::lx5200, globalConfiguration());
        editBcParams->setText(barcode);
    });
    std::array<std::string, 9> names;
    QString source = textFromIni;
    bool fromDevice = false;
    if (readDevice && model) {
        try {
            names = model->getPaymentNames();
            source = textFromChdu;
            fromDevice = true;
        } catch (...) {
            // the configured names instead; the model logged the error
        }
    }
    if (!fromDevice)
        names = globalConfiguration().tenders;
    // Needs at least nine name fields in editPlat, one for each entry of the array.
    onMainThread([this, names, source] {
        for (std::size_t k = 0; k < names.size(); ++k)
            editPlat[k]->setText(toQString(names[k]));
        labelTenderState->setText(source);
        // The rounding switch has no row in the bindings table; each load of this card puts it to
        // off.
        swRound->setChecked(false);
    });
}

// ----- eKasa data display -----

void TformConfig::loadAuth(EKasa::Auth* auth)
{
    if (!model)
        return;
    onMainThread([this] {
        memoAuth->clear();
        memoHead->clear();
    });
    // Holds the object when the caller passed none, and frees it on return. The steps below
    // capture the raw pointer, so they must have run before this function ends. A pointer passed
    // in stays the caller's.
    std::unique_ptr<EKasa::Auth> owned;
    if (!auth) {
        owned = tolmar::pn8100::bll::clearPointer();
        auth = owned.get();
    }
    if (!auth) {
        onMainThread([this] {
            const QString line = toQString(Lang::translate("authFailedToLoad", "Auth failed to load"));
            addLine(memoAuth, line);
            addLine(memoHead, line);
        });
        return;
    }
    try {
        std::string message;
        if (auth->verify(message)) {
            onMainThread([this, auth] {
                showAuthData(*auth);
                showIdentityHeader(*auth);
            });
        } else {
            onMainThread([this, message] { addLine(memoAuth, toQString(message)); });
        }
    } catch (const OpenSSL::X509PasswordException& e) {
        // The answer is copied out of the exception, so the main-thread step does not refer to an
        // object that ends with this handler.
        const bool missing = e.passwordMissing();
        onMainThread([this, missing] {
            editCertPass->setFocus();
            addLine(memoAuth, missing ? QStringLiteral("Zadajte heslo") : QString::fromUtf16(u"Heslo je neplatné"));
        });
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        onMainThread([this, text] { addLine(memoAuth, toQString(text)); });
    }
}

void TformConfig::showAuthData(EKasa::Auth& auth)
{
    const EKasa::AuthData authData = auth.getAuthData();
    const std::unique_ptr<OpenSSL::Pkcs12Certificate> certificate = authData.loadCertificate();
    const std::unique_ptr<EKasa::IdentityData> identity = auth.getIdentityData();
    if (!certificate || !identity)
        return;
    // The lines are gathered first and the memo is cleared after that, so an exception from one of
    // the getters leaves the shown text whole. Subject names come before issuer names.
    std::vector<std::string> lines{"Vstupné údaje sú platné", "Autentifikačné data:",
                                   "CertificateAlias: " + authData.getCertificateAlias(),
                                   "Začiatok platnosti certifikátu: " + formatTimeSk(certificate->getNotBefore()),
                                   "Koniec platnosti certifikátu: " + formatTimeSk(certificate->getNotAfter())};
    for (const OpenSSL::NameMap& names : {certificate->getSubject(), certificate->getIssuer()})
        for (const auto& [shortName, value] : names)
            lines.push_back(shortName + " " + value);
    lines.push_back("");
    lines.push_back("Identifikačné data:");
    lines.push_back("ICO: " + identity->getIco());
    lines.push_back("DIC: " + identity->getDic());
    if (identity->hasIcDph())
        lines.push_back("ICDPH: " + identity->getIcDph());
    const EKasa::OrganizationUnit& unit = identity->getOrganizationUnit();
    lines.push_back("Organization unit:");
    lines.push_back("CRC: " + unit.getCashRegisterCode());
    lines.push_back("Názov: " + unit.getOrganizationUnitName());
    lines.push_back(std::string("Typ tlačiarne: ") + (identity->isPortable() ? "Portable" : "Standard"));
    memoAuth->clear();
    for (const std::string& line : lines)
        addLine(memoAuth, toQString(line));
    // For a portable device the unit's address is left out; the address of the body itself follows
    // in either case.
    if (!identity->isPortable())
        showAddress(unit.getPhysicalAddress());
    addLine(memoAuth, toQString("Meno fin. správy: " + identity->getCorporateBodyFullName()));
    showAddress(identity->getPhysicalAddress());
}

void TformConfig::showAddress(const EKasa::PhysicalAddress& address)
{
    addLine(memoAuth, toQString("Krajina: " + address.getCountry()));
    addLine(memoAuth, toQString("Mesto: " + address.getMunicipality()));
    addLine(memoAuth, toQString("Ulica: " + address.getStreetName()));
    // These three parts may be empty, and then their line is skipped, caption included. Country,
    // town and street are written even when empty.
    const std::pair<const char*, std::string> optional[] = {{"Číslo budovy: ", address.getBuildingNumber()},
                                                            {"PSČ: ", address.getPostalCode()},
                                                            {"RegNum: ", address.getPropertyRegistrationNumber()}};
    for (const auto& [caption, value] : optional)
        if (!value.empty())
            addLine(memoAuth, toQString(caption + value));
}

void TformConfig::showIdentityHeader(EKasa::Auth& auth)
{
    const std::unique_ptr<EKasa::IdentityData> identity = auth.getIdentityData();
    if (!identity)
        return;
    setMemoText(memoHead, identity->toHeaderText());
    swPortable->setChecked(identity->isPortable());
    // Having an IC DPH number counts as being a VAT payer. This overwrites the state loadIdCard
    // took from the device or the adapter settings.
    swPayer->setChecked(identity->hasIcDph());
}
