/*
 * Checks the main agent window and the dialogs and windows around it, all in one process. Each
 * test builds its own WindowFixture and starts the form with a short Agent.ini text (or, in the
 * first test, with no such file). It then drives the form through actions, QTest input or a local
 * TCP client. Results are read back from the widgets, from the engine reached through services(),
 * and from the log lines the fixture collects. Modal dialogs are checked through withModal, which
 * runs a check callback while the dialog is open. The tray tests here expect a platform without a
 * notification area, and the last test calls the Qt message filter functions directly.
 */
#include "app/About.h"
#include "app/AgentF.h"
#include "app/HelpWindow.h"
#include "app/TApplication.h"
#include "app/TrayIcon.h"
#include "common/ProfileFile.h"
#include "engine/QtMessages.h"
#include "support/ExchangeAgentFixture.h"
#include "support/ModalDialog.h"
#include "support/QtPrinters.h"
#include "support/WaitFor.h"
#include "support/WindowFixture.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(WindowTest, HeadlessRunLogsTheMissingFileInsteadOfABox)
{
    // start() is called without any configuration text, so Agent.ini is missing. The first four
    // entries are the start marker, the fallback for the unreadable TCP/IP settings, the opened
    // socket and the missing file, which is logged instead of being shown in a box.
    WindowFixture window;
    window.start();
    // The default port's line follows; whether COM2 exists depends on the machine.
    EXPECT_EQ(window.logEntries().mid(0, 4),
        (QStringList{"---- Start Tarvo Agent ----",
            "!Err Nastavení brány TCP/IP nelze přečíst: naslouchá se jen na 127.0.0.1 a klienti smějí jen číst",
            "-OK- Otevření socketu TCP/IP", "!Err Neexistuje soubor Agent.ini"}));
}

TEST(WindowTest, ClosingStopsTheTickAndDestroyingDropsTheClients)
{
    WindowFixture window;
    TForm1 &form = window.startWith("[Set]\n");
    AgentServices &engine = form.services();
    QSignalSpy closed(&form, &TForm1::closed);

    QTcpSocket client;
    // The client connects to whatever port the agent's server socket is listening on.
    client.connectToHost(QHostAddress::LocalHost, engine.serverSocket().port());
    ASSERT_TRUE(waitFor([&]() { return engine.serverSocket().clientCount() == 1; }));
    EXPECT_EQ(engine.log().statusText(), "OnClientConnect 127.0.0.1");
    // The port is saved now, because after the form is reset the engine reference no longer points
    // at a live object.
    const quint16 port = engine.serverSocket().port();

    form.show();
    // close() succeeds, emits closed exactly once and stops the tick timer, while the form object
    // itself still exists.
    EXPECT_TRUE(form.close());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(engine.pollingCycle().timerTick().isRunning());

    // Destroying the form is what drops the client; afterwards only the local socket and the saved
    // port are used.
    window.form.reset();
    EXPECT_TRUE(waitFor([&]() { return client.state() == QAbstractSocket::UnconnectedState; }));
    QTcpServer again;
    // Listening on the same port succeeds only once the destroyed agent has given it up.
    EXPECT_TRUE(again.listen(QHostAddress::AnyIPv4, port));
}

TEST(WindowTest, ErrorEscapingAHandlerIsShownAndTheProgramGoesOn)
{
    WindowFixture window;
    TForm1 &form = window.startWith("[Set]\n");
    auto *application = qobject_cast<TApplication *>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);
    // The lambda holds a reference to the form, so the display is cleared again before the fixture
    // destroys the form at the end of the test.
    application->setErrorDisplay([&form](const QString &message) { form.ShowException(message); });

    bool ranAfter = false;
    // The 0 ms timer throws from inside an event handler, and the 1 ms timer runs after it; when
    // ranAfter becomes true, the event loop has survived the exception.
    QTimer::singleShot(0, &form, []() { throw ProfileWriteError("Nelze zapsat soubor Agent.ini"); });
    QTimer::singleShot(1, &form, [&]() { ranAfter = true; });
    EXPECT_TRUE(waitFor([&]() { return ranAfter; }));
    application->setErrorDisplay({});

    // The message of the escaped exception ends up as the newest log line, with the "!Err" mark.
    EXPECT_EQ(window.logEntries().last(), "!Err Nelze zapsat soubor Agent.ini");
}

TEST(WindowTest, CaptionSizeAndLayout)
{
    WindowFixture window;
    TForm1 &form = window.startWith("[Set]\n");
    EXPECT_EQ(form.windowTitle(), "Tarvo Agent");
    EXPECT_EQ(form.size(), QSize(493, 368));
    EXPECT_EQ(form.Button4->text(), "Skrýt");
    EXPECT_TRUE(form.Button4->isDefault());
    EXPECT_EQ(form.ListBox1->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_TRUE(QFontInfo(form.ListBox1->font()).fixedPitch());

    form.show();
    form.resize(800, 600);
    // Processing events lets the resize and the relayout take effect before any geometry is read.
    QCoreApplication::processEvents();
    const int width = form.centralWidget()->width();
    const int height = form.centralWidget()->height() + form.StatusBar1->height();
    // The list starts 7 pixels in and is 16 pixels narrower than the central widget: at a width of
    // 784 it is 768 wide. Its height is the central widget's height plus the status bar's height,
    // minus 70.
    EXPECT_EQ(form.ListBox1->geometry(), QRect(7, 0, width - 16, height - 70));
    // The button sits 8 pixels below the list's height, and its right edge is 8 pixels from the
    // right edge of the central widget.
    EXPECT_EQ(form.Button4->y(), form.ListBox1->height() + 8);
    EXPECT_EQ(form.Button4->x() + form.Button4->width(), width - 8);
}

TEST(WindowTest, ListAndStatusBarShowTheLog)
{
    WindowFixture window;
    TForm1 &form = window.startWith("[Set]\n");
    EventLog &log = form.services().log();
    log.WriteLog({Event::AgentStarted});
    // The view is filled only by refreshView, so the counts are compared after calling it.
    log.refreshView();
    EXPECT_EQ(form.ListBox1->model()->rowCount(), log.lineCount());
    EXPECT_EQ(form.ListBox1->currentIndex().row(), log.lineCount() - 1) << "the newest line is selected";
    // The status bar shows the line with wider spacing than the stored log entry "---- Start Tarvo
    // Agent ----".
    EXPECT_EQ(form.StatusText->text(), "----     Start Tarvo Agent ----");

    // A click in the list is the log's selection.
    form.ListBox1->setCurrentIndex(form.ListBox1->model()->index(0, 0));
    EXPECT_EQ(log.selectedRow(), 0);
}

TEST(WindowTest, StopAndResumeTheTick)
{
    ExchangeAgentFixture exchange;
    ASSERT_TRUE(exchange.linked);
    // The simulator takes this command before the agent starts.
    exchange.simulator.command(u"silent");
    // Port points the agent at the simulator, and Interval 10 makes the tick run fast.
    exchange.agent.dir.write("Agent.ini", "[Set]\r\nPort=" + exchange.port().toUtf8() +
                                               "\r\n[Timer]\r\nInterval=10\r\nMaxTick=1000\r\n");
    WindowFixture window;
    AgentEnvironment env = exchange.agent.environment();
    TForm1 &form = window.start(env);
    const PollingCycle &cycle = form.services().pollingCycle();
    // One request reaching the simulator shows that the tick is running before the test stops it.
    ASSERT_TRUE(waitFor([&]() { return exchange.simulator.requests().size() == 1; }));
    // The first caption has no accelerator; after each toggle it reads "&Obnovit" and then
    // "&Zastavit".
    EXPECT_EQ(form.Zastavit1->text(), "Zastavit");

    form.Zastavit1->trigger();
    EXPECT_EQ(form.Zastavit1->text(), "&Obnovit");
    EXPECT_FALSE(cycle.timerTick().isRunning());
    form.Zastavit1->trigger();
    EXPECT_EQ(form.Zastavit1->text(), "&Zastavit");
    EXPECT_TRUE(cycle.timerTick().isRunning());
}

}  // namespace

namespace {

// One expected row of the menu table: a pointer to member that picks the action from the form, its
// caption, tooltip, status tip, HelpContext property and shortcut. An empty tooltip means the
// tooltip is derived from the caption.
struct MenuItemCase {
    QAction *TForm1::*item;
    const char *caption;
    const char *tooltip;
    const char *statusTip;
    int helpContext;
    QKeySequence shortcut;
};

TEST(WindowMenuTest, ItemsCaptionsHintsHelpContextsAndShortcutsAsTheMenuTable)
{
    WindowFixture window;
    TForm1 &form = window.startWith("[Set]\n");

    const QList<QAction *> menus = form.menuBar()->actions();
    QStringList menuCaptions;
    for (const QAction *menu : menus)
        menuCaptions << menu->text();
    EXPECT_EQ(menuCaptions, (QStringList{"&Agent", "Na&stavení", "&Nápověda"}));

    const MenuItemCase items[] = {
        {&TForm1::ShowOnTrayClick, "&Skrýt", "Do lišty", "Skrýt okno do systémové lišty", 0, {}},
        {&TForm1::Ukonit1, "&Ukončit", "Ukončit program", "Ukončit program", 0, {}},
        {&TForm1::Zastavit1, "Zastavit", "", "", 0, {}},
        {&TForm1::Mail6021, "Mail&602", "Nastavení Mail602", "Nastavení Mail602", 101, {}},
        {&TForm1::LoklnTrapy1, "&Lokální Trapy", "", "", 104, {}},
        {&TForm1::Volbasriovhoportu1, "&Volba sériového portu", "Určení portu pro komunikaci s ústřednou",
            "Určení portu pro komunikaci s ústřednou", 103, {}},
        {&TForm1::VpisuLogu1, "Výpisu Lo&gu", "", "", 102, {}},
        {&TForm1::tovn1, "Účtování", "", "", 0, {}},
        {&TForm1::Obsah1, "Obsah", "", "", 0, QKeySequence(Qt::SHIFT | Qt::Key_F1)},
        {&TForm1::Kontextovnpovda1, "Kontextová nápověda", "", "", 0, QKeySequence(Qt::Key_F1)},
        {&TForm1::Jakpouvatnpovdu1, "Používání nápovědu ", "", "", 0, {}},
        {&TForm1::Oaplikaci1, "&O aplikaci...", "O aplikaci", "O aplikaci", 0, {}},
    };
    // The order is checked separately, by flattening each top-level menu's items and writing
    // separators as "-", because the table holds no separators.
    QStringList order;
    for (const QAction *menu : menus)
        for (const QAction *item : menu->menu()->actions())
            order << (item->isSeparator() ? QStringLiteral("-") : item->text());
    EXPECT_EQ(order,
        (QStringList{"&Skrýt", "-", "&Ukončit", "Zastavit", "Mail&602", "&Lokální Trapy", "&Volba sériového portu",
            "Výpisu Lo&gu", "Účtování", "Obsah", "Kontextová nápověda", "Používání nápovědu ", "-", "&O aplikaci..."}));
    for (const MenuItemCase &c : items) {
        const QAction *item = form.*c.item;
        const QString caption = QString::fromUtf8(c.caption);
        EXPECT_EQ(item->text(), caption);
        // An item without a hint shows its caption as tooltip, as Qt does.
        EXPECT_EQ(item->toolTip(), *c.tooltip ? QString::fromUtf8(c.tooltip) : QString(caption).remove('&').trimmed())
            << c.caption;
        EXPECT_EQ(item->statusTip(), QString::fromUtf8(c.statusTip)) << c.caption;
        // An action without the property gives an invalid QVariant, whose toInt() is 0, so those
        // rows expect 0.
        EXPECT_EQ(item->property("HelpContext").toInt(), c.helpContext) << c.caption;
        EXPECT_EQ(item->shortcut(), c.shortcut) << c.caption;
    }
}

TEST(WindowMenuTest, HighlightingAnItemShowsItsLongHintInTheStatusBar)
{
    WindowFixture window;
    TForm1 &form = window.startWith("[Set]\n");
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QMenu *agent = form.menuBar()->actions().first()->menu();
    // Clicking the first menu bar title opens the "&Agent" menu; the Down key then highlights its
    // first item.
    QTest::mouseClick(
        form.menuBar(), Qt::LeftButton, {}, form.menuBar()->actionGeometry(form.menuBar()->actions().first()).center());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(agent));
    QTest::keyClick(agent, Qt::Key_Down);
    ASSERT_EQ(agent->activeAction(), form.ShowOnTrayClick);
    EXPECT_TRUE(waitFor([&]() { return form.StatusBar1->currentMessage() == "Skrýt okno do systémové lišty"; }))
        << form.StatusBar1->currentMessage().toStdString();
    // The popup is closed so that it does not outlive the form when the fixture ends.
    agent->close();
}

TEST(WindowTrayTest, WithoutANotificationAreaEnterMinimisesAndSaysSo)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "the offscreen platform has no tray";
    WindowFixture window;
    TForm1 &form = window.startWith("[Set]\n");
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    // Return is pressed on the list, not on the button. With no notification area, the window is
    // minimised rather than hidden, so it can still be brought back.
    QTest::keyClick(form.ListBox1, Qt::Key_Return);
    EXPECT_TRUE(waitFor([&]() { return form.isMinimized(); }));
    EXPECT_TRUE(form.isVisible()) << "a hidden window could not be brought back";
    EXPECT_FALSE(form.Tray->TrayIconShown());
    // The status bar is read after refreshView has pushed the log into the view.
    form.services().log().refreshView();
    EXPECT_EQ(form.StatusText->text(), "Systémová lišta není k dispozici: okno je jen minimalizováno");
}

// Uses the tray menu's actions directly, without any tray host or real input.
TEST(WindowTrayTest, PopupMenuShowsAndEnds)
{
    WindowFixture window;
    TForm1 &form = window.startWith("[Set]\n");
    QSignalSpy closed(&form, &TForm1::closed);
    const QList<QAction *> items = form.Tray->PopupMenu1->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), "&Zobrazit");
    EXPECT_EQ(form.Tray->PopupMenu1->defaultAction(), items[0]);
    EXPECT_EQ(items[1]->text(), "&Ukončit");

    // Hiding the form first shows that "Zobrazit" brings it back; "Ukončit" then emits closed
    // once.
    form.hide();
    form.Tray->Zobrazit1->trigger();
    EXPECT_TRUE(form.isVisible());
    form.Tray->Ukonit2->trigger();
    EXPECT_EQ(closed.count(), 1);
}

TEST(AboutBoxTest, CaptionContentAndBuildStampOnDoubleClick)
{
    WindowFixture window;
    TForm1 &form = window.startWith("[Set]\n");
    const bool opened = withModal<TAboutBox>([&]() { form.Oaplikaci1->trigger(); },
        [](TAboutBox &about) {
            EXPECT_EQ(about.windowTitle(), "O aplikaci");
            EXPECT_EQ(about.size(), QSize(348, 227));
            EXPECT_EQ(about.ProductName->text(), "Tarvo Agent");
            EXPECT_TRUE(about.ProductName->font().bold());
            EXPECT_EQ(about.Version->text(), "Verze 1.55");
            EXPECT_EQ(about.OKButton->text(), "Zrušit");
            // The third label stays empty until the second label is double clicked.
            EXPECT_EQ(about.Label3->text(), "");
            QTest::mouseDClick(about.Label2, Qt::LeftButton);
            // The stamp expected is a capitalised three-letter month, a day padded with a space, a
            // four-digit year, a comma, and then hh:mm:ss.
            EXPECT_TRUE(QRegularExpression(R"(^[A-Z][a-z]{2} [ 1-3]\d \d{4},\d\d:\d\d:\d\d$)")
                            .match(about.Label3->text())
                            .hasMatch())
                << about.Label3->text().toStdString();
            about.OKButton->click();
        });
    EXPECT_TRUE(opened);
    // Clicking OK inside the check callback closes the dialog, so withModal returns and the box is
    // no longer visible.
    EXPECT_FALSE(form.AboutBox->isVisible());
}

TEST(HelpTest, MenuCommandsOpenContentsSearchAndHelpOnHelp)
{
    WindowFixture window;
    TForm1 &form = window.startWith("[Set]\n");
    struct Case {
        QAction *TForm1::*item;
        const char *page;
    };
    // Each contents command must open the help window on its own page, with text in the browser.
    for (const Case &c : {Case{&TForm1::Obsah1, "index.html"}, Case{&TForm1::Jakpouvatnpovdu1, "pouzivani.html"}}) {
        (form.*c.item)->trigger();
        ASSERT_NE(form.helpWindow(), nullptr);
        EXPECT_TRUE(form.helpWindow()->isVisible());
        EXPECT_EQ(form.helpWindow()->currentPage().fileName(), c.page);
        EXPECT_FALSE(form.helpWindow()->Browser->toPlainText().isEmpty());
    }

    // Context help opens the search with an empty keyword, and an empty keyword matches every page
    // in the contents.
    form.Kontextovnpovda1->trigger();
    HelpWindow &help = *form.helpWindow();
    EXPECT_EQ(help.SearchEdit->text(), "");
    EXPECT_EQ(help.searchResults().size(), help.Contents->count()) << "an empty keyword lists every page";
}

TEST(HelpTest, SearchIgnoresCaseAndDiacritics)
{
    WindowFixture window;
    TForm1 &form = window.startWith("[Set]\n");
    form.Kontextovnpovda1->trigger();
    HelpWindow &help = *form.helpWindow();
    struct Case {
        const char *keyword;
        const char *expectedTitle;
    };
    // Each keyword must find the page title shown next to it, even when the case or the accents
    // differ: "uctovaci soubor" finds "Účtování".
    const Case cases[] = {
        {"uctovaci soubor", "Účtování"},
        {"NEVHODNÝ com", "Volba sériového portu"},
        {"Ústředna není dostupná", "Chybová hlášení !Err a co s nimi"},
        {"heslo", "Nastavení Mail602"},
    };
    for (const Case &c : cases) {
        help.SearchEdit->setText(QString::fromUtf8(c.keyword));
        EXPECT_TRUE(help.searchResults().contains(QString::fromUtf8(c.expectedTitle))) << c.keyword;
    }
    // A phrase that appears on no page gives an empty result list.
    help.SearchEdit->setText("slovo, které nikde není");
    EXPECT_TRUE(help.searchResults().isEmpty());
}

TEST(HelpTest, F1InADialogOpensItsTopic)
{
    WindowFixture window;
    TForm1 &form = window.startWith("[Set]\n");
    struct Case {
        QAction *TForm1::*item;
        const char *page;
        const char *title;
    };
    // Each settings dialog has the page named after its HelpContext in the menu table, 101 to 104.
    const Case cases[] = {
        {&TForm1::Mail6021, "101.html", "Nastavení Mail602"},
        {&TForm1::VpisuLogu1, "102.html", "Výpis logu"},
        {&TForm1::Volbasriovhoportu1, "103.html", "Volba sériového portu"},
        {&TForm1::LoklnTrapy1, "104.html", "Lokální Trapy"},
    };
    for (const Case &c : cases) {
        QString page;
        QString title;
        const bool opened = withModal<QDialog>([&]() { (form.*c.item)->trigger(); },
            [&](QDialog &dialog) {
                // F1 goes to the focused widget, as a real key press would, and to the dialog
                // itself if nothing has focus.
                QTest::keyClick(dialog.focusWidget() ? dialog.focusWidget() : &dialog, Qt::Key_F1);
                ASSERT_NE(form.helpWindow(), nullptr);
                page = form.helpWindow()->currentPage().fileName();
                title = form.helpWindow()->Browser->documentTitle();
                EXPECT_TRUE(dialog.isVisible()) << "F1 does not close the dialog";
                // The dialog is rejected so that withModal returns and the next case can open its
                // own dialog.
                dialog.reject();
            });
        EXPECT_TRUE(opened);
        EXPECT_EQ(page, c.page);
        EXPECT_EQ(title, QString::fromUtf8(c.title));
    }
}

TEST(HelpTest, F1OnAHighlightedMenuItemOpensItsTopic)
{
    WindowFixture window;
    TForm1 &form = window.startWith("[Set]\n");
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Index 1 is the "Na&stavení" menu; Down highlights its first item, Mail602, whose HelpContext
    // is 101.
    QAction *settingsMenu = form.menuBar()->actions().at(1);
    QTest::mouseClick(form.menuBar(), Qt::LeftButton, {}, form.menuBar()->actionGeometry(settingsMenu).center());
    QMenu *settings = settingsMenu->menu();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    QTest::keyClick(settings, Qt::Key_Down);
    ASSERT_EQ(settings->activeAction(), form.Mail6021);
    QTest::keyClick(settings, Qt::Key_F1);
    ASSERT_NE(form.helpWindow(), nullptr);
    EXPECT_EQ(form.helpWindow()->currentPage().fileName(), "101.html");
    settings->close();
}

TEST(WindowFontTest, LogListUsesAFixedPitchFontWithSeventeenPixelItems)
{
    WindowFixture window;
    TForm1 &form = window.startWith("[Set]\n");
    form.services().log().refreshView();
    const QFontInfo font(form.ListBox1->font());
    EXPECT_TRUE(font.fixedPitch());
    // A 15-pixel font with a 17-pixel row height is expected; the family check depends on the font
    // being installed on the machine.
    EXPECT_EQ(font.pixelSize(), 15);
    EXPECT_EQ(font.family(), "Liberation Mono") << "scripts/setup.sh installs fonts-liberation";
    EXPECT_EQ(form.ListBox1->sizeHintForRow(0), 17);
}

TEST(QtMessagesTest, HeadlessNoiseIsDroppedAndRealWarningsAreMarked)
{
    struct Case {
        QtMsgType type;
        const char *message;
        bool noise;
    };
    // Only the exact warning texts listed count as noise. The same text at critical level is kept,
    // and an XDG_RUNTIME_DIR message about wrong permissions is kept too, unlike the "not set"
    // one.
    const Case cases[] = {
        {QtWarningMsg, "This plugin does not support propagateSizeHints()", true},
        {QtWarningMsg, "This plugin does not support raise()", true},
        {QtWarningMsg, "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'", true},
        {QtWarningMsg, "QSocketNotifier: Invalid socket 12 and type 'Read', disabling...", false},
        {QtCriticalMsg, "This plugin does not support propagateSizeHints()", false},
        {QtWarningMsg, "QStandardPaths: wrong permissions on runtime directory /run/user/0", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isHeadlessNoise(c.type, c.message), c.noise) << c.message;
    // Kept messages get a Czech prefix naming their level.
    EXPECT_EQ(qtMessageLine(QtWarningMsg, "QSocketNotifier: Invalid socket"),
        "[Qt varování] QSocketNotifier: Invalid socket");
    EXPECT_EQ(qtMessageLine(QtCriticalMsg, "x"), "[Qt chyba] x");
}

}  // namespace
