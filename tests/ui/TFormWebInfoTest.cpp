/*
 * Checks a window whose text view shows one web address as a link and leaves opening it to the
 * desktop. The first test opens and closes the same window twice, to show that each showing
 * rewrites the view. The second puts a script named xdg-open first on PATH, so that a link handed
 * to the desktop leaves its arguments in a file.
 */
#include "ui/windows/TFormWebInfo.h"

#include <QPushButton>
#include <QTextBrowser>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/support/TempFolder.h"
#include "tests/ui/WindowTestSupport.h"

namespace windowtest {
namespace {

using WebInfoWindow = WindowTest;

TEST_F(WebInfoWindow, EachShowingPutsTheHttpsAddressInTheView)
{
    TFormWebInfo form;
    EXPECT_TRUE(TFormWebInfo::address().startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(TFormWebInfo::address().endsWith(QStringLiteral("//lx5200b//webinfo.html")));
    for (int showing = 0; showing < 2; ++showing) {
        form.Browser->setPlainText(QStringLiteral("stale"));
        form.show();
        EXPECT_EQ(form.Browser->toPlainText(), TFormWebInfo::address());
        EXPECT_TRUE(form.Browser->toHtml().contains(QStringLiteral("href=\"") + TFormWebInfo::address()));
        form.btnClose->click();
        EXPECT_FALSE(form.isVisible());
    }
    EXPECT_FALSE(form.Browser->openLinks());
}

TEST_F(WebInfoWindow, TheLinkOpensOnlyThePageThroughTheDesktop)
{
    TempFolder folder;
    const std::string record = folder.file("opened");
    folder.write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record + "'\n");
    std::filesystem::permissions(folder.file("xdg-open"), std::filesystem::perms::owner_all);
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The folder stands before the old PATH, so the script hides an installed xdg-open.
    setenv("PATH", (folder.path() + ":" + savedPath).c_str(), 1);

    TFormWebInfo form;
    form.show();
    // The foreign address goes first: were it opened as well, its line would break the exact
    // comparison at the end.
    emit form.Browser->anchorClicked(QUrl(QStringLiteral("https://elsewhere.example/x")));
    emit form.Browser->anchorClicked(QUrl(TFormWebInfo::address()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!folder.exists("opened") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    setenv("PATH", savedPath.c_str(), 1);
    // The shell creates the file before printf fills it, so existing is not yet complete; the
    // pause also lets an unwanted second line arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(folder.read("opened"), fromQString(TFormWebInfo::address()) + "\n");
}

}  // namespace
}  // namespace windowtest
