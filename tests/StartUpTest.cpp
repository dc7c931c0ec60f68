/*
 * Tests how the agent starts. AgentFixture supplies a working directory with an optional
 * Agent.ini, and start() builds the AgentServices engine with a RecordingNotifier that captures
 * warning boxes. Each test then checks the log lines, the parsed AgentSettings, the listening
 * gateway socket and the polling timer. Bad values are named in the log and replaced by a fallback
 * instead of stopping the start, unless the environment refuses unusable settings. A test that
 * starts a second engine either stops the first or uses a fresh fixture.
 */
#include "core/AgentSettings.h"
#include "support/AgentFixture.h"
#include "support/QtPrinters.h"
#include "support/SettingLines.h"
#include "support/WaitFor.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <memory>

#include <sys/stat.h>

namespace {

using Entries = QStringList;

TEST(StartUpTest, ReadsAgentIniAndOpensTheSocket)
{
    AgentFixture agent;
    // Lines end in CRLF. MaxCache is written in hex and must read as 32. MaxTick=-1 is out of
    // range and falls back to 9. MaxError=abc is no number: it silently keeps 6, since the
    // expected log has no line for it.
    agent.dir.write("Agent.ini",
        "[Set]\r\nPort=/nonexistent/exchange:19200,E,7,2\r\nMaxCache=0x20\r\nSendUct=1\r\nUctFile=UCT.TXT\r\n"
        "[Log]\r\nCom_In=0\r\nTCP/IP_Out=1\r\nExtent=1\r\n"
        "[Timer]\r\nInterval=50\r\nMaxTick=-1\r\nMaxError=abc\r\n");
    RecordingNotifier boxes;
    AgentServices &engine = agent.start(&boxes);

    // The order is fixed: start banner, socket opened, settings problems, then the serial port
    // failure and the mail start. A serial port that cannot open is logged, yet the socket still
    // listens and the timer still runs.
    EXPECT_EQ(agent.logEntries(),
        (Entries{"---- Start Tarvo Agent ----", "-OK- Otevření socketu TCP/IP",
            "!Err Agent.ini: MaxTick=-1 je mimo rozsah 1 až 100000, platí 9",
            "!Err Chyba otevření sériového portu /nonexistent/exchange:19200,E,7,2", "-OK- Inicializace Mail602"}));
    // A file that exists raises no warning box, even when some of its values are bad.
    EXPECT_TRUE(boxes.warnings.empty());
    EXPECT_TRUE(engine.serverSocket().isListening());

    const AgentSettings &s = engine.settings();
    EXPECT_EQ(s.Port, "/nonexistent/exchange:19200,E,7,2");
    EXPECT_EQ(s.MaxCache, 32);
    // ReadUct and Com_PureIn are not in the file, so these check the values kept when a key is not
    // given.
    EXPECT_TRUE(s.ReadUct);
    EXPECT_TRUE(s.SendUct);
    EXPECT_EQ(s.UctFile, "UCT.TXT");
    EXPECT_FALSE(s.logFlags.Com_In);
    EXPECT_TRUE(s.logFlags.Com_PureIn);
    EXPECT_TRUE(s.logFlags.TCP_IP_Out);
    EXPECT_TRUE(s.logFlags.Extent);
    EXPECT_EQ(s.Interval, 50);
    // The out-of-range MaxTick holds 9 from the log line, and MaxErrorTick is not in the file at
    // all.
    EXPECT_EQ(s.MaxTick, 9);
    EXPECT_EQ(s.MaxError, 6);
    EXPECT_EQ(s.MaxErrorTick, 600);

    // Start ends with the polling timer running at the file's Interval of 50.
    EXPECT_TRUE(engine.pollingCycle().timerTick().isRunning());
    EXPECT_EQ(engine.pollingCycle().timerTick().interval(), 50);
}

TEST(StartUpTest, MissingAgentIniWarnsOnceAndUsesTheDefaults)
{
    AgentFixture agent;
    RecordingNotifier boxes;
    // Starts true, so the check below fails if the box is never shown and the lambda never runs.
    bool tickRunningDuringBox = true;
    // Runs while the warning box is open: the timer must not be running yet, so polling begins
    // only once the box has closed.
    boxes.whileOpen = [&]() { tickRunningDuringBox = agent.engine->pollingCycle().timerTick().isRunning(); };
    AgentServices &engine = agent.start(&boxes);

    // ASSERT stops the test before warnings[0] is read if no box was shown.
    ASSERT_EQ(boxes.warnings.size(), 1u);
    EXPECT_EQ(boxes.warnings[0].title, "Upozornění");
    EXPECT_EQ(boxes.warnings[0].text, "Neexistuje soubor Agent.ini\nProjděte položky v menu Nastavení");
    EXPECT_FALSE(tickRunningDuringBox);

    // The values used when Agent.ini is missing: COM2 at 9600 baud, Interval 100, MaxTick 9,
    // MaxCache 110 and the accounting file DATA.NEW.
    EXPECT_EQ(engine.settings().Port, "COM2:9600,N,8,1");
    EXPECT_EQ(engine.settings().Interval, 100);
    EXPECT_EQ(engine.settings().MaxTick, 9);
    EXPECT_EQ(engine.settings().MaxCache, 110);
    EXPECT_EQ(engine.settings().UctFile, "DATA.NEW");
    EXPECT_TRUE(engine.settings().logFlags.Com_In);
    EXPECT_FALSE(engine.settings().logFlags.Com_LocOut);
    EXPECT_EQ(engine.pollingCycle().timerTick().interval(), 100);
    // The defaults stay in memory only; starting does not create the file.
    EXPECT_FALSE(agent.dir.exists("Agent.ini"));
}

TEST(StartUpTest, UnreadableAgentIniAndHarmfulValuesAreSaidClearly)
{
    AgentFixture agent;
    // A named pipe takes the place of Agent.ini. It exists but is not a regular file, and opening
    // it for reading would block while it has no writer.
    ASSERT_EQ(::mkfifo(agent.dir.path("Agent.ini").toLocal8Bit().constData(), 0600), 0);
    RecordingNotifier boxes;
    agent.start(&boxes);  // a pipe with no writer must not hang the start
    // The file exists, so the missing-file box must not appear; the read failure goes to the log
    // instead.
    EXPECT_TRUE(boxes.warnings.empty()) << "the file exists";
    EXPECT_TRUE(agent.logEntries().contains(
        "!Err Soubor " + agent.dir.path("Agent.ini") + " nelze přečíst: není to obyčejný soubor"));
    // The first engine is stopped before the second fixture starts its own.
    agent.stop();

    AgentFixture harmful;
    // Zero and negative periods are accepted, but each turns its timer off, so each is named with
    // what then stops happening. A MaxCache above the limit is cut down to MaxCacheLimit, which is
    // 10000 per the log line.
    harmful.dir.write("Agent.ini",
        "[Timer]\r\nInterval=0\r\nTrapInterval=0\r\nMSGInterval=-5\r\n"
        "[Set]\r\nMaxCache=10000000\r\n");
    AgentServices &engine = harmful.start();
    const QStringList log = harmful.logEntries();
    EXPECT_TRUE(log.contains("!Err Agent.ini: Interval=0, ústředna se nebude dotazovat"));
    EXPECT_TRUE(log.contains("!Err Agent.ini: TrapInterval=0, TRAPy se nebudou přeposílat"));
    EXPECT_TRUE(log.contains("!Err Agent.ini: MSGInterval=-5, počty zpráv ve schránkách se nebudou zapisovat"));
    EXPECT_TRUE(log.contains("!Err Agent.ini: MaxCache=10000000 je příliš mnoho, použito 10000"));
    EXPECT_EQ(engine.settings().MaxCache, MaxCacheLimit);
}

// A typing error in a key, or a number the key cannot mean, leaves what it
// meant at its default: each is named with what applies instead. Values stay
// out of the log (a misspelt password key is a key like any other).
TEST(StartUpTest, UnknownKeysAndNumbersOutOfRangeAreNamed)
{
    AgentFixture agent;
    // Misspelt keys in known sections get a nearest-name suggestion. [Jiny program] is not a
    // section the agent reads, so Cokoli draws no line. MaxError=100000 is within its range and
    // stays.
    agent.dir.write("Agent.ini",
        "[Set]\r\nListenAdress=127.0.0.1\r\nStatusPort=99999999999\r\n"
        "[Timer]\r\nInterval=2147483647\r\nANTimeOut=-5\r\nMaxError=100000\r\n"
        "[M602]\r\nHelso=tajne\r\n[Trapy]\r\nSubjekt=x\r\n[Jiny program]\r\nCokoli=1\r\n");
    AgentServices &engine = agent.start();
    // Keeps only the settings lines and drops the other start-up lines.
    const QStringList log = agent.logEntries().filter(QStringLiteral("Agent.ini: "));
    // Unknown keys are listed before range problems. The range problems do not follow file order:
    // StatusPort from [Set] comes after the [Timer] keys. A StatusPort above 65535 falls back to
    // 0, which turns the status service off.
    EXPECT_EQ(log, (QStringList{
                       "!Err Agent.ini: [Set] ListenAdress je neznámý klíč, nepoužije se (nemá být ListenAddress?)",
                       "!Err Agent.ini: [M602] Helso je neznámý klíč, nepoužije se (nemá být Heslo?)",
                       "!Err Agent.ini: [Trapy] Subjekt je neznámý klíč, nepoužije se (nemá být Subject?)",
                       "!Err Agent.ini: Interval=2147483647 je víc než 60000, platí 100",
                       "!Err Agent.ini: ANTimeOut=-5 je mimo rozsah 0 až 86400, platí 10",
                       "!Err Agent.ini: StatusPort=99999999999 je mimo rozsah 0 až 65535, platí 0 (stavová služba "
                       "vypnuta)",
                   }));
    // The value of the misspelt password key must appear in no log line at all.
    EXPECT_TRUE(agent.logEntries().filter(QStringLiteral("tajne")).isEmpty());
    EXPECT_EQ(engine.settings().Interval, 100);
    EXPECT_EQ(engine.settings().ANTimeOut, 10);
    // 100000 lies inside MaxError's range, so it is kept as written.
    EXPECT_EQ(engine.settings().MaxError, 100000);
    EXPECT_EQ(engine.settings().StatusPort, 0);
    EXPECT_EQ(engine.pollingCycle().timerTick().interval(), 100);
}

// Settings that cannot be read: the window runs on the defaults, but its
// gateway opens no wider than this machine and lets nobody change the
// exchange; the service opens nothing at all.
TEST(StartUpTest, SettingsThatCannotBeUsedKeepTheGatewayShutOrLocal)
{
    // Each case runs twice. As the window program, it carries on with defaults in a narrowed mode.
    // As the service, with refuseUnusableSettings set, startUp() fails.
    const struct {
        const char *name;
        QByteArray content;  // empty name: no file
        QString why;
    } cases[] = {
        {"missing", {}, "soubor neexistuje"},
        {"empty", "", "neobsahuje žádnou ze sekcí [Set], [Log], [Timer], [M602], [Trapy]"},
        {"garbage", QByteArray("\x00\x01 nic \xFF", 9), "neobsahuje žádnou ze sekcí"},
        {"UTF-16", QByteArray("\xFF\xFE[\0S\0e\0t\0]\0", 12), "(je v kódování UTF-16"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool service : {false, true}) {
            AgentFixture agent;
            // Only the missing case leaves the directory without Agent.ini; the empty case writes
            // a zero-length file.
            if (std::string(c.name) != "missing")
                agent.dir.write("Agent.ini", c.content);
            // The engine is built directly here so the return value of startUp() can be checked
            // and refuseUnusableSettings set first.
            AgentEnvironment env = agent.environment();
            env.refuseUnusableSettings = service;
            RecordingNotifier boxes;
            env.notifier = &boxes;
            agent.engine = std::make_unique<AgentServices>(env);
            const bool started = agent.engine->startUp();
            AgentServices &engine = *agent.engine;
            const QStringList log = agent.logEntries();
            if (service) {
                EXPECT_FALSE(started);
                EXPECT_FALSE(engine.serverSocket().isListening());
                // The service writes exactly two lines. The second gives the file path and the
                // reason, and ends by saying the agent will not start.
                ASSERT_EQ(log.size(), 2) << log.join(u'\n').toStdString();
                EXPECT_TRUE(
                    log[1].startsWith("!Err Soubor nastavení " + agent.dir.path("Agent.ini") + " nelze použít: "))
                    << log[1].toStdString();
                EXPECT_TRUE(log[1].contains(c.why)) << log[1].toStdString();
                EXPECT_TRUE(log[1].endsWith("; agent se nespustí")) << log[1].toStdString();
                // The engine is destroyed before continue, while its fixture still exists.
                agent.engine.reset();
                continue;
            }
            EXPECT_TRUE(started);
            // With unusable settings the gateway listens on loopback only, and clients may only
            // read.
            EXPECT_EQ(engine.serverSocket().address(), QHostAddress(QHostAddress::LocalHost));
            EXPECT_TRUE(engine.clientAccess().readOnly);
            EXPECT_TRUE(log.contains(
                "!Err Nastavení brány TCP/IP nelze přečíst: naslouchá se jen na 127.0.0.1 a klienti smějí jen číst"));
        }
    }
}

TEST(StartUpTest, OnlyTimerPeriodsThatNeverFireAreNamed)
{
    const struct {
        // A pointer to member picks which period each case sets, so one loop covers all five
        // timers.
        int AgentSettings::*period;
        int value;
        QStringList problems;
    } cases[] = {
        {&AgentSettings::Interval, 1, {}},
        {&AgentSettings::Interval, -1, {"!Err Agent.ini: Interval=-1, ústředna se nebude dotazovat"}},
        {&AgentSettings::TrapInterval, 1, {}},
        {&AgentSettings::TrapInterval, 0, {"!Err Agent.ini: TrapInterval=0, TRAPy se nebudou přeposílat"}},
        {&AgentSettings::MSGInterval, 1, {}},
        {&AgentSettings::MSGInterval, 0,
            {"!Err Agent.ini: MSGInterval=0, počty zpráv ve schránkách se nebudou zapisovat"}},
        {&AgentSettings::URInterval, 1, {}},
        {&AgentSettings::URInterval, 0, {"!Err Agent.ini: URInterval=0, účtovací řádky se nebudou stahovat"}},
        {&AgentSettings::ANInterval, 1, {}},
        {&AgentSettings::ANInterval, -600, {"!Err Agent.ini: ANInterval=-600, stav linek se nebude obnovovat"}},
    };
    AgentSettings defaults;
    // The defaults themselves produce no problem lines.
    EXPECT_TRUE(checkAgentSettings(defaults).isEmpty());
    for (const auto &c : cases) {
        AgentSettings settings;
        // Only one field differs from the defaults in each case, so any line comes from that
        // field. 1 is the smallest period that still fires; 0 and negatives never fire.
        settings.*c.period = c.value;
        EXPECT_EQ(settingLines(checkAgentSettings(settings)), c.problems) << c.value;
    }
}

TEST(StartUpTest, AListeningPortInUseIsTriedAgainQuietlyUntilItIsFree)
{
    // The gateway and the status endpoint share the same retry behaviour; each case points one of
    // them at the port held by occupant.
    const struct {
        const char *name;
        bool status;
        QString failure;
        QString success;
    } listeners[] = {
        {"gateway", false, "!Err Chyba otevření socketu TCP/IP na 0.0.0.0:", "-OK- Otevření socketu TCP/IP"},
        {"status endpoint", true,
            "!Err Chyba otevření stavové služby HTTP na 127.0.0.1:", "-OK- Otevření stavové služby HTTP na 127.0.0.1:"},
    };
    for (const auto &listener : listeners) {
        SCOPED_TRACE(listener.name);
        auto occupant = std::make_unique<QTcpServer>();
        // Port 0 lets the system pick a free port, which occupant then holds on every IPv4
        // address.
        ASSERT_TRUE(occupant->listen(QHostAddress::AnyIPv4, 0));
        AgentFixture agent;
        // A serial device that cannot exist, so the start does not depend on hardware.
        agent.dir.write("Agent.ini", "[Set]\nPort=/nonexistent/tty:9600,N,8,1\n");
        AgentEnvironment env = agent.environment();
        if (listener.status)
            env.statusPort = occupant->serverPort();
        else
            env.listenPort = occupant->serverPort();
        // The pause starts at 10 ms and doubles after each failure (10, 20, 40, 80). The wait
        // below, for 8 × 10 = 80 ms, so needs several failed tries.
        env.retryFirstMs = 10;
        RecordingNotifier boxes;
        env.notifier = &boxes;

        AgentServices &engine = agent.start(env);
        // A taken listening port does not hold back the polling timer.
        EXPECT_TRUE(engine.pollingCycle().timerTick().isRunning());
        // Several tries fail while the port stays taken (each doubles the
        // pause before the next): one line says so.
        const Reopener &reopener = listener.status ? engine.statusReopener() : engine.serverSocketReopener();
        ASSERT_TRUE(waitFor([&]() { return reopener.nextPauseMs() >= 8 * env.retryFirstMs; }));
        // Repeated failures are logged once, not on every try.
        EXPECT_EQ(agent.logEntries().filter(listener.failure).size(), 1) << agent.logEntries().join('\n').toStdString();
        if (!listener.status) {
            // The gateway's failure also carries the port-in-use reason, once.
            EXPECT_EQ(agent.logEntries().filter(": port už používá jiný program").size(), 1);
        }
        EXPECT_TRUE(agent.logEntries().filter(listener.success).isEmpty());

        const quint16 port = occupant->serverPort();
        // Frees the port. The next retry must succeed and log the success line.
        occupant.reset();
        ASSERT_TRUE(waitFor([&]() { return !agent.logEntries().filter(listener.success).isEmpty(); }));
        // The reopened listener holds the same port it was asked for.
        EXPECT_EQ(listener.status ? engine.statusPort() : engine.serverSocket().port(), port);
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(client.waitForConnected(TestPatienceMs));
    }
}

TEST(StartUpTest, ClientDuringTheWarningBoxTouchesOnlyTheStatusBar)
{
    AgentFixture agent;
    RecordingNotifier boxes;
    QTcpSocket client;
    QString statusDuringBox;
    AgentServices *boxOwner = nullptr;
    // All of this runs while the missing-file warning box is open. A client connects and sends
    // three bytes, the callback waits until the agent has read them, and then it samples the
    // status bar.
    boxes.whileOpen = [&]() {
        boxOwner = agent.engine.get();
        client.connectToHost(QHostAddress::LocalHost, boxOwner->serverSocket().port());
        // ASSERT inside the lambda only returns from the lambda, so statusDuringBox stays empty on
        // failure and the later EXPECT_EQ catches it.
        ASSERT_TRUE(waitFor([&]() { return boxOwner->serverSocket().clientCount() == 1; }));
        client.write("\x00\x16\x00", 3);
        ASSERT_TRUE(waitFor([&]() { return client.bytesToWrite() == 0; }));
        // Until the agent has taken the bytes off its socket.
        const ClientConnection *taken = boxOwner->serverSocket().FindClient(ClientHandle{1});
        ASSERT_NE(taken, nullptr);
        ASSERT_TRUE(waitFor([&]() {
            int waiting = -1;
            // FIONREAD gives the bytes queued but unread on the agent's descriptor. The -1 start
            // value and the ioctl result check keep a failed call from counting as zero.
            return ::ioctl(int(taken->descriptor), FIONREAD, &waiting) == 0 && waiting == 0;
        }));
        statusDuringBox = boxOwner->log().statusText();
    };
    AgentServices &engine = agent.start(&boxes);

    // The bytes the client sent are read but not acted on while the box is open; only the connect
    // shows, in the status bar.
    EXPECT_EQ(statusDuringBox, "OnClientConnect 127.0.0.1");
    // The box is shown by the same engine that start() returns.
    EXPECT_EQ(&engine, boxOwner);
    EXPECT_TRUE(engine.pollingCycle().timerTick().isRunning());
}

TEST(ShutDownTest, ClientDisconnectIsShownAndForgotten)
{
    AgentFixture agent;
    // A file with only [Set] means no warning box and defaults for everything else.
    agent.dir.write("Agent.ini", "[Set]\n");
    AgentServices &engine = agent.start();
    {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, engine.serverSocket().port());
        ASSERT_TRUE(waitFor([&]() { return engine.serverSocket().clientCount() == 1; }));
        client.write(QByteArray(4000, 'x'));
        client.flush();
    }
    // The disconnect shows in the status bar, and the client no longer counts.
    EXPECT_TRUE(waitFor([&]() { return engine.log().statusText() == "OnClientDisconnect 127.0.0.1"; }));
    EXPECT_EQ(engine.serverSocket().clientCount(), 0u);
}

}  // namespace
