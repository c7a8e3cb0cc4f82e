// Every caption and every fixed-width value of the configuration window shows whole.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QStyle>
#include <QHeaderView>
#include <QTreeWidget>

#include <filesystem>
#include <functional>

#include "common/Lang.h"
#include "tests/configdialog/ConfigDialogSupport.h"
#include "tests/support/CutControls.h"
#include "tests/support/StyleSweep.h"
#include "ui/widgets/Styles.h"
#include "ui/widgets/TextFit.h"

namespace configtest {
namespace {

/// Serves the posted events a few rounds: a layout request climbs one level of nested widgets a
/// round, and a larger font changes the deepest ones.
void settle()
{
    for (int round = 0; round < 8; ++round)
        QApplication::processEvents();
}

/// Shows the window, logs in and walks every card and sub-card with each fixed-width edit at its
/// longest value; the controls cut anywhere.
std::vector<std::string> captionsCutInEveryCard(TformConfig& f, const std::function<void()>& show,
                                                const std::function<void()>& logIn)
{
    show();
    settle();
    std::vector<std::string> cut = cutControls(&f);  // the log-in panel
    logIn();
    // The longest value each edit of a fixed-width content takes.
    const std::pair<const char*, const char*> longest[] = {
        {"editTcpIpv4", "255.255.255.255"},
        {"editTcpIpv6", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
        {"editTcpServerAddress", "255.255.255.255"},
        {"editTcpServerPort", "65535"},
        {"editTcpMaxTimeout", "99999"},
        {"editTcpServerRead", "99999"},
        {"editPTlac", "99999"},
        {"editDelay", "99999"},
        {"editTcpIp", "255.255.255.255:65535"},
        {"editTcpReadTime", "99999"},
        {"editTcpConTime", "99999"},
        {"editStartUpDelay", "99999"},
        {"editHttpResTime", "99999"},
        {"editDph1", "99"},
        {"editDph5", "99"},
        {"editOutWidth", "999"},
        {"editSumOutWidth", "999"},
        {"editMailPort", "65535"},
        {"editMailTime", "99999"},
        {"editInitSeq", "0x1B,0x70,0x01,0x20,0x80,0x1B,0x70,0x00,0x20,0x80"},
        {"editNormalFont", "0x1B,0x70,0x01,0x20,0x80,0x1B,0x70,0x00,0x20,0x80"},
        {"editHighFont", "0x1B,0x70,0x01,0x20,0x80,0x1B,0x70,0x00,0x20,0x80"},
        {"editBoldFont", "0x1B,0x70,0x01,0x20,0x80,0x1B,0x70,0x00,0x20,0x80"},
        {"editOpenDrw", "0x1B,0x70,0x01,0x20,0x80,0x1B,0x70,0x00,0x20,0x80"},
        {"editBcParams", "0x02,0x00,0x32,0x03"},
        {"editPlat2", "Stravne li"},
        {"editFixReceipt", "9999999999"},
    };
    f.btnSaveConfig->setText(QStringLiteral("Save configuration"));
    for (const auto& [name, value] : longest) {
        auto* edit = f.findChild<QLineEdit*>(QString::fromLatin1(name));
        EXPECT_NE(edit, nullptr) << name;
        if (!edit)
            continue;
        edit->setText(QString::fromLatin1(value));
    }
    // Every card and every sub-card in turn.
    for (int card = 0; card < f.cpanelConfig->count(); ++card) {
        f.cpanelConfig->setCurrentIndex(card);
        const QList<QStackedWidget*> inner = f.cpanelConfig->widget(card)->findChildren<QStackedWidget*>();
        const int pages = inner.empty() ? 1 : inner.front()->count();
        for (int page = 0; page < pages; ++page) {
            if (!inner.empty())
                inner.front()->setCurrentIndex(page);
            settle();
            for (const std::string& control : cutControls(&f))
                cut.push_back(control);
        }
    }
    std::sort(cut.begin(), cut.end());
    cut.erase(std::unique(cut.begin(), cut.end()), cut.end());
    return cut;
}

TEST_F(ConfigDialogTest, EveryCaptionAndFixedWidthValueShowsWholeInBothShippedLanguagesAndEveryStyle)
{
    start();
    const QFont standard = QApplication::font();
    stylesweep::underEveryStyleAt({0, 12}, dialogs, [&](int points) {
        for (const char* code : {"SK", "EN"}) {
            SCOPED_TRACE(code);
            for (const char* name : {"SK.lang", "EN.lang"})
                std::filesystem::copy_file(std::filesystem::path(ZR_SOURCE_DIR) / "app/lang" / name,
                                           folder.file(name), std::filesystem::copy_options::overwrite_existing);
            Lang::setLanguage(code);
            ASSERT_EQ(Lang::currentLanguage(), code);
            makeForm();
            form->applyLanguage();  // as the main window does at its first activation
            form->setModel(model.get());
            EXPECT_EQ(captionsCutInEveryCard(
                          *form, [&] { show(); }, [&] { logIn(u"Admin", u"tajne"); }),
                      std::vector<std::string>{});
            // The window keeps its size where its controls fit it.
            if (points == standard.pointSize()) {
                EXPECT_EQ(form->size(), QSize(561, 417));
            }
            form.reset();
        }
    });
    // No later test in this process sees the shipped texts (nor a larger font or a named style).
    folder.write("SK.lang", "");
    Lang::setLanguage("SK");
}

TEST_F(ConfigDialogTest, ThePeerListsColumnsKeepTheirWidthsAtTheDefaultFontAndGrowWithALargerOne)
{
    start();
    config().tcpListener.peers() = {{"255.255.255.255", true}, {"10.0.0.5", false}};
    const QFont standard = QApplication::font();
    stylesweep::underEveryStyleAt({0, 14}, dialogs, [&](int points) {
        makeForm();
        form->setModel(model.get());
        showAsAdmin();
        form->cpanelConfig->setCurrentWidget(form->cardFiles);
        form->cpanelFiles->setCurrentWidget(form->cardTcpServer);
        settle();
        QTreeWidget* list = form->listViewTcpServer;
        ASSERT_EQ(list->topLevelItemCount(), 2);
        // What Qt's own list needs for its rows and headings.
        const auto fits = [list] {
            const auto* view = static_cast<const QAbstractItemView*>(list);
            for (int column : {0, 1}) {
                EXPECT_GE(list->columnWidth(column), view->sizeHintForColumn(column)) << column;
                EXPECT_GE(list->columnWidth(column), list->header()->sectionSizeHint(column)) << column;
            }
        };
        fits();
        if (points == standard.pointSize()) {
            EXPECT_EQ(list->columnWidth(0), 60);
            EXPECT_GE(list->columnWidth(1), 170);
            // A larger font that reaches the list once it is shown: the columns fit again.
            QFont larger = list->font();
            larger.setPixelSize(24);
            list->setFont(larger);
            settle();
            SCOPED_TRACE("a larger font after the showing");
            EXPECT_GT(list->columnWidth(0), 60);
            fits();
        }
        form.reset();
    });
}

}  // namespace
}  // namespace configtest
