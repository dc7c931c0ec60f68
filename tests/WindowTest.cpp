#include "app/AgentF.h"
#include "app/TApplication.h"
#include "common/ProfileFile.h"
#include "support/AgentFixture.h"
#include "support/ExchangeAgentFixture.h"
#include "support/QtPrinters.h"
#include "support/WaitFor.h"

#include <QAction>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The main window around an engine with the test's Agent.ini, port and clock.
class WindowFixture {
public:
    TForm1 &start(AgentEnvironment env)
    {
        form = std::make_unique<TForm1>(env);
        return *form;
    }
    TForm1 &start() { return start(agent.environment()); }
    QStringList logEntries() const { return AgentFixture::entriesOf(form->services().log()); }

    AgentFixture agent;
    std::unique_ptr<TForm1> form;
};

TEST(WindowTest, HeadlessRunLogsTheMissingFileInsteadOfABox)
{
    WindowFixture window;
    window.start();
    // The default port's line follows; whether COM2 exists depends on the machine.
    EXPECT_EQ(window.logEntries().mid(0, 3), (QStringList{"---- Start Tarvo Agent ----", "-OK- Otevření socketu TCP/IP",
                                                          "!Err Neexistuje soubor Agent.ini"}));
}

TEST(WindowTest, ClosingStopsTheTickAndDestroyingDropsTheClients)
{
    WindowFixture window;
    window.agent.dir.write("Agent.ini", "[Set]\n");
    TForm1 &form = window.start();
    AgentServices &engine = form.services();
    QSignalSpy closed(&form, &TForm1::closed);

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, engine.serverSocket().port());
    ASSERT_TRUE(waitFor([&]() { return engine.serverSocket().clientCount() == 1; }));
    EXPECT_EQ(engine.log().statusText(), "OnClientConnect 127.0.0.1");
    const quint16 port = engine.serverSocket().port();

    form.show();
    EXPECT_TRUE(form.close());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(engine.pollingCycle().timerTick().isRunning());

    window.form.reset();
    EXPECT_TRUE(waitFor([&]() { return client.state() == QAbstractSocket::UnconnectedState; }));
    QTcpServer again;
    EXPECT_TRUE(again.listen(QHostAddress::AnyIPv4, port));
}

TEST(WindowTest, ErrorEscapingAHandlerIsShownAndTheProgramGoesOn)
{
    WindowFixture window;
    window.agent.dir.write("Agent.ini", "[Set]\n");
    TForm1 &form = window.start();
    auto *application = qobject_cast<TApplication *>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);
    application->setErrorDisplay([&form](const QString &message) { form.ShowException(message); });

    bool ranAfter = false;
    QTimer::singleShot(0, &form, []() { throw ProfileWriteError("Nelze zapsat soubor Agent.ini"); });
    QTimer::singleShot(1, &form, [&]() { ranAfter = true; });
    EXPECT_TRUE(waitFor([&]() { return ranAfter; }));
    application->setErrorDisplay({});

    EXPECT_EQ(window.logEntries().last(), "!Err Nelze zapsat soubor Agent.ini");
}

TEST(WindowTest, CaptionSizeAndLayout)
{
    WindowFixture window;
    window.agent.dir.write("Agent.ini", "[Set]\n");
    TForm1 &form = window.start();
    EXPECT_EQ(form.windowTitle(), "Tarvo Agent");
    EXPECT_EQ(form.size(), QSize(493, 368));
    EXPECT_EQ(form.Button4->text(), "Skrýt");
    EXPECT_TRUE(form.Button4->isDefault());
    EXPECT_EQ(form.ListBox1->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_TRUE(QFontInfo(form.ListBox1->font()).fixedPitch());

    form.show();
    form.resize(800, 600);
    QCoreApplication::processEvents();
    const int width = form.centralWidget()->width();
    const int height = form.centralWidget()->height() + form.StatusBar1->height();
    EXPECT_EQ(form.ListBox1->geometry(), QRect(7, 0, width - 16, height - 70));
    EXPECT_EQ(form.Button4->y(), form.ListBox1->height() + 8);
    EXPECT_EQ(form.Button4->x() + form.Button4->width(), width - 8);
}

TEST(WindowTest, ListAndStatusBarShowTheLog)
{
    WindowFixture window;
    window.agent.dir.write("Agent.ini", "[Set]\n");
    TForm1 &form = window.start();
    EventLog &log = form.services().log();
    log.WriteLog("----", "shown");
    log.refreshView();
    EXPECT_EQ(form.ListBox1->model()->rowCount(), log.lineCount());
    EXPECT_EQ(form.ListBox1->currentIndex().row(), log.lineCount() - 1) << "the newest line is selected";
    EXPECT_EQ(form.StatusText->text(), "----     shown");

    // A click in the list is the log's selection.
    form.ListBox1->setCurrentIndex(form.ListBox1->model()->index(0, 0));
    EXPECT_EQ(log.selectedRow(), 0);
}

TEST(WindowTest, StopAndResumeTheTick)
{
    ExchangeAgentFixture exchange;
    ASSERT_TRUE(exchange.linked);
    exchange.simulator.command(u"silent");
    exchange.agent.dir.write("Agent.ini", "[Set]\r\nPort=" + exchange.port().toUtf8() +
                                               "\r\n[Timer]\r\nInterval=10\r\nMaxTick=1000\r\n");
    WindowFixture window;
    AgentEnvironment env = exchange.agent.environment();
    TForm1 &form = window.start(env);
    const PollingCycle &cycle = form.services().pollingCycle();
    ASSERT_TRUE(waitFor([&]() { return exchange.simulator.requests().size() == 1; }));
    EXPECT_EQ(form.Zastavit1->text(), "Zastavit");

    form.Zastavit1->trigger();
    EXPECT_EQ(form.Zastavit1->text(), "&Obnovit");
    EXPECT_FALSE(cycle.timerTick().isRunning());
    form.Zastavit1->trigger();
    EXPECT_EQ(form.Zastavit1->text(), "&Zastavit");
    EXPECT_TRUE(cycle.timerTick().isRunning());
}

}  // namespace
