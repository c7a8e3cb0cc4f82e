// Log-in, rights, navigation and the users card of the configuration window.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QToolButton>

#include "common/Lang.h"
#include "ekasa/Pkcs12Certificate.h"
#include "model/TolmarModel.h"
#include "ui/config/TformConfig.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/QtText.h"
#include "ui/widgets/Styles.h"

namespace {

using Rights = AppConfig::User::Rights;

/// The rights in the order of the switches' Tags 1 to 9.
constexpr std::array<bool Rights::*, 9> kRightsByTag{&Rights::listener, &Rights::connection, &Rights::ekasa,
                                                     &Rights::dph,      &Rights::email,      &Rights::round,
                                                     &Rights::users,    &Rights::expert,     &Rights::lx5200};

}  // namespace

void TformConfig::btnListenerClick(QToolButton* sender)
{
    if (!sender || !sender->isEnabled())
        return;
    // The tag is the page number in the stack: buildNavigation numbers the buttons 0 to 7 in the
    // order in which the cards are added.
    cpanelConfig->setCurrentIndex(sender->property("tag").toInt());
}

void TformConfig::btnConnectionClick(QToolButton* sender) { btnListenerClick(sender); }

void TformConfig::cpanelConfigCardChange(int /*previous*/, int next)
{
    QWidget* card = cpanelConfig->widget(next);
    // Entering the users card starts again with the first user. setCurrentIndex does not raise the
    // activated signal, so the switches have to be filled by the direct call.
    if (card == cardUsers) {
        if (comboUserName->count() > 0)
            comboUserName->setCurrentIndex(0);
        comboUserNameChange();
    } else if (card == cardExpert) {
        updateTestModeButton();
        const int found = comboStyle->findText(toQString(Styles::activeStyleName()), Qt::MatchFixedString);
        if (found >= 0)
            comboStyle->setCurrentIndex(found);
    }
}

void TformConfig::buttonLogInClick()
{
    if (comboLoginName->currentIndex() < 0 || !model)
        return;
    // The result replaces loggedUser even when the check fails, so after a wrong password
    // allowed() refuses every right.
    loggedUser = model->checkLogin(comboLoginName->currentText().toStdU16String(),
                                   editLoginPass->text().toStdU16String());
    if (loggedUser) {
        applyRights(*loggedUser);
        editLoginPass->clear();
        labelWrongPass->setVisible(false);
        showLoginPanel(false);
    } else {
        labelWrongPass->setVisible(true);
    }
}

void TformConfig::applyRights(const AppConfig::User& user)
{
    const Rights& r = user.rights;
    btnListener->setEnabled(r.listener);
    btnConnection->setEnabled(r.connection);
    btnEKasa->setEnabled(r.ekasa);
    btnDphEmail->setEnabled(r.dph || r.email);
    btnLx5200->setEnabled(r.lx5200);
    btnRound->setEnabled(r.round);
    btnUser->setEnabled(r.users);
    btnExpert->setEnabled(r.expert);
    gbEmail->setEnabled(r.email);
    panelDph->setEnabled(r.dph);
    // Must stay in the order of cardList_, because the loop pairs both by position. Disabling the
    // card as well as its button blocks a card that is already open.
    const std::array<QToolButton*, 8> buttons{btnListener, btnConnection, btnEKasa, btnDphEmail,
                                              btnLx5200,   btnRound,      btnUser,  btnExpert};
    for (std::size_t k = 0; k < buttons.size(); ++k)
        cardList_[k]->setEnabled(buttons[k]->isEnabled());
}

// ----- users card -----

void TformConfig::comboUserNameChange()
{
    const int index = userIndex(comboUserName);
    if (index < 0)
        return;
    // Without this, a password typed for one user would be stored for the next one when the edit
    // loses the focus.
    editUserPass->clear();
    // setChecked raises toggled and so reaches swConnectionClick, which ignores it because no
    // mouse press has set rightsSwitchPressed.
    for (std::size_t k = 0; k < rightSwitches.size(); ++k)
        rightSwitches[k]->setChecked(userCopies[index].rights.*kRightsByTag[k]);
}

void TformConfig::swConnectionMouseDown() { rightsSwitchPressed = true; }

void TformConfig::swConnectionClick(QCheckBox* sender)
{
    if (!sender || !rightsSwitchPressed)
        return;
    const int index = userIndex(comboUserName);
    if (index < 0)
        return;
    // Tags count from 1 and the table from 0: tag 4 is kRightsByTag[3], the dph right. The range
    // test guards the array access.
    const int tag = sender->property("tag").toInt();
    if (tag < 1 || tag > 9)
        return;
    bool& right = userCopies[index].rights.*kRightsByTag[tag - 1];
    if (isSaving() || !allowed(&Rights::users)) {
        // Not stored: the switch goes back to the right it shows.
        rightsSwitchPressed = false;
        // The flag is already down here, so the toggled signal raised by this call returns at the
        // first test instead of running the refusal again.
        sender->setChecked(right);
        return;
    }
    right = sender->isChecked();
    rightsSwitchPressed = false;
    if (index == comboLoginName->currentIndex())
        applyRights(userCopies[index]);
}

void TformConfig::editUserPassExit()
{
    // An empty edit means no change; the hash held in userCopies stays.
    if (editUserPass->text().isEmpty())
        return;
    const int index = userIndex(comboUserName);
    if (index < 0 || !allowed(&Rights::users))
        return;
    if (isSaving()) {
        dialogsLocator->showMessage(Lang::translate("stillSaving", "Please wait until saving is finished"));
        return;
    }
    userCopies[index].pass = OpenSSL::sha256Base64(fromQString(editUserPass->text()));
}

void TformConfig::comboLoginNameExit(QComboBox* sender)
{
    if (!sender || sender->count() == 0)
        return;
    const QString typed = sender->currentText();
    int selected = -1;
    // Compares whole texts, case included, and does not stop at a hit, so the last of several
    // equal names wins. A text that matches no entry leaves the selection as it was.
    for (int k = 0; k < sender->count(); ++k)
        if (sender->itemText(k) == typed)
            selected = k;
    if (selected < 0)
        return;
    sender->setCurrentIndex(selected);
    // A user chosen by typing gets the steps of a choice from the list.
    if (sender == comboUserName)
        comboUserNameChange();
}

// The password is readable only while Button2 is held down. The button takes no focus, so the
// press does not count as leaving the edit.
void TformConfig::Button2MouseDown() { editLoginPass->setEchoMode(QLineEdit::Normal); }

void TformConfig::Button2MouseUp()
{
    editLoginPass->setEchoMode(QLineEdit::Password);
    clearFocus();
}
