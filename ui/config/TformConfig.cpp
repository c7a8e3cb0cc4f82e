// The configuration window's frame: its controls by card, captions, navigation, showing, closing
// and destroying.
#include "ui/config/TformConfig.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "common/Lang.h"
#include "platform/LocalAddress.h"
#include "ui/config/ConfigRules.h"
#include "ui/widgets/Handler.h"
#include "ui/widgets/QtText.h"
#include "ui/widgets/TextFit.h"

namespace {

// The captions are UTF-16 literals, so their accented letters do not depend on the compiler's
// narrow character set.
QString T(const char16_t* text) { return QString::fromUtf16(text); }

// The object name is functional: applyLanguage looks controls up by it. Handing the widget back
// with its own type lets a control be created, named and stored in one expression.
template <typename W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A null name leaves the label without an object name. applyLanguage then reaches it only if the
// caller enters it in editLabels_; otherwise the caption given here stays in every language.
QLabel* makeLabel(QWidget* parent, const char* name, const char16_t* caption)
{
    auto* label = new QLabel(T(caption), parent);
    if (name)
        label->setObjectName(QString::fromLatin1(name));
    return label;
}

QLineEdit* makeEdit(QWidget* parent, const char* name, const char16_t* text = u"")
{
    return named(new QLineEdit(T(text), parent), name);
}

QCheckBox* makeSwitch(QWidget* parent, const char* name) { return named(new QCheckBox(parent), name); }

/// A switch that only shows a state: it and its caption beside it disabled, so both look it.
void showsOnly(QCheckBox* sw, const char* caption)
{
    // The label is looked up under the switch's parent and used without a null test. It must
    // therefore already exist below that same parent, with exactly this object name, when the
    // function is called.
    sw->setEnabled(false);
    sw->parentWidget()->findChild<QLabel*>(QString::fromLatin1(caption))->setEnabled(false);
}

QPushButton* makeButton(QWidget* parent, const char* name, const char16_t* caption)
{
    return named(new QPushButton(T(caption), parent), name);
}

// Makes a button that works as a tab. The group lets only one of its buttons be checked, and the
// tag travels with the button so that one click handler can serve several of them.
QToolButton* makeSpeedButton(QWidget* parent, const char* name, const char16_t* caption, int tag, QButtonGroup* group)
{
    auto* button = named(new QToolButton(parent), name);
    button->setText(T(caption));
    button->setCheckable(true);
    button->setProperty("tag", tag);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    group->addButton(button);
    return button;
}

/// Digits only, at most `length` of them (0: any number); a validator, so texts set by code stay.
void digitsOnly(QLineEdit* edit, int length = 0)
{
    // The validator matches the whole text: with length 2 the pattern becomes \d{0,2}, which takes
    // "", "7" and "20" but not "200". The empty text has to be allowed while typing; for the edits
    // that need a number, the focus-out step puts one back. The edit owns the validator.
    const QString pattern = length > 0 ? QStringLiteral("\\d{0,%1}").arg(length) : QStringLiteral("\\d*");
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
}

void maxTyped(QLineEdit* edit, int length)
{
    // A validator instead of setMaxLength, which would also cut a longer text that code puts into
    // the edit. The dot takes any character, so only the length is limited.
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral(".{0,%1}").arg(length)), edit));
}

/// Wide enough for `longest` at the edit's font.
void fitText(QLineEdit* edit, const char* longest) { TextFit::fitWidth(edit, QString::fromLatin1(longest)); }

/// The longest printer sequence the cards take (the default drawer kick of two pulses).
constexpr const char* kLongestSequence = "0x1B,0x70,0x01,0x20,0x80,0x1B,0x70,0x00,0x20,0x80";

QWidget* makeCard(QWidget* parent, const char* name) { return named(new QWidget(parent), name); }

/// A bar of speed buttons over a stack of sub-cards.
QStackedWidget* subCardPanel(QWidget* card, const char* name, std::initializer_list<QToolButton*> buttons,
                             QVBoxLayout*& layout)
{
    // The buttons already exist as children of the card and are only lined up here, in the order
    // of the list. The stack comes back empty and the caller adds its pages; the layout goes out
    // through the reference for a caller that wants to add rows below the stack.
    layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    for (QToolButton* button : buttons)
        bar->addWidget(button);
    layout->addLayout(bar);
    auto* stack = named(new QStackedWidget(card), name);
    layout->addWidget(stack);
    return stack;
}

}  // namespace

// The order of the steps counts. The card widgets must exist before the build functions fill them,
// and the controls must exist before they serve as keys of editDefaults. The signals are connected
// after the lists are filled and the start pages chosen, so that this setup runs none of the
// handlers.
TformConfig::TformConfig(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("formConfig"));
    setWindowTitle(T(u"Konfigurácia tlačového manažéra"));
    setFixedSize(561, 417);
    QFont tahoma(QStringLiteral("Tahoma"));
    // A size in pixels, not points, keeps the text at 11 pixels whatever the screen resolution,
    // which suits the fixed window size. The child controls inherit the font.
    tahoma.setPixelSize(11);
    setFont(tahoma);

    // Drives the "saved" notice: showSaved starts the timer and timerImgTimer hides the label when
    // the three seconds are over.
    timerImg = named(new QTimer(this), "timerImg");
    timerImg->setInterval(3000);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    panelMain = named(new QWidget(this), "panelMain");
    outer->addWidget(panelMain);
    auto* stack = frontPanels_ = new QStackedWidget(panelMain);
    auto* mainLayout = new QVBoxLayout(panelMain);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->addWidget(stack);

    panelLogin = named(new QWidget(stack), "panelLogin");
    buildLoginPanel(panelLogin);
    panelConfig = named(new QWidget(stack), "panelConfig");
    // A stack shows the page added first, which here is the configuration. showLoginPanel(true)
    // further down brings the log-in to the front before the window is shown.
    stack->addWidget(panelConfig);
    stack->addWidget(panelLogin);

    auto* configLayout = new QHBoxLayout(panelConfig);
    configLayout->setContentsMargins(4, 4, 4, 4);
    panelLeft = named(new QWidget(panelConfig), "panelLeft");
    // As wide as its layout asks: 130, or more where a larger desktop font needs it.
    panelLeft->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    configLayout->addWidget(panelLeft);
    cpanelConfig = named(new QStackedWidget(panelConfig), "cpanelConfig");
    configLayout->addWidget(cpanelConfig);
    buildNavigation(panelLeft);

    // Each card is the parent of the controls its build function creates, so all eight are made
    // before the first build function runs.
    cardFiles = makeCard(cpanelConfig, "cardFiles");
    cardConnect = makeCard(cpanelConfig, "cardConnect");
    cardId = makeCard(cpanelConfig, "cardId");
    cardDphEmail = makeCard(cpanelConfig, "cardDphEmail");
    cardLx5200 = makeCard(cpanelConfig, "cardLx5200");
    cardRound = makeCard(cpanelConfig, "cardRound");
    cardUsers = makeCard(cpanelConfig, "cardUsers");
    cardExpert = makeCard(cpanelConfig, "cardExpert");
    // The order is shared by three places: a navigation button's tag is the index of its card in
    // the stack, and applyRights pairs this list with its own button list by position. Tag 4, for
    // example, belongs to btnLx5200 and to cardLx5200. A new or moved card has to change in all of
    // them together.
    cardList_ = {cardFiles, cardConnect, cardId, cardDphEmail, cardLx5200, cardRound, cardUsers, cardExpert};
    for (QWidget* card : cardList_)
        cpanelConfig->addWidget(card);
    buildFilesCard();
    buildConnectionCard();
    buildIdCard();
    buildDphCard();
    buildLx5200Card();
    buildRoundCard();
    buildUsersCard();
    buildExpertCard();
    bindControls();

    // The constructor's steps.
    textFromIni = T(u"Načítané z ini súboru");
    textFromChdu = T(u"Načítané z CHDU");
    localAddress = [] { return platform::localIPv4Address(); };
    // The number an emptied edit gets back when it loses the focus. It is independent of the text
    // the build functions start with: editTcpReadTime starts with 2000 and refills with 15000. The
    // keys also tell connectHandlers which edits to watch, so the table has to be filled before
    // that call.
    editDefaults = {{editTcpConTime, 5000}, {editTcpReadTime, 15000}, {editDelay, 300},      {editPTlac, 300},
                    {editTcpServerPort, 12000}, {editTcpMaxTimeout, 0}, {editTcpServerRead, 2000},
                    {editHttpResTime, 2000},  {editDph[0], 20},       {editDph[1], 10},     {editMailPort, 587},
                    {editMailTime, 5000}};
    // Only the entry texts go into the list. They arrive sorted by key, so the number at the start
    // of each text decides its place.
    for (const auto& [text, variable] : ConfigRules::qorvCommands())
        comboQorvCommand->addItem(toQString(text));
    comboQorvCommand->setCurrentIndex(0);
    for (const auto& [text, code] : ConfigRules::printerTypes())
        comboPrinterType->addItem(toQString(text));
    // The last entry in key order is "11. SPP310", at index 10 of the eleven.
    comboPrinterType->setCurrentIndex(comboPrinterType->count() - 1);
    // Gives the pointer a target before the user has been in either of the two address edits.
    lastAddressEdit = editTcpIpv4;
    cpanelId->setCurrentWidget(cardIdId);
    cpanelConfig->setCurrentWidget(cardFiles);
    // Choosing a page by code does not check its button, so the button that belongs to cardFiles
    // is checked by hand. The sub-card bars need no such line here, as their first buttons were
    // checked when they were built.
    btnListener->setChecked(true);
    cpanelFiles->setCurrentWidget(cardSubory);
    cpanelELx5200->setCurrentWidget(cardELx5200Settings);
    showLoginPanel(true);
    // Connected only now: setCurrentIndex, setChecked and setCurrentWidget above raise signals
    // that would otherwise run handlers on a half-built window.
    connectHandlers();
    // The observer refers to this window. The member keeps hold of it so that the destructor can
    // take the same one out again.
    languageObserver_ = std::make_shared<Lang::InitLangObserver<TformConfig>>(this);
    Lang::addObserver(languageObserver_);
    // Larger where a larger desktop font needs it.
    TextFit::fixedSizeThatFits(this, size());
}

TformConfig::~TformConfig()
{
    // Taken out first, so that a language change can no longer reach a window that is being
    // destroyed. The controls still exist at this point, because Qt deletes the children only
    // after this body has ended, so FormDestroy can still use them.
    Lang::removeObserver(languageObserver_);
    FormDestroy();
}

void TformConfig::buildLoginPanel(QWidget* parent)
{
    auto* layout = new QVBoxLayout(parent);
    auto* box = new QWidget(parent);
    box->setFixedWidth(260);
    // The stretch above and the one below share the spare height equally, which keeps the box of
    // fixed width in the middle of the panel.
    layout->addStretch();
    layout->addWidget(box, 0, Qt::AlignHCenter);
    layout->addStretch();
    auto* form = new QVBoxLayout(box);
    labelLogin = makeLabel(box, "labelLogin", u"Prihlásenie");
    form->addWidget(labelLogin);
    labelLoginName = makeLabel(box, "labelLoginName", u"Meno");
    form->addWidget(labelLoginName);
    comboLoginName = named(new QComboBox(box), "comboLoginName");
    // Editable, so that a name can be typed; NoInsert keeps typed names out of the list. The typed
    // text becomes a selection only when comboLoginNameExit finds an equal entry, and
    // buttonLogInClick works with that selection.
    comboLoginName->setEditable(true);
    comboLoginName->setInsertPolicy(QComboBox::NoInsert);
    form->addWidget(comboLoginName);
    labelLoginPass = makeLabel(box, "labelLoginPass", u"Heslo");
    form->addWidget(labelLoginPass);
    auto* passRow = new QHBoxLayout;
    editLoginPass = makeEdit(box, "editLoginPass");
    editLoginPass->setEchoMode(QLineEdit::Password);
    passRow->addWidget(editLoginPass);
    Button2 = makeButton(box, "Button2", u"S");
    // Without this, pressing the button would take the focus from the password edit before the
    // password is shown.
    Button2->setFocusPolicy(Qt::NoFocus);
    Button2->setFixedWidth(24);
    passRow->addWidget(Button2);
    form->addLayout(passRow);
    labelWrongPass = makeLabel(box, "labelWrongPass", u"Nesprávne heslo");
    labelWrongPass->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    // Hidden until a log-in fails; the next successful one hides it again.
    labelWrongPass->setVisible(false);
    form->addWidget(labelWrongPass);
    buttonLogin = makeButton(box, "buttonLogin", u"Prihlásiť");
    form->addWidget(buttonLogin);
}

void TformConfig::buildNavigation(QWidget* parent)
{
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    // An item without height that only claims 130 pixels of width. The panel is therefore at least
    // that wide, yet can grow when a caption needs more, which a fixed width on the panel would
    // prevent.
    layout->addItem(new QSpacerItem(130, 0, QSizePolicy::Fixed, QSizePolicy::Fixed));
    navigation = new QButtonGroup(this);
    navigation->setExclusive(true);
    // The numbers 0 to 7 are page indexes of cpanelConfig, which btnListenerClick passes on
    // unchanged. They have to follow the order in which the constructor adds the cards.
    btnListener = makeSpeedButton(parent, "btnListener", u"Preberanie tlače", 0, navigation);
    btnConnection = makeSpeedButton(parent, "btnConnection", u"Pripojenie", 1, navigation);
    btnEKasa = makeSpeedButton(parent, "btnEKasa", u"E-Kasa", 2, navigation);
    btnDphEmail = makeSpeedButton(parent, "btnDphEmail", u"DPH", 3, navigation);
    btnLx5200 = makeSpeedButton(parent, "btnLx5200", u"eLX5200", 4, navigation);
    btnRound = makeSpeedButton(parent, "btnRound", u"Zaokrúhli", 5, navigation);
    btnUser = makeSpeedButton(parent, "btnUser", u"Užívatelia", 6, navigation);
    btnExpert = makeSpeedButton(parent, "btnExpert", u"Expert", 7, navigation);
    for (QToolButton* button :
         {btnListener, btnConnection, btnEKasa, btnDphEmail, btnLx5200, btnRound, btnUser, btnExpert})
        layout->addWidget(button);
    // Hidden, not left out: the button keeps tag 5 and its place in the lists, so the numbers of
    // the users and expert cards after it do not shift.
    btnRound->setVisible(false);
    // Stays hidden until showSaved displays it for the time timerImg runs.
    labelSaved = makeLabel(parent, "labelSaved", u"Uložené");
    QFont big = labelSaved->font();
    big.setPixelSize(20);
    big.setItalic(true);
    labelSaved->setFont(big);
    labelSaved->setVisible(false);
    layout->addWidget(labelSaved);
    layout->addStretch();
    btnSaveConfig = makeButton(parent, "btnSaveConfig", u"Ulož nastavenie");
    // No side padding: under the named styles the caption needs the panel's whole width.
    btnSaveConfig->setStyleSheet(
        QStringLiteral("font-weight: bold; color: #00c000; padding-left: 0px; padding-right: 0px;"));
    layout->addWidget(btnSaveConfig);
}

void TformConfig::buildFilesCard()
{
    QVBoxLayout* layout = nullptr;
    auto* group = new QButtonGroup(this);
    btnFiles = makeSpeedButton(cardFiles, "btnFiles", u"Súbory", 0, group);
    btnTcpServer = makeSpeedButton(cardFiles, "btnTcpServer", u"TCP server", 1, group);
    btnFiles->setChecked(true);
    cpanelFiles = subCardPanel(cardFiles, "cpanelFiles", {btnFiles, btnTcpServer}, layout);

    cardSubory = makeCard(cpanelFiles, "cardSubory");
    cpanelFiles->addWidget(cardSubory);
    auto* files = new QGridLayout(cardSubory);
    // Takes two grid rows: the caption in `row`, the edit and its button in the next. The calls
    // therefore use rows 0, 4 and 6 and leave 2, 3 and 8 to the switches. The caption has no
    // object name; it is entered under its edit, and applyLanguage translates it by the edit's
    // name.
    auto pathRow = [&](int row, QLineEdit*& edit, const char* name, const char16_t* caption, QPushButton*& button,
                       const char* buttonName) {
        edit = makeEdit(cardSubory, name);
        QLabel* label = makeLabel(cardSubory, nullptr, caption);
        editLabels_[edit] = label;
        button = makeButton(cardSubory, buttonName, u"Nalistuj");
        files->addWidget(label, row, 0, 1, 4);
        files->addWidget(edit, row + 1, 0, 1, 3);
        files->addWidget(button, row + 1, 3);
    };
    // Fills two neighbouring columns, the caption in `column` and the switch to its right, so two
    // pairs fit in a row with columns 0 and 2. The caption gets a name of its own because
    // applyLanguage looks it up directly.
    auto switchPair = [&](int row, int column, QCheckBox*& sw, const char* name, const char* labelName,
                          const char16_t* caption) {
        sw = makeSwitch(cardSubory, name);
        files->addWidget(makeLabel(cardSubory, labelName, caption), row, column);
        files->addWidget(sw, row, column + 1);
    };
    pathRow(0, editBillPath, "editBillPath", u"Cesta k vstupnému súboru", btnInputDial, "btnInputDial");
    switchPair(2, 0, swRelease, "swRelease", "labelReleaseInput", u"Uvoľni");
    switchPair(2, 2, swDel, "swDel", "labelDelInput", u"DEL");
    switchPair(3, 0, swCopy, "swCopy", "labelCopyInput", u"Kópia");
    pathRow(4, editOutputPath, "editOutputPath", u"Výstupný adresár", btnOutputDial, "btnOutputDial");
    pathRow(6, editInfoPath, "editInfoPath", u"Info adresár", btnInfoDial, "btnInfoDial");
    switchPair(8, 0, swRemoveInfo, "swRemoveInfo", "labelDelInfo", u"Zmaž info");
    editPTlac = makeEdit(cardSubory, "editPTlac", u"300");
    editDelay = makeEdit(cardSubory, "editDelay", u"300");
    // Limits typing to digits but allows an empty edit. Both edits are in editDefaults and get 300
    // back when they are left empty.
    digitsOnly(editPTlac);
    digitsOnly(editDelay);
    for (QLineEdit* edit : {editPTlac, editDelay})
        fitText(edit, "99999");
    // Rows of their own, so that their captions do not share the path rows' columns.
    auto* timers = new QHBoxLayout;
    timers->addWidget(makeLabel(cardSubory, "labelInputTimer", u"Preberanie tlače [ms]"));
    timers->addWidget(editPTlac);
    timers->addWidget(makeLabel(cardSubory, "labelStartUpDelay", u"Oneskorenie nábehu [ms]"));
    timers->addWidget(editDelay);
    files->addLayout(timers, 9, 0, 1, 4);
    editMsgId = makeEdit(cardSubory, "editMsgId");
    editAppId = makeEdit(cardSubory, "editAppId");
    for (QLineEdit* edit : {editMsgId, editAppId})
        fitText(edit, "ZRTESTMSG");
    auto* ids = new QHBoxLayout;
    ids->addWidget(makeLabel(cardSubory, "labelMsgId", u"ID správy:"));
    ids->addWidget(editMsgId);
    ids->addWidget(makeLabel(cardSubory, "labelAppId", u"ID aplikácie:"));
    ids->addWidget(editAppId);
    files->addLayout(ids, 10, 0, 1, 4);
    swUseWinMsg = makeSwitch(cardSubory, "swUseWinMsg");
    swUseWinMsg->setText(T(u"Use Win Msg"));
    // The user cannot operate this switch; its state changes only through code.
    swUseWinMsg->setEnabled(false);
    btnRegisterMsg = makeButton(cardSubory, "btnRegisterMsg", u"Registruj");
    files->addWidget(swUseWinMsg, 11, 0, 1, 2);
    files->addWidget(btnRegisterMsg, 11, 3);

    cardTcpServer = makeCard(cpanelFiles, "cardTcpServer");
    cpanelFiles->addWidget(cardTcpServer);
    auto* tcp = new QGridLayout(cardTcpServer);
    swUseTcp = makeSwitch(cardTcpServer, "swUseTcp");
    QLabel* useTcp = makeLabel(cardTcpServer, "labelUseTcpListener", u"Používať TCP");
    useTcp->setStyleSheet(QStringLiteral("font-weight: bold;"));
    tcp->addWidget(useTcp, 0, 0);
    tcp->addWidget(swUseTcp, 0, 1);
    // Column 0 carries the check box and column 1 the address. The save reads each row in just
    // this way, checkState(0) and text(1), so the columns cannot be swapped here alone.
    listViewTcpServer = named(new QTreeWidget(cardTcpServer), "listViewTcpServer");
    listViewTcpServer->setColumnCount(2);
    listViewTcpServer->setHeaderLabels({T(u"Povoliť"), T(u"Adresa")});
    listViewTcpServer->setRootIsDecorated(false);
    listViewTcpServer->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Stops the addresses from being edited in place. The check boxes still react, as they do not
    // depend on the edit triggers.
    listViewTcpServer->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listViewTcpServer->setColumnWidth(0, 60);
    listViewTcpServer->setColumnWidth(1, 170);
    // Covers rows 1 to 6 of the two left columns, beside the settings in columns 2 and 3. The
    // address edits therefore begin in row 7.
    tcp->addWidget(listViewTcpServer, 1, 0, 6, 2);
    // Puts the caption in column 2 and the edit in column 3, to the right of the list. The text is
    // only what the edit shows until something else is loaded into it.
    auto numberRow = [&](int row, QLineEdit*& edit, const char* name, const char* labelName,
                         const char16_t* caption, const char16_t* text) {
        edit = makeEdit(cardTcpServer, name, text);
        tcp->addWidget(makeLabel(cardTcpServer, labelName, caption), row, 2);
        tcp->addWidget(edit, row, 3);
    };
    numberRow(0, editTcpServerAddress, "editTcpServerAddress", "labelListenerAddres", u"Adresa servera:", u"0.0.0.0");
    // Can be selected and copied but not typed over, so it gets no validator.
    editTcpServerAddress->setReadOnly(true);
    numberRow(1, editTcpServerPort, "editTcpServerPort", "labelListenerPort", u"Port servera:", u"12000");
    numberRow(2, editTcpMaxTimeout, "editTcpMaxTimeout", "labelListenerInactivity", u"Max. nečinnosť (s):", u"300");
    numberRow(3, editTcpServerRead, "editTcpServerRead", "labelListenerTimeout", u"Read timeout (mS):", u"2000");
    for (QLineEdit* edit : {editTcpServerPort, editTcpMaxTimeout, editTcpServerRead})
        digitsOnly(edit);
    swFilterTcp = makeSwitch(cardTcpServer, "swFilterTcp");
    tcp->addWidget(makeLabel(cardTcpServer, "labelFilterAddress", u"Filtrovať adresy"), 4, 2);
    tcp->addWidget(swFilterTcp, 4, 3);
    swTcpWelcome = makeSwitch(cardTcpServer, "swTcpWelcome");
    tcp->addWidget(makeLabel(cardTcpServer, "labelTcpWelcomeMsg", u"Welcome Message"), 5, 2);
    tcp->addWidget(swTcpWelcome, 5, 3);
    editTcpIpv4 = makeEdit(cardTcpServer, "editTcpIpv4");
    editTcpIpv6 = makeEdit(cardTcpServer, "editTcpIpv6");
    fitText(editTcpIpv6, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
    fitText(editTcpServerAddress, "255.255.255.255");
    for (QLineEdit* edit : {editTcpServerPort, editTcpMaxTimeout, editTcpServerRead})
        fitText(edit, "99999");
    tcp->addWidget(makeLabel(cardTcpServer, nullptr, u"IPv4"), 7, 0);
    tcp->addWidget(editTcpIpv4, 7, 1, 1, 2);
    tcp->addWidget(makeLabel(cardTcpServer, nullptr, u"IPv6"), 8, 0);
    tcp->addWidget(editTcpIpv6, 8, 1, 1, 2);
    btnDeleteIp = makeButton(cardTcpServer, "btnDeleteIp", u"Vymazať");
    btnAddIp = makeButton(cardTcpServer, "btnAddIp", u"Pridať");
    tcp->addWidget(btnDeleteIp, 7, 3);
    tcp->addWidget(btnAddIp, 8, 3);
}

void TformConfig::buildConnectionCard()
{
    auto* layout = new QVBoxLayout(cardConnect);
    auto* heading = new QToolButton(cardConnect);
    heading->setText(QStringLiteral("Q O R V"));
    heading->setCheckable(true);
    heading->setChecked(true);
    // Disabled and checked, the button serves purely as a heading that looks like the selected tab
    // of the other cards.
    heading->setEnabled(false);
    layout->addWidget(heading);
    panelQorv = named(new QWidget(cardConnect), "panelQorv");
    layout->addWidget(panelQorv);
    auto* grid = new QGridLayout(panelQorv);
    editTcpIp = makeEdit(panelQorv, "editTcpIp");
    fitText(editTcpIp, "255.255.255.255:65535");
    QLabel* ipLabel = makeLabel(panelQorv, nullptr, u"IP adresa : Port");
    // The label has no object name. This entry is what lets applyLanguage find and translate it,
    // through the name "editTcpIp".
    editLabels_[editTcpIp] = ipLabel;
    grid->addWidget(ipLabel, 0, 0);
    grid->addWidget(editTcpIp, 1, 0);
    chbLocalHost = named(new QCheckBox(T(u"Localhost"), panelQorv), "chbLocalHost");
    grid->addWidget(chbLocalHost, 1, 1);
    labelQorvReadTout = makeLabel(panelQorv, "labelQorvReadTout", u"Read timeout");
    editTcpReadTime = makeEdit(panelQorv, "editTcpReadTime", u"2000");
    editTcpConTime = makeEdit(panelQorv, "editTcpConTime", u"5000");
    editStartUpDelay = makeEdit(panelQorv, "editStartUpDelay", u"5000");
    // All three are watched for an emptied text: the first two refill from editDefaults, while
    // editStartUpDelay is in zeroOnExit_ and becomes 0. An empty text would fail in strToInt when
    // the card is saved.
    for (QLineEdit* edit : {editTcpReadTime, editTcpConTime, editStartUpDelay})
        digitsOnly(edit);
    grid->addWidget(labelQorvReadTout, 2, 0);
    grid->addWidget(editTcpReadTime, 2, 1);
    grid->addWidget(makeLabel(panelQorv, "labelQorvConnTout", u"Connect timeout"), 3, 0);
    grid->addWidget(editTcpConTime, 3, 1);
    grid->addWidget(makeLabel(panelQorv, nullptr, u"PPEKK StartUp timeout"), 4, 0);
    grid->addWidget(editStartUpDelay, 4, 1);
    swIsGraphicHeader = makeSwitch(panelQorv, "swIsGraphicHeader");
    grid->addWidget(makeLabel(panelQorv, nullptr, u"GRAPH logo"), 5, 0);
    grid->addWidget(swIsGraphicHeader, 5, 1);
    comboComPort = named(new QComboBox(panelQorv), "comboComPort");
    comboBaud = named(new QComboBox(panelQorv), "comboBaud");
    comboBaud->addItem(QStringLiteral("115200"));
    comboBaud->setCurrentIndex(0);
    comboPrinterType = named(new QComboBox(panelQorv), "comboPrinterType");
    // Typing is possible for searching, but NoInsert keeps typed texts from becoming entries, so
    // the list stays that of ConfigRules::printerTypes().
    comboPrinterType->setEditable(true);
    comboPrinterType->setInsertPolicy(QComboBox::NoInsert);
    grid->addWidget(makeLabel(panelQorv, nullptr, u"COM Port"), 0, 2);
    grid->addWidget(comboComPort, 1, 2);
    grid->addWidget(makeLabel(panelQorv, nullptr, u"BAUD"), 2, 2);
    grid->addWidget(comboBaud, 3, 2);
    grid->addWidget(makeLabel(panelQorv, nullptr, u"Printer Type"), 4, 2);
    grid->addWidget(comboPrinterType, 5, 2);
    btnTestSerial = makeButton(panelQorv, "btnTestSerial", u"Set/Test");
    grid->addWidget(btnTestSerial, 6, 2);
    // The console row and the output below it are children of the card, not of panelQorv, so
    // disabling or hiding that panel would not affect them.
    auto* console = new QHBoxLayout;
    comboQorvCommand = named(new QComboBox(cardConnect), "comboQorvCommand");
    comboQorvCommand->setEditable(true);
    comboQorvCommand->setInsertPolicy(QComboBox::NoInsert);
    btnSendQorvCmd = makeButton(cardConnect, "btnSendQorvCmd", u"Send");
    console->addWidget(comboQorvCommand, 1);
    console->addWidget(btnSendQorvCmd);
    layout->addLayout(console);
    memoQorvBottom = named(new QPlainTextEdit(cardConnect), "memoQorvBottom");
    memoQorvBottom->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(memoQorvBottom);
}

void TformConfig::buildIdCard()
{
    QVBoxLayout* layout = nullptr;
    auto* group = new QButtonGroup(this);
    btnEkasaUser = makeSpeedButton(cardId, "btnEkasaUser", u"ID užívateľa", 0, group);
    btnEkasaImport = makeSpeedButton(cardId, "btnEkasaImport", u"Import/Export", 1, group);
    btnEkasaUser->setChecked(true);
    cpanelId = subCardPanel(cardId, "cpanelId", {btnEkasaUser, btnEkasaImport}, layout);

    cardIdId = makeCard(cpanelId, "cardIdId");
    cpanelId->addWidget(cardIdId);
    auto* idLayout = new QGridLayout(cardIdId);
    idLayout->addWidget(makeLabel(cardIdId, nullptr, u"  Názov firmy - Adresa - Prevádzka"), 0, 0, 1, 3);
    btnRefreshAuth = makeButton(cardIdId, "btnRefreshAuth", u"Obnoviť");
    idLayout->addWidget(btnRefreshAuth, 0, 3);
    memoHead = named(new QPlainTextEdit(cardIdId), "memoHead");
    memoHead->setReadOnly(true);
    memoHead->setToolTip(T(u"Hlavička dokladu"));
    // Takes no focus by click or Tab, so the header text stays out of the way of the controls that
    // can be operated.
    memoHead->setFocusPolicy(Qt::NoFocus);
    idLayout->addWidget(memoHead, 1, 0, 1, 4);
    auto switchRow = [&](int row, int column, QCheckBox*& sw, const char* name, const char* labelName,
                         const char16_t* caption) {
        sw = makeSwitch(cardIdId, name);
        idLayout->addWidget(makeLabel(cardIdId, labelName, caption), row, column);
        idLayout->addWidget(sw, row, column + 1);
    };
    switchRow(2, 0, swException, "swException", "labelException", u"Výnimka");
    switchRow(2, 2, swOfflineMsgs, "swOfflineMsgs", "labelOfflineMsg", u"Offline Msg");
    switchRow(3, 0, swPayer, "swPayer", "labelPayer", u"Platca DPH");
    switchRow(3, 2, swPortable, "swPortable", "labelPortable", u"Prenosná");
    // Displays only: the user cannot change them.
    showsOnly(swPayer, "labelPayer");
    showsOnly(swPortable, "labelPortable");
    editHttpResTime = makeEdit(cardIdId, "editHttpResTime", u"2000");
    digitsOnly(editHttpResTime);
    idLayout->addWidget(makeLabel(cardIdId, "Label74", u"Response timeout"), 4, 0);
    idLayout->addWidget(editHttpResTime, 4, 1);
    labelPayerLoad = makeLabel(cardIdId, "labelPayerLoad", u"Informácia o platiteľovi načítaná z ini súboru");
    // Hidden at first; the label takes up no room in the grid until it is made visible.
    labelPayerLoad->setVisible(false);
    idLayout->addWidget(labelPayerLoad, 5, 0, 1, 4);

    cardIdImport = makeCard(cpanelId, "cardIdImport");
    cpanelId->addWidget(cardIdImport);
    auto* import = new QGridLayout(cardIdImport);
    // As on the files card, the caption takes one row and the edit the next, so the calls use rows
    // 0, 2 and 4. With a null buttonName no button is made and the reference stays untouched.
    auto pathRow = [&](int row, QLineEdit*& edit, const char* name, const char16_t* caption, QPushButton*& button,
                       const char* buttonName) {
        edit = makeEdit(cardIdImport, name);
        QLabel* label = makeLabel(cardIdImport, nullptr, caption);
        editLabels_[edit] = label;
        import->addWidget(label, row, 0, 1, 2);
        import->addWidget(edit, row + 1, 0);
        if (buttonName) {
            button = makeButton(cardIdImport, buttonName, u"Nalistuj");
            import->addWidget(button, row + 1, 1);
        }
    };
    // The certificate password has no file to pick, but the parameter is a reference and needs a
    // variable to bind to. It stays null.
    QPushButton* none = nullptr;
    pathRow(0, editAuthPath, "editAuthPath", u"Autentifikačný súbor:", btnListAuth, "btnListAuth");
    pathRow(2, editIdPath, "editIdPath", u"Identifikačný súbor:", btnListIdentify, "btnListIdentify");
    pathRow(4, editCertPass, "editCertPass", u"Heslo k certifikátu:", none, nullptr);
    editCertPass->setEchoMode(QLineEdit::Password);
    btnLoadImport = makeButton(cardIdImport, "btnLoadImport", u"Importovať údaje");
    import->addWidget(btnLoadImport, 6, 0, 1, 2);
    memoAuth = named(new QPlainTextEdit(cardIdImport), "memoAuth");
    memoAuth->setReadOnly(true);
    memoAuth->setPlainText(T(u"Vyčítané údaje"));
    import->addWidget(memoAuth, 7, 0, 1, 2);
    btnWriteImport = makeButton(cardIdImport, "btnWriteImport", u"Zapísať do CHDU");
    import->addWidget(btnWriteImport, 8, 0, 1, 2);
}

void TformConfig::buildDphCard()
{
    auto* layout = new QVBoxLayout(cardDphEmail);
    // Holds the rates and their button, so that applyRights can enable or disable them as one. The
    // state label is a child of the card instead and is not greyed together with the panel.
    panelDph = named(new QWidget(cardDphEmail), "panelDph");
    layout->addWidget(panelDph);
    auto* grid = new QGridLayout(panelDph);
    // The names must match the entries "editDph1" to "editDph5" of captionKeys(), because the
    // nameless captions are translated through them. Names and captions belong together by
    // position.
    const std::array<const char*, 5> names{"editDph1", "editDph2", "editDph3", "editDph4", "editDph5"};
    const std::array<const char16_t*, 5> captions{u"Základná", u"Znížená", u"Oslobodená", u"P.s. v zákl. hladine",
                                                  u"P.s. v zníženej hladine"};
    for (int k = 0; k < 5; ++k) {
        editDph[k] = makeEdit(panelDph, names[k]);
        // Two digits keep typed rates between 0 and 99, which saveVatRates can narrow to 16 bits
        // without loss. Emptied edits refill with 20 for the first, 10 for the second and 0 for
        // the other three.
        digitsOnly(editDph[k], 2);
        QLabel* label = makeLabel(panelDph, nullptr, captions[k]);
        editLabels_[editDph[k]] = label;
        grid->addWidget(label, k, 0);
        grid->addWidget(editDph[k], k, 1);
        grid->addWidget(makeLabel(panelDph, nullptr, u"%"), k, 2);
    }
    btnSaveDph = makeButton(panelDph, "btnSaveDph", u"Nastav DPH");
    grid->addWidget(btnSaveDph, 5, 1);
    labelVatState = makeLabel(cardDphEmail, "labelVatState", u"");
    labelVatState->setAlignment(Qt::AlignCenter);
    labelVatState->setStyleSheet(QStringLiteral("font-weight: bold;"));
    layout->addWidget(labelVatState);
    layout->addStretch();
}

void TformConfig::buildLx5200Card()
{
    QVBoxLayout* layout = nullptr;
    auto* group = new QButtonGroup(this);
    btnELx5200Settings = makeSpeedButton(cardLx5200, "btnELx5200Settings", u"Nastavenia", 0, group);
    btnHeaderFooter = makeSpeedButton(cardLx5200, "btnHeaderFooter", u"Hlavička/Pätička", 1, group);
    btnTenders = makeSpeedButton(cardLx5200, "btnTenders", u"Platidlá", 2, group);
    btnELx5200Settings->setChecked(true);
    cpanelELx5200 = subCardPanel(cardLx5200, "cpanelELx5200", {btnELx5200Settings, btnHeaderFooter, btnTenders}, layout);

    cardELx5200Settings = makeCard(cpanelELx5200, "cardELx5200Settings");
    cpanelELx5200->addWidget(cardELx5200Settings);
    auto* settings = new QFormLayout(cardELx5200Settings);
    editOutWidth = makeEdit(cardELx5200Settings, "editOutWidth");
    editSumOutWidth = makeEdit(cardELx5200Settings, "editSumOutWidth");
    // Up to three digits, so a typed width is at most 999. Neither width is in editDefaults: both
    // have exit steps of their own in eventFilter.
    digitsOnly(editOutWidth, 3);
    digitsOnly(editSumOutWidth, 3);
    editSumaStr = makeEdit(cardELx5200Settings, "editSumaStr");
    settings->addRow(makeLabel(cardELx5200Settings, "labelOutWidth", u"Šírka tlače"), editOutWidth);
    settings->addRow(makeLabel(cardELx5200Settings, "labelOutSumWidth", u"Šírka tlače súm"), editSumOutWidth);
    settings->addRow(makeLabel(cardELx5200Settings, "labelSum", u"Suma"), editSumaStr);
    // A group box of its own inside the settings, because the e-mail right is separate:
    // applyRights switches gbEmail by r.email and the whole card by r.lx5200.
    gbEmail = named(new QGroupBox(QStringLiteral("Email"), cardELx5200Settings), "gbEmail");
    settings->addRow(gbEmail);
    auto* mail = new QFormLayout(gbEmail);
    editMailHost = makeEdit(gbEmail, "editMailHost");
    editMailPort = makeEdit(gbEmail, "editMailPort");
    editMailUser = makeEdit(gbEmail, "editMailUser");
    editMailPass = makeEdit(gbEmail, "editMailPass");
    editMailPass->setEchoMode(QLineEdit::Password);
    editMailTime = makeEdit(gbEmail, "editMailTime");
    digitsOnly(editMailPort);
    digitsOnly(editMailTime);
    mail->addRow(T(u"Host:"), editMailHost);
    mail->addRow(T(u"Port:"), editMailPort);
    mail->addRow(T(u"Username:"), editMailUser);
    mail->addRow(T(u"Password:"), editMailPass);
    mail->addRow(makeLabel(gbEmail, "labelMailTimeout", u"Timeout (ms):"), editMailTime);

    cardHeaderFooter = makeCard(cpanelELx5200, "cardHeaderFooter");
    cpanelELx5200->addWidget(cardHeaderFooter);
    // Header and footer side by side; the sequences below them take the whole width.
    auto* headerFooter = new QGridLayout(cardHeaderFooter);
    memoCustomHeader = named(new QPlainTextEdit(cardHeaderFooter), "memoCustomHeader");
    memoCustomFooter = named(new QPlainTextEdit(cardHeaderFooter), "memoCustomFooter");
    headerFooter->addWidget(makeLabel(cardHeaderFooter, "labelHeader", u"Doplňujúca hlavička"), 0, 0, 1, 2);
    headerFooter->addWidget(memoCustomHeader, 1, 0, 1, 2);
    headerFooter->addWidget(makeLabel(cardHeaderFooter, "labelFooter", u"Pätička dokladu"), 0, 2, 1, 2);
    headerFooter->addWidget(memoCustomFooter, 1, 2, 1, 2);
    comboCustomSeq = named(new QComboBox(cardHeaderFooter), "comboCustomSeq");
    // The positions matter: ConfigRules::fixedDrawerSequence knows entries 4 to 7, which are the
    // two EPSON and the two STAR lines counted from 0. Inserting an entry before them would shift
    // the sequences to the wrong captions.
    comboCustomSeq->addItems({QStringLiteral("NORMAL"), QStringLiteral("BOLD"), QStringLiteral("HIGH"),
                              QStringLiteral("PRN INIT"), QStringLiteral("OPEN  EPSON 4-2"),
                              QStringLiteral("OPEN  EPSON 4-5"), QStringLiteral("OPEN  STAR 4-2"),
                              QStringLiteral("OPEN  STAR 4-5"), QStringLiteral("OPEN  Custom")});
    // Adding entries to an empty list selects the first one. Clearing the selection afterwards
    // keeps the list from suggesting that a sequence has already been chosen.
    comboCustomSeq->setCurrentIndex(-1);
    headerFooter->addWidget(comboCustomSeq, 2, 0, 1, 2);
    editBcParams = makeEdit(cardHeaderFooter, "editBcParams");
    editBcParams->setToolTip(T(u"1. textPosition 2.textFont 3.height 4.width"));
    // Only a hint, not content: an edit left empty reads as "" and the save then keeps the stored
    // barcode parameters. The hint shows the same four bytes that barcodeParams falls back to for
    // a list of the wrong length.
    editBcParams->setPlaceholderText(QStringLiteral("0x02,0x00,0x32,0x03"));
    fitText(editBcParams, "0x02,0x00,0x32,0x03");
    QLabel* barcode = makeLabel(cardHeaderFooter, nullptr, u"Barcode");
    editLabels_[editBcParams] = barcode;
    headerFooter->addWidget(barcode, 2, 2);
    headerFooter->addWidget(editBcParams, 2, 3);
    auto* fonts = new QGroupBox(T(u"Typy písma"), cardHeaderFooter);
    headerFooter->addWidget(fonts, 3, 0, 1, 4);
    headerFooter->setContentsMargins(0, 0, 0, 0);
    auto* fontLayout = new QFormLayout(fonts);
    fontLayout->setContentsMargins(4, 2, 4, 2);
    fontLayout->setVerticalSpacing(1);
    fontLayout->setRowWrapPolicy(QFormLayout::WrapLongRows);  // a caption over its edit where both do not fit
    editInitSeq = makeEdit(fonts, "editInitSeq");
    editNormalFont = makeEdit(fonts, "editNormalFont");
    editHighFont = makeEdit(fonts, "editHighFont");
    editBoldFont = makeEdit(fonts, "editBoldFont");
    editOpenDrw = makeEdit(fonts, "editOpenDrw");
    // All five get the width of the longest sequence, so they line up and a full drawer sequence
    // can be read without scrolling.
    for (QLineEdit* edit : {editInitSeq, editNormalFont, editHighFont, editBoldFont, editOpenDrw})
        fitText(edit, kLongestSequence);
    fontLayout->addRow(makeLabel(fonts, "labelPrnInit", u"Inic. tlačiarne"), editInitSeq);
    fontLayout->addRow(makeLabel(fonts, "labelFontNorm", u"Normálne"), editNormalFont);
    fontLayout->addRow(makeLabel(fonts, "labelFontHigh", u"Dvojitá výška"), editHighFont);
    fontLayout->addRow(makeLabel(fonts, "labelFontBold", u"Tučné"), editBoldFont);
    fontLayout->addRow(makeLabel(fonts, "labelOpenDrw", u"Open drw"), editOpenDrw);

    cardTenders = makeCard(cpanelELx5200, "cardTenders");
    cpanelELx5200->addWidget(cardTenders);
    auto* tenders = new QGridLayout(cardTenders);
    tenders->addWidget(makeLabel(cardTenders, "labelTenders", u"Platidlá"), 0, 0, 1, 2);
    // Creates editPlat1 to editPlat10; index and name differ by one, so editPlat[8] is
    // "editPlat9". The tenth edit exists but is not placed in the grid, and the save reads only
    // the first nine.
    for (int k = 0; k < 10; ++k) {
        const std::string name = "editPlat" + std::to_string(k + 1);
        editPlat[k] = makeEdit(cardTenders, name.c_str());
        maxTyped(editPlat[k], 10);
    }
    // From the top: editPlat9, editPlat2 .. editPlat8 labelled 1. to 8., then editPlat1.
    const std::array<int, 9> order{8, 1, 2, 3, 4, 5, 6, 7, 0};
    for (int row = 0; row < 9; ++row) {
        // Rows 0 to 7 get the numbers 1. to 8.; row 8, which holds editPlat1, gets none.
        // Everything sits one grid row lower because the heading takes row 0.
        if (row < 8)
            tenders->addWidget(new QLabel(QString::number(row + 1) + u'.', cardTenders), row + 1, 0);
        tenders->addWidget(editPlat[order[row]], row + 1, 1);
    }
    // The user cannot change this tender, yet the save reads its text together with the other
    // eight.
    editPlat[0]->setEnabled(false);
    // It belongs to no layout, so without this it would show in the top left corner of the card,
    // over the other controls.
    editPlat[9]->setVisible(false);
    labelTenderState = makeLabel(cardTenders, "labelTenderState", u"");
    labelTenderState->setAlignment(Qt::AlignCenter);
    labelTenderState->setStyleSheet(QStringLiteral("font-weight: bold;"));
    tenders->addWidget(labelTenderState, 10, 0, 1, 2);
    swRound = makeSwitch(cardTenders, "swRound");
    // Matches the unchecked state the switch starts with. From then on, the toggled connection in
    // connectHandlers keeps the text in step.
    swRound->setText(QStringLiteral("OFF"));
    swRound->setToolTip(T(u"Po stlačení tlačítka Nastav sa aktivuje zaokrúhlenie na Platidle 16. "));
    tenders->addWidget(makeLabel(cardTenders, nullptr, u"Aktivuj zaokrúhlenie na Platidle 16"), 1, 2);
    tenders->addWidget(swRound, 2, 2);
    btnTenderDefault = makeButton(cardTenders, "btnTenderDefault", u"Default");
    btnSetTenders = makeButton(cardTenders, "btnSetTenders", u"Nastav");
    tenders->addWidget(btnTenderDefault, 8, 2);
    tenders->addWidget(btnSetTenders, 9, 2);
}

void TformConfig::buildRoundCard()
{
    auto* layout = new QVBoxLayout(cardRound);
    const std::array<const char16_t*, 3> groups{u"Zaokrúhlenie informačná suma", u"Zaokrúhlenie koncová suma",
                                                u"Zaokrúhlenie DPH"};
    for (int k = 0; k < 3; ++k) {
        auto* box = new QGroupBox(T(groups[k]), cardRound);
        auto* form = new QFormLayout(box);
        const std::string valid = "edValidNum" + std::to_string(k + 1);
        const std::string factor = "edKoeficient" + std::to_string(k + 1);
        // These edits have no member variables. They can be reached only by object name, as
        // applyLanguage does with edValidNum1 to edValidNum3 and edKoeficient1 to edKoeficient3
        // when it looks for their captions in editLabels_.
        QLineEdit* validEdit = makeEdit(box, valid.c_str());
        QLineEdit* factorEdit = makeEdit(box, factor.c_str());
        QLabel* validLabel = makeLabel(box, nullptr, u"Platné číslo");
        QLabel* factorLabel = makeLabel(box, nullptr, u"Koeficient zvýšenia");
        editLabels_[validEdit] = validLabel;
        editLabels_[factorEdit] = factorLabel;
        form->addRow(validLabel, validEdit);
        form->addRow(factorLabel, factorEdit);
        layout->addWidget(box);
    }
    auto* levels = new QGroupBox(T(u"Nastav pre hladinu DPH"), cardRound);
    auto* levelRow = new QHBoxLayout(levels);
    for (const char16_t* item : {u"1", u"2", u"3"}) {
        auto* radio = new QRadioButton(T(item), levels);
        // Checks the first button. The three exclude one another without a button group, because
        // radio buttons with the same parent do so by default.
        radio->setChecked(item[0] == u'1');
        levelRow->addWidget(radio);
    }
    layout->addWidget(levels);
    layout->addWidget(makeButton(cardRound, "btnRoundSet", u"Nastav"));
}

void TformConfig::buildUsersCard()
{
    auto* layout = new QGridLayout(cardUsers);
    comboUserName = named(new QComboBox(cardUsers), "comboUserName");
    comboUserName->setEditable(true);
    comboUserName->setInsertPolicy(QComboBox::NoInsert);
    // Stands in the edit part until a user is selected. It is no entry of the list, so the current
    // index stays -1 and userIndex() reports no user.
    comboUserName->setEditText(T(u"Meno"));
    editUserPass = makeEdit(cardUsers, "editUserPass");
    editUserPass->setEchoMode(QLineEdit::Password);
    layout->addWidget(makeLabel(cardUsers, "labelName", u"Meno"), 0, 0);
    layout->addWidget(comboUserName, 0, 1);
    layout->addWidget(makeLabel(cardUsers, "labelPass", u"Heslo"), 1, 0);
    layout->addWidget(editUserPass, 1, 1);
    auto* rights = named(new QGroupBox(T(u"Oprávnenia"), cardUsers), "GroupBox6");
    layout->addWidget(rights, 2, 0, 1, 2);
    auto* grid = new QGridLayout(rights);
    struct Row {
        const char* name;
        const char* label;
        const char16_t* caption;
    };
    // The order is tied to kRightsByTag: row k gets tag k + 1, and comboUserNameChange fills
    // switch k from entry k of that table. "swFiles" is first because the listener right is first
    // there. Moving a row in only one of the two would make a switch show and change another
    // right.
    const std::array<Row, 9> rows{{{"swFiles", "labelListener", u"Preberanie"},
                                   {"swConnection", "labelConnection", u"Pripojenie"},
                                   {"swEKasa", "labelEKasa", u"E-Kasa"},
                                   {"swDPH", "labelVats", u"DPH"},
                                   {"swEmail", "labelEmail", u"E-mail"},
                                   {"swRoundUser", "labelRound", u"Zaokrúhli"},
                                   {"swUsers", "labelUsers", u"Užívatelia"},
                                   {"swExpert", "labelExpert", u"Expert"},
                                   {"swLx5200Right", "labelELX5200", u"eLX5200"}}};
    for (int k = 0; k < 9; ++k) {
        rightSwitches[k] = makeSwitch(rights, rows[k].name);
        // Starts at 1, and swConnectionClick subtracts the 1 again. A switch without the property
        // would read as 0 and be refused there.
        rightSwitches[k]->setProperty("tag", k + 1);
        // Five rows per column pair: k = 4 lands in row 4, columns 0 and 1, while k = 7 lands in
        // row 2, columns 2 and 3.
        grid->addWidget(makeLabel(rights, rows[k].label, rows[k].caption), k % 5, (k / 5) * 2);
        grid->addWidget(rightSwitches[k], k % 5, (k / 5) * 2 + 1);
    }
}

void TformConfig::buildExpertCard()
{
    auto* layout = new QHBoxLayout(cardExpert);
    auto* left = new QGridLayout;
    layout->addLayout(left);
    // Holds the address of the member pointer, not the pointer itself, because the switches do not
    // exist yet when the table is built; the loop creates each one and stores it through this
    // address.
    struct Row {
        QCheckBox** sw;
        const char* name;
        const char* label;
        const char16_t* caption;
        bool visible;
    };
    // The last four switches are created but hidden, so code that uses these members still finds
    // valid controls. The DEAS caption has no name, which makeLabel allows, and is therefore not
    // translated.
    const std::array<Row, 10> rows{{{&swAccessControl, "swAccessControl", "labelAccessControl", u"Kontrola prístupu", true},
                                    {&swDeleteControl, "swDeleteControl", "labelDeleteControl", u"Kontrola vymazania", true},
                                    {&swBillCopy, "swBillCopy", "labelBillCopy", u"Kópia bločku", true},
                                    {&swTest, "swTest", "labelTest", u"TEST", true},
                                    {&swShowMsg, "swShowMsg", "labelMsg", u"Msg", true},
                                    {&swDebug, "swDebug", "labelDebug", u"Ladenie", true},
                                    {&swDeas, "swDeas", nullptr, u"DEAS", false},
                                    {&swCalcSum, "swCalcSum", "labelCalcSum", u"Calc SUM", false},
                                    {&swSkuba, "swSkuba", "labelSkuba", u"SKUBA", false},
                                    {&swCurrencies, "swCurrencies", "labelCurrencies", u"Meny", false}}};
    for (int k = 0; k < 10; ++k) {
        *rows[k].sw = makeSwitch(cardExpert, rows[k].name);
        QLabel* label = makeLabel(cardExpert, rows[k].label, rows[k].caption);
        left->addWidget(label, k, 0);
        left->addWidget(*rows[k].sw, k, 1);
        // Caption and switch get the same visibility; otherwise a caption without a switch, or the
        // reverse, would remain on the card.
        label->setVisible(rows[k].visible);
        (*rows[k].sw)->setVisible(rows[k].visible);
    }
    swCalcSum->setEnabled(false);
    swSkuba->setEnabled(false);
    // Has to follow the loop, which creates both swTest and the label that showsOnly looks up.
    showsOnly(swTest, "labelTest");  // the button sets the mode

    auto* right = new QVBoxLayout;
    layout->addLayout(right);
    right->addWidget(makeLabel(cardExpert, nullptr, u"Style"));
    comboStyle = named(new QComboBox(cardExpert), "comboStyle");
    comboStyle->setEditable(true);
    comboStyle->setInsertPolicy(QComboBox::NoInsert);
    comboStyle->addItems({QStringLiteral("Glossy"), QStringLiteral("Cyan Dusk"), QStringLiteral("Metropolis UI Blue"),
                          QStringLiteral("Aqua Light Slate"), QStringLiteral("Sky"), QStringLiteral("Ruby Graphite"),
                          QStringLiteral("Lavender Classico"), QStringLiteral("Onyx Blue")});
    // The edit part can hold a name of its own. cpanelConfigCardChange selects the entry of the
    // active style each time the expert card is opened.
    comboStyle->setEditText(QStringLiteral("Glossy"));
    right->addWidget(comboStyle);
    right->addWidget(makeLabel(cardExpert, "labelLang", u"Jazyk"));
    comboLang = named(new QComboBox(cardExpert), "comboLang");
    // The save stores the text of the chosen entry itself as the language, not its index, so
    // renaming an entry also changes the value that is written.
    comboLang->addItems({QStringLiteral("Slovak"), QStringLiteral("English"), QStringLiteral("Language_03")});
    right->addWidget(comboLang);
    btnTestDrawer = makeButton(cardExpert, "btnTestDrawer", u"Test");
    right->addWidget(btnTestDrawer);
    auto* priority = new QGroupBox(T(u"Priorita procesu"), cardExpert);
    priority->setObjectName(QStringLiteral("rgroupPriority"));
    auto* priorityRow = new QHBoxLayout(priority);
    // Gives the three buttons ids that can be queried together. The object name "rgroupPriority"
    // is on the group box around them, while the member of that name is this group.
    rgroupPriority = new QButtonGroup(priority);
    int id = 0;
    for (const char16_t* item : {u"Low", u"Normal", u"High"}) {
        auto* radio = new QRadioButton(T(item), priority);
        // The ids run 0, 1, 2 for Low, Normal, High, and the save stores the checked id as the
        // priority. The order of the captions is thus part of the saved value.
        rgroupPriority->addButton(radio, id++);
        priorityRow->addWidget(radio);
    }
    // Normal is preselected, so checkedId() gives 1 until another value is set.
    rgroupPriority->button(1)->setChecked(true);
    right->addWidget(priority);
    auto* fix = new QGroupBox(T(u"Oprava dokladu"), cardExpert);
    auto* fixLayout = new QHBoxLayout(fix);
    fixLayout->setSpacing(3);  // the card's width at the default font under every style
    editFixReceipt = makeEdit(fix, "editFixReceipt");
    fitText(editFixReceipt, "9999999999");
    editFixReceipt->setPlaceholderText(QStringLiteral("Error code"));
    btnGetErrCode = makeButton(fix, "btnGetErrCode", u"Get Err");
    btnFixReceipt = makeButton(fix, "btnFixReceipt", u"Oprav");
    fixLayout->addWidget(editFixReceipt);
    fixLayout->addWidget(btnGetErrCode);
    fixLayout->addWidget(btnFixReceipt);
    right->addWidget(fix);
    right->addStretch();
    btnSetTest = makeButton(cardExpert, "btnSetTest", u"Nastav testovací režim");
    right->addWidget(btnSetTest);
}

void TformConfig::connectHandlers()
{
    // Connects clicked, which setChecked does not raise: code can check a button without running
    // its step. The step is copied into the connection, so lambdas passed here must not capture
    // local variables by reference.
    auto click = [this](QAbstractButton* button, auto step) { connect(button, &QAbstractButton::clicked, this, handler(step)); };
    // The cast holds because only makeSpeedButton adds buttons to this group, and it creates tool
    // buttons. The pointer is captured by value so that each connection keeps its own button.
    for (QAbstractButton* button : navigation->buttons()) {
        auto* speed = static_cast<QToolButton*>(button);
        if (speed == btnConnection)
            click(speed, [this, speed] { btnConnectionClick(speed); });
        else
            click(speed, [this, speed] { btnListenerClick(speed); });
    }
    // The signal reports only the new page, so currentCard_ remembers the old one. It is updated
    // before the handler is called, so a further page change from inside the handler would already
    // see the right previous card.
    connect(cpanelConfig, &QStackedWidget::currentChanged, this, handler([this](int next) {
                const int previous = currentCard_;
                currentCard_ = next;
                cpanelConfigCardChange(previous, next);
            }));
    click(btnSaveConfig, [this] { btnSaveConfigClick(); });
    // Qt emits released before clicked, so this runs before btnSaveConfigClick reads the controls.
    // If the button is triggered while an edit still has the focus, clearing it runs the edit's
    // focus-out step first, and an emptied number is refilled in time for the save.
    connect(btnSaveConfig, &QPushButton::released, this, [this] { clearFocus(); });
    connect(timerImg, &QTimer::timeout, this, handler([this] { timerImgTimer(); }));
    // log-in
    click(buttonLogin, [this] { buttonLogInClick(); });
    // Pressed and released instead of clicked, because the password is to be visible for as long
    // as the button is held.
    connect(Button2, &QPushButton::pressed, this, handler([this] { Button2MouseDown(); }));
    connect(Button2, &QPushButton::released, this, handler([this] { Button2MouseUp(); }));
    // intake
    for (QToolButton* button : {btnFiles, btnTcpServer})
        click(button, [this, button] { btnTcpServerClick(button); });
    click(btnInputDial, [this] { btnInputDialClick(); });
    click(btnOutputDial, [this] { btnOutputDialClick(); });
    click(btnInfoDial, [this] { btnInfoDialClick(); });
    click(btnRegisterMsg, [this] { btnRegisterMsgClick(); });
    click(btnAddIp, [this] { btnAddIpClick(); });
    click(btnDeleteIp, [this] { btnDeleteIpClick(); });
    // itemChanged is raised for changes made by code as well, for instance when a row in the list
    // gets its check state or its address. The handler has to cope with those calls too.
    connect(listViewTcpServer, &QTreeWidget::itemChanged, this,
            handler([this](QTreeWidgetItem* item, int) { listViewTcpServerItemChecked(item); }));
    // connection
    click(btnTestSerial, [this] { btnTestSerialClick(); });
    click(btnSendQorvCmd, [this] { btnSendQorvCmdClick(); });
    // eKasa
    click(btnEkasaUser, [this] { btnEkasaUserClick(); });
    click(btnEkasaImport, [this] { btnEkasaImportClick(); });
    click(btnListAuth, [this] { btnListAuthClick(); });
    click(btnListIdentify, [this] { btnListIdentifyClick(); });
    click(btnLoadImport, [this] { btnLoadImportClick(); });
    click(btnWriteImport, [this] { btnWriteImportClick(); });
    click(btnRefreshAuth, [this] { btnRefreshAuthClick(); });
    // toggled, unlike clicked, also follows a setChecked from code, so loading a value that
    // differs from the shown one runs this step as well.
    connect(swException, &QCheckBox::toggled, this, handler([this] { swExceptionClick(); }));
    // VAT, layout, tenders
    click(btnSaveDph, [this] { btnSaveDphClick(); });
    for (QToolButton* button : {btnELx5200Settings, btnHeaderFooter, btnTenders})
        click(button, [this, button] { btnHeaderFooterClick(button); });
    // activated comes only from a choice by the user, not from setCurrentIndex. It also comes when
    // the entry already selected is picked again, so the same sequence can be chosen twice in a
    // row.
    connect(comboCustomSeq, &QComboBox::activated, this, handler([this] { comboCustomSeqChange(); }));
    click(btnSetTenders, [this] { btnSetTendersClick(); });
    click(btnTenderDefault, [this] { btnTenderDefaultClick(); });
    connect(swRound, &QCheckBox::toggled, this, [this](bool on) { swRound->setText(on ? QStringLiteral("ON") : QStringLiteral("OFF")); });
    // users
    connect(comboUserName, &QComboBox::activated, this, handler([this] { comboUserNameChange(); }));
    // These run on every state change, including those comboUserNameChange makes while showing
    // another user. The flag set by the mouse press in eventFilter is what tells the two apart.
    for (QCheckBox* sw : rightSwitches)
        connect(sw, &QCheckBox::toggled, this, handler([this, sw] { swConnectionClick(sw); }));
    // expert
    click(btnSetTest, [this] { btnSetTestClick(); });
    click(btnTestDrawer, [this] { btnTestDrawerClick(); });
    connect(comboStyle, &QComboBox::activated, this, handler([this] { comboStyleChange(); }));
    connect(comboLang, &QComboBox::activated, this, handler([this] { comboLangSelect(); }));
    click(btnFixReceipt, [this] { btnFixReceiptClick(); });
    click(btnGetErrCode, [this] { btnGetErrCodeClick(); });

    // Entering and leaving controls, mouse presses on the rights switches, Enter keys.
    std::vector<QObject*> watched{comboLoginName,  editLoginPass,   comboUserName, editUserPass,   editTcpIp,
                                  editTcpIpv4,     editTcpIpv6,     editHttpResTime, editOutWidth, editSumOutWidth,
                                  memoCustomHeader, memoCustomFooter, comboComPort};
    // Every edit with a default is watched, so a new entry in editDefaults needs no further line
    // here. An edit that is also in the list above, such as editHttpResTime, is still filtered
    // once, because Qt moves an installed filter instead of adding a second.
    for (const auto& [edit, value] : editDefaults)
        watched.push_back(edit);
    // These edits have no entry in editDefaults on purpose of their value: editTcpPortExit writes
    // 0 for an edit it does not find there.
    zeroOnExit_ = {editDph[2], editDph[3], editDph[4], editStartUpDelay};
    for (QLineEdit* edit : zeroOnExit_)
        watched.push_back(edit);
    for (QCheckBox* sw : rightSwitches)
        watched.push_back(sw);
    for (QObject* object : watched)
        object->installEventFilter(this);
    // A combo box with an edit part reports its keys and focus through the edit.
    for (QComboBox* combo : {comboLoginName, comboUserName})
        combo->lineEdit()->installEventFilter(this);
}

// Turns focus, mouse and key events of the watched controls into the window's steps. Apart from
// the Enter keys of the log-in and focus losses to a popup, the event then goes on to the base
// class, so the control still handles it as usual.
bool TformConfig::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // The keys and focus of an editable combo box arrive at its inner edit. Replacing that edit by
    // its combo box lets the tests below name the combo box only.
    QObject* target = watched;
    if (watched == comboLoginName->lineEdit())
        target = comboLoginName;
    else if (watched == comboUserName->lineEdit())
        target = comboUserName;

    if (type == QEvent::FocusOut) {
        // An opening list or context menu takes the focus only for a while. Treating that as
        // leaving the control would run the exit step in the middle of the user's input.
        if (static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason)
            return false;
        // The first match wins, so controls with an exit step of their own must stand before the
        // general refill at the end. editHttpResTime shows why: it is also in editDefaults, but
        // has to reach editHttpResTimeExit.
        runHandler([&] {
            if (target == comboLoginName || target == comboUserName)
                comboLoginNameExit(static_cast<QComboBox*>(target));
            else if (target == editUserPass)
                editUserPassExit();
            else if (target == editTcpIp)
                editTcpIpExit();
            else if (target == editTcpIpv4 || target == editTcpIpv6)
                editTcpIpv6Exit(static_cast<QLineEdit*>(target));
            else if (target == editHttpResTime)
                editHttpResTimeExit();
            else if (target == editOutWidth)
                editOutWidthExit(editOutWidth);
            else if (target == editSumOutWidth)
                editSumOutWidthExit(editSumOutWidth);
            else if (auto* edit = qobject_cast<QLineEdit*>(target); edit && refillsOnExit(edit))
                editTcpPortExit(edit);
        });
    } else if (type == QEvent::FocusIn) {
        runHandler([&] {
            if (target == memoCustomHeader || target == memoCustomFooter)
                memoCustomHeaderEnter(static_cast<QPlainTextEdit*>(target));
            else if (target == comboComPort && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
                comboComPortEnter();  // not when its own list closes: the chosen row is not taken yet
        });
    } else if (type == QEvent::MouseButtonPress) {
        // The press comes before the toggle it causes, so the flag is up when swConnectionClick
        // runs. The event is not consumed here; otherwise the switch would not change at all.
        for (QCheckBox* sw : rightSwitches)
            if (target == sw)
                swConnectionMouseDown();
    } else if (type == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Key_Return is the main key and Key_Enter the one on the number pad. Returning true ends
        // the event; passed on, it could make the dialog press its default button.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (target == comboLoginName) {
                // Moving the focus also makes the combo box lose it, so comboLoginNameExit turns
                // the typed name into a selection before the password is entered.
                editLoginPass->setFocus();
                return true;
            }
            if (target == editLoginPass) {
                runHandler([this] { buttonLogInClick(); });
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Decides whether editTcpPortExit is called at all. The edits come from two places: editDefaults
// holds a number for each, while those in zeroOnExit_ have none and become 0.
bool TformConfig::refillsOnExit(QLineEdit* edit) const
{
    return editDefaults.count(edit) > 0 || std::find(zeroOnExit_.begin(), zeroOnExit_.end(), edit) != zeroOnExit_.end();
}

// ----- captions -----

const TformConfig::CaptionKeys& TformConfig::captionKeys()
{
    // Each name serves twice, as the object name of a control and as the key of its translation,
    // so renaming a control means renaming it here and in the translations. The group must fit the
    // type: a tool button listed under `buttons` would not be found. `labelledEdits` names the
    // edits whose captions have no name themselves.
    static const CaptionKeys keys{
        .labels = {
            "labelLang",        "labelAccessControl", "labelDeleteControl", "labelMsgId",          "labelAppId",
            "labelDebug",       "labelMsg",           "labelInputTimer",    "labelStartUpDelay",   "labelException",
            "labelReleaseInput", "labelDelInput",     "labelCopyInput",     "labelCurrencies",     "labelConnection",
            "labelEKasa",       "labelVats",          "labelEmail",         "labelRound",          "labelUsers",
            "labelExpert",      "labelListener",      "labelDelInfo",       "labelTest",           "labelSkuba",
            "labelUseTcpListener", "labelListenerPort", "labelListenerAddres", "labelFilterAddress", "labelListenerInactivity",
            "labelListenerTimeout", "labelName",      "labelPass",          "labelWrongPass",      "labelOfflineMsg",
            "labelCalcSum",     "labelPayer",         "labelPortable",      "labelELX5200",        "labelHeader",
            "labelFooter",      "labelOpenDrw",       "labelFontBold",      "labelFontHigh",       "labelFontNorm",
            "labelPrnInit",     "labelTenders",       "labelOutWidth",      "labelSum",            "labelOutSumWidth",
            "labelLogin",       "labelLoginPass",     "labelLoginName",     "labelBillCopy",       "labelMailTimeout"},
        .labelledEdits = {
            "editCertPass", "editDph1",     "editDph2",      "editDph3",       "editDph5",       "editDph4",
            "editAuthPath", "editIdPath",   "editTcpIp",     "editInfoPath",   "editOutputPath", "editBillPath",
            "edKoeficient1", "edKoeficient2", "edKoeficient3", "edValidNum1", "edValidNum2",    "edValidNum3"},
        .speedButtons = {
            "btnUser",  "btnRound",           "btnLx5200",   "btnDphEmail",     "btnEKasa",
            "btnConnection", "btnListener",   "btnELx5200Settings", "btnTenders", "btnHeaderFooter",
            "btnFiles", "btnTcpServer",       "btnEkasaUser", "btnEkasaImport", "btnExpert"},
        .buttons = {
            "btnSaveDph",    "btnSetTest",     "btnRoundSet",   "btnInputDial",  "btnDeleteIp",   "btnAddIp",
            "btnListAuth",   "btnListIdentify", "btnLoadImport", "buttonLogin",  "btnRefreshAuth", "btnWriteImport",
            "btnRegisterMsg", "btnSaveConfig", "btnInfoDial",   "btnOutputDial", "btnTestDrawer"},
    };
    return keys;
}

void TformConfig::applyLanguage()
{
    // The key is also handed over as the second argument, where the other calls pass their default
    // text.
    auto text = [](const char* key) { return toQString(Lang::translate(key, key)); };
    const CaptionKeys& keys = captionKeys();
    // findChild searches all levels below the window, so the cards need not be named. A name
    // without a matching control is skipped.
    for (const char* name : keys.labels)
        if (auto* label = findChild<QLabel*>(QString::fromLatin1(name)))
            label->setText(text(name));
    for (const char* name : keys.labelledEdits) {
        auto* edit = findChild<QLineEdit*>(QString::fromLatin1(name));
        // A name that is not found gives a null edit; no caption is entered under null, so the
        // lookup fails and nothing is written.
        if (auto found = editLabels_.find(edit); found != editLabels_.end())
            found->second->setText(text(name));
    }
    for (const char* name : keys.speedButtons)
        if (auto* button = findChild<QToolButton*>(QString::fromLatin1(name)))
            button->setText(text(name));
    for (const char* name : keys.buttons)
        if (auto* button = findChild<QPushButton*>(QString::fromLatin1(name)))
            button->setText(text(name));
    // Handled apart from the lists because these two have readable default texts, and because the
    // check box fits none of the four control types searched above.
    chbLocalHost->setText(toQString(Lang::translate("chbLocalHost", "Localhost")));
    labelQorvReadTout->setText(toQString(Lang::translate("labelQorvReadTout", "Read timeout")));
}

// ----- showing, closing, destroying -----

void TformConfig::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimised window.
    // FormShow must run only when the program itself shows the window, or it would start over
    // under the user's hands.
    if (!event->spontaneous())
        runHandler([this] { FormShow(); });
}

// Qt leads both the Escape key and the window's close button here, so this one place covers them.
// FormClose runs first, while the window is still showing.
void TformConfig::reject()
{
    runHandler([this] { FormClose(); });
    QDialog::reject();
}

// ----- small shared pieces -----

std::string TformConfig::memoText(const QPlainTextEdit* memo)
{
    QString text = memo->toPlainText();
    // The editor separates lines with a single line feed, while the text handed out uses carriage
    // return and line feed: "a", "b" on two lines becomes "a\r\nb". The step relies on toPlainText
    // giving no carriage returns, as they would be doubled.
    text.replace(u'\n', QStringLiteral("\r\n"));
    return fromQString(text);
}

void TformConfig::setMemoText(QPlainTextEdit* memo, const std::string& text)
{
    QString wide = toQString(text);
    // The reverse of memoText. A text with single line feeds is shown the same way, but comes back
    // from memoText with "\r\n", so comparing stored and read text can show a difference where
    // nothing was typed.
    wide.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    memo->setPlainText(wide);
}

void TformConfig::showLoginPanel(bool front)
{
    // The two panels lie on each other; one of them is visible at a time.
    frontPanels_->setCurrentWidget(front ? panelLogin : panelConfig);
}

void TformConfig::addLine(QPlainTextEdit* memo, const QString& line) { memo->appendPlainText(line); }

int TformConfig::userIndex(const QComboBox* combo)
{
    const int index = combo->currentIndex();
    // Callers use the result as an index into userCopies, which has three places. No selection and
    // any entry beyond the third both give -1, which they have to test before the access.
    return index >= 0 && index <= 2 ? index : -1;
}

bool TformConfig::allowed(bool AppConfig::User::Rights::*right) const
{
    // Without a logged-in user the left side ends the test, so nothing is dereferenced and every
    // right counts as missing.
    return loggedUser && loggedUser->rights.*right;
}

void TformConfig::showSaved()
{
    labelSaved->setVisible(true);
    // Starting a running timer begins its interval again, so a second save during the three
    // seconds shows the notice for its full time.
    timerImg->start();
}

void TformConfig::clearFocus()
{
    // Acts on the control inside the window that holds the focus, not on the window itself. For a
    // watched control this raises FocusOut, so its exit step runs as if the user had left it.
    if (QWidget* focused = focusWidget())
        focused->clearFocus();
}

void TformConfig::timerImgTimer()
{
    // The timer repeats by default; without the stop it would fire every three seconds from the
    // first save on.
    timerImg->stop();
    labelSaved->setVisible(false);
}

void TformConfig::animate(const QString& text)
{
    // The main window's hook may be unset, in which case the text is dropped. stopAnimation
    // follows the same rule.
    if (mainWindow.animate)
        mainWindow.animate(text);
}

void TformConfig::stopAnimation()
{
    if (mainWindow.stopAnimation)
        mainWindow.stopAnimation();
}
