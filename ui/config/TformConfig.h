#pragma once
// The configuration window: a log-in panel in front of eight cards of settings. The cards are
// filled at the first showing (the device's values on a worker), saved by a worker that reads every
// control first and commits only a fully converted copy, and carry the direct device actions of
// the connection, eKasa, VAT, receipt-layout and expert cards. Every action checks the logged-in
// user's right itself.

#include <QDialog>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/AppConfig.h"
#include "ui/config/ConfigBindings.h"
#include "ui/config/WorkerSlot.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace Lang {
class Observer;
}
namespace EKasa {
class Auth;
class PhysicalAddress;
}  // namespace EKasa

namespace tolmar::pn8100::be {
struct FullInfo;
}
namespace tolmar::pn8100::bll {
class TolmarModel;
}

/// Everything the save takes from the controls, read on the main thread in one call.
struct ConfigStaging;

class TformConfig : public QDialog {
public:
    explicit TformConfig(QWidget* parent = nullptr);
    /// Waits for running workers (a nested loop), so none outlives the window.
    ~TformConfig() override;

    /// What the window asks of the main window; each may be empty. animate and stopAnimation are
    /// called from any thread, the others from the save worker.
    struct MainWindowHooks {
        std::function<void(const QString&)> animate;
        std::function<void()> stopAnimation;
        std::function<void(const tolmar::pn8100::be::FullInfo&)> infoCallback;
        /// Intake after a save; a receipt's hold stays (only the user's switch-on ends it).
        std::function<void(bool)> setEnabled;
        std::function<void(int)> setTrayImage;
    } mainWindow;

    /// The machine's address shown on the TCP-server card (the system's by default).
    std::function<std::string()> localAddress;
    /// Folder whose entries are the serial ports (/sys/class/tty by default).
    std::string serialClassFolder = "/sys/class/tty";

    /// Stores the model pointer (never owned) and does nothing else.
    void setModel(tolmar::pn8100::bll::TolmarModel* pointer) { model = pointer; }
    tolmar::pn8100::bll::TolmarModel* model = nullptr;

    void applyLanguage();
    /// The keys of the captions applyLanguage sets, by kind of control. Each key is also the
    /// control's name; a labelled edit's key names the edit and its label takes the text.
    struct CaptionKeys {
        std::vector<const char*> labels;
        std::vector<const char*> labelledEdits;
        std::vector<const char*> speedButtons;
        std::vector<const char*> buttons;
    };
    static const CaptionKeys& captionKeys();
    /// The label that names `edit` (one of the labelled edits); null for another edit.
    QLabel* editLabel(QLineEdit* edit) const
    {
        const auto found = editLabels_.find(edit);
        return found == editLabels_.end() ? nullptr : found->second;
    }
    bool isSaving() const { return saveWorker.busy(); }
    /// The notice of a save that a close ended in the run before (each is told once), or nothing.
    static std::optional<std::string> takeUnsavedNotice();
    /// True while the device worker (load, connection test, exception mode) runs.
    bool deviceBusy() const { return deviceWorker.busy(); }
    /// Waits (nested loop) until both workers have ended.
    void waitForWorkers();

    // ----- window events -----
    void FormShow();
    void FormClose();
    void FormDestroy();

    // ----- loaders -----
    void loadUsers();
    void loadFilesCard();
    void loadConnectionCard();
    void comboComPortEnter();
    void loadMailFields();
    void loadExpertCard();
    void loadDphCard(bool readDevice);
    void loadIdCard(bool readDevice);
    void loadELx5200(bool readDevice);
    void loadAuth(EKasa::Auth* auth);

    // ----- navigation, log-in, rights, users -----
    void btnListenerClick(QToolButton* sender);
    void btnConnectionClick(QToolButton* sender);
    void cpanelConfigCardChange(int previous, int next);
    void buttonLogInClick();
    void applyRights(const AppConfig::User& user);
    void comboUserNameChange();
    void editUserPassExit();
    void swConnectionMouseDown();
    void swConnectionClick(QCheckBox* sender);
    void comboLoginNameExit(QComboBox* sender);
    void Button2MouseDown();
    void Button2MouseUp();

    // ----- saving -----
    void btnSaveConfigClick();
    void btnSaveDphClick();
    void saveVatRates();
    void timerImgTimer();
    void editTcpPortExit(QLineEdit* sender);

    // ----- connection card -----
    void btnTestSerialClick();
    void btnSendQorvCmdClick();
    void editTcpIpExit();

    // ----- intake cards -----
    void btnTcpServerClick(QToolButton* sender);
    void btnInputDialClick();
    void btnOutputDialClick();
    void btnInfoDialClick();
    void btnRegisterMsgClick();
    void btnAddIpClick();
    void btnDeleteIpClick();
    void listViewTcpServerItemChecked(QTreeWidgetItem* item);
    void editTcpIpv6Exit(QLineEdit* sender);

    // ----- eKasa card -----
    void btnEkasaUserClick();
    void btnEkasaImportClick();
    void btnListAuthClick();
    void btnListIdentifyClick();
    void btnLoadImportClick();
    void btnWriteImportClick();
    void btnRefreshAuthClick();
    void editHttpResTimeExit();
    void swExceptionClick();

    // ----- receipt layout, tenders -----
    void btnHeaderFooterClick(QToolButton* sender);
    void editOutWidthExit(QLineEdit* sender);
    void editSumOutWidthExit(QLineEdit* sender);
    void memoCustomHeaderEnter(QPlainTextEdit* sender);
    void comboCustomSeqChange();
    void btnSetTendersClick();
    void btnTenderDefaultClick();

    // ----- expert card -----
    void updateTestModeButton();
    void btnSetTestClick();
    void btnTestDrawerClick();
    void comboStyleChange();
    void comboLangSelect();
    void btnFixReceiptClick();
    void btnGetErrCodeClick();

    // ----- members -----
    QString textFromIni;
    QString textFromChdu;
    bool loaded = false;
    bool rightsSwitchPressed = false;
    bool exceptionEcho = false;
    const AppConfig::User* loggedUser = nullptr;
    QLineEdit* lastAddressEdit = nullptr;
    QPlainTextEdit* lastMemo = nullptr;
    WorkerSlot saveWorker;
    WorkerSlot deviceWorker;
    std::map<QLineEdit*, int> editDefaults;
    /// The regular controls and their settings, walked by the loaders and the save.
    std::vector<ConfigBindings::Binding> bindings;
    std::array<AppConfig::User, 3> userCopies;

    // ----- controls -----
    QWidget* panelMain;
    QWidget* panelLogin;
    QWidget* panelConfig;
    QWidget* panelLeft;
    QStackedWidget* cpanelConfig;
    QWidget* cardFiles;
    QWidget* cardConnect;
    QWidget* cardId;
    QWidget* cardDphEmail;
    QWidget* cardLx5200;
    QWidget* cardRound;
    QWidget* cardUsers;
    QWidget* cardExpert;
    QButtonGroup* navigation;
    QToolButton* btnListener;
    QToolButton* btnConnection;
    QToolButton* btnEKasa;
    QToolButton* btnDphEmail;
    QToolButton* btnLx5200;
    QToolButton* btnRound;
    QToolButton* btnUser;
    QToolButton* btnExpert;
    QLabel* labelSaved;
    QPushButton* btnSaveConfig;
    QTimer* timerImg;

    // log-in panel
    QLabel* labelLogin;
    QLabel* labelLoginName;
    QComboBox* comboLoginName;
    QLabel* labelLoginPass;
    QLineEdit* editLoginPass;
    QPushButton* Button2;
    QLabel* labelWrongPass;
    QPushButton* buttonLogin;

    // bill intake
    QToolButton* btnFiles;
    QToolButton* btnTcpServer;
    QStackedWidget* cpanelFiles;
    QWidget* cardSubory;
    QWidget* cardTcpServer;
    QLineEdit* editBillPath;
    QPushButton* btnInputDial;
    QCheckBox* swRelease;
    QCheckBox* swDel;
    QCheckBox* swCopy;
    QLineEdit* editOutputPath;
    QPushButton* btnOutputDial;
    QLineEdit* editInfoPath;
    QPushButton* btnInfoDial;
    QCheckBox* swRemoveInfo;
    QLineEdit* editPTlac;
    QLineEdit* editDelay;
    QLineEdit* editMsgId;
    QLineEdit* editAppId;
    QCheckBox* swUseWinMsg;
    QPushButton* btnRegisterMsg;
    QCheckBox* swUseTcp;
    QTreeWidget* listViewTcpServer;
    QLineEdit* editTcpServerAddress;
    QLineEdit* editTcpServerPort;
    QLineEdit* editTcpMaxTimeout;
    QLineEdit* editTcpServerRead;
    QCheckBox* swFilterTcp;
    QCheckBox* swTcpWelcome;
    QLineEdit* editTcpIpv4;
    QLineEdit* editTcpIpv6;
    QPushButton* btnDeleteIp;
    QPushButton* btnAddIp;

    // connection
    QWidget* panelQorv;
    QLineEdit* editTcpIp;
    QCheckBox* chbLocalHost;
    QLabel* labelQorvReadTout;
    QLineEdit* editTcpReadTime;
    QLineEdit* editTcpConTime;
    QLineEdit* editStartUpDelay;
    QCheckBox* swIsGraphicHeader;
    QComboBox* comboComPort;
    QComboBox* comboBaud;
    QComboBox* comboPrinterType;
    QPushButton* btnTestSerial;
    QComboBox* comboQorvCommand;
    QPushButton* btnSendQorvCmd;
    QPlainTextEdit* memoQorvBottom;

    // eKasa
    QToolButton* btnEkasaUser;
    QToolButton* btnEkasaImport;
    QStackedWidget* cpanelId;
    QWidget* cardIdId;
    QWidget* cardIdImport;
    QPushButton* btnRefreshAuth;
    QPlainTextEdit* memoHead;
    QCheckBox* swException;
    QCheckBox* swOfflineMsgs;
    QCheckBox* swPayer;
    QCheckBox* swPortable;
    QLineEdit* editHttpResTime;
    QLabel* labelPayerLoad;
    QLineEdit* editAuthPath;
    QPushButton* btnListAuth;
    QLineEdit* editIdPath;
    QPushButton* btnListIdentify;
    QLineEdit* editCertPass;
    QPushButton* btnLoadImport;
    QPlainTextEdit* memoAuth;
    QPushButton* btnWriteImport;

    // VAT
    QWidget* panelDph;
    std::array<QLineEdit*, 5> editDph;  // editDph1 .. editDph5
    QPushButton* btnSaveDph;
    QLabel* labelVatState;

    // receipt layout
    QToolButton* btnELx5200Settings;
    QToolButton* btnHeaderFooter;
    QToolButton* btnTenders;
    QStackedWidget* cpanelELx5200;
    QWidget* cardELx5200Settings;
    QWidget* cardHeaderFooter;
    QWidget* cardTenders;
    QLineEdit* editOutWidth;
    QLineEdit* editSumOutWidth;
    QLineEdit* editSumaStr;
    QGroupBox* gbEmail;
    QLineEdit* editMailHost;
    QLineEdit* editMailPort;
    QLineEdit* editMailUser;
    QLineEdit* editMailPass;
    QLineEdit* editMailTime;
    QPlainTextEdit* memoCustomHeader;
    QPlainTextEdit* memoCustomFooter;
    QComboBox* comboCustomSeq;
    QLineEdit* editBcParams;
    QLineEdit* editInitSeq;
    QLineEdit* editNormalFont;
    QLineEdit* editHighFont;
    QLineEdit* editBoldFont;
    QLineEdit* editOpenDrw;
    std::array<QLineEdit*, 10> editPlat;  // editPlat1 .. editPlat10
    QLabel* labelTenderState;
    QCheckBox* swRound;
    QPushButton* btnTenderDefault;
    QPushButton* btnSetTenders;

    // users
    QComboBox* comboUserName;
    QLineEdit* editUserPass;
    /// swFiles, swConnection, swEKasa, swDPH, swEmail, swRoundUser, swUsers, swExpert,
    /// swLx5200Right: Tag 1 to 9.
    std::array<QCheckBox*, 9> rightSwitches;

    // expert
    QCheckBox* swAccessControl;
    QCheckBox* swDeleteControl;
    QCheckBox* swBillCopy;
    QCheckBox* swTest;
    QCheckBox* swShowMsg;
    QCheckBox* swDebug;
    QCheckBox* swDeas;
    QCheckBox* swCalcSum;
    QCheckBox* swSkuba;
    QCheckBox* swCurrencies;
    QComboBox* comboStyle;
    QComboBox* comboLang;
    QPushButton* btnTestDrawer;
    QButtonGroup* rgroupPriority;
    QLineEdit* editFixReceipt;
    QPushButton* btnGetErrCode;
    QPushButton* btnFixReceipt;
    QPushButton* btnSetTest;

    // ----- memo text: lines joined by CR LF -----
    static std::string memoText(const QPlainTextEdit* memo);
    static void setMemoText(QPlainTextEdit* memo, const std::string& text);
    static void addLine(QPlainTextEdit* memo, const QString& line);

    /// Closing: FormClose, then the window hides (Escape and the window's close come here too).
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLoginPanel(QWidget* parent);
    void buildNavigation(QWidget* parent);
    void buildFilesCard();
    void buildConnectionCard();
    void buildIdCard();
    void buildDphCard();
    void buildLx5200Card();
    void buildRoundCard();
    void buildUsersCard();
    void buildExpertCard();
    void connectHandlers();
    void bindControls();

    /// True when a user is logged in and holds the right; the actions' own check.
    bool allowed(bool AppConfig::User::Rights::*right) const;
    /// The user selected in a name list, or -1.
    static int userIndex(const QComboBox* combo);
    void showSaved();
    void clearFocus();
    std::unique_ptr<EKasa::Auth> importAuth();
    void showAuthData(EKasa::Auth& auth);
    void showAddress(const EKasa::PhysicalAddress& address);
    void showIdentityHeader(EKasa::Auth& auth);
    void saveWorkerBody(std::shared_ptr<ConfigStaging> staging);
    void animate(const QString& text);
    void stopAnimation();
    void showLoginPanel(bool front);

    /// True for the numeric edits whose emptied text gets a default when left: the defaults table's
    /// and the four that get "0".
    bool refillsOnExit(QLineEdit* edit) const;

    QStackedWidget* frontPanels_ = nullptr;
    std::array<QLineEdit*, 4> zeroOnExit_{};
    /// Registered while the window lives.
    std::shared_ptr<Lang::Observer> languageObserver_;

    std::map<QLineEdit*, QLabel*> editLabels_;
    std::vector<QWidget*> cardList_;
    int currentCard_ = 0;
};
