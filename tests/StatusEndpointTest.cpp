/*
 * Tests the HTTP status endpoint against an agent linked to a simulated exchange. The fixture's
 * start() writes Agent.ini with the simulator's port and fast timers, get() fetches a path over
 * loopback, and status() parses /status as JSON. Each test drives the simulator or the mail
 * fixture's health record, then polls until the engine's next published snapshot reflects the
 * change. It then compares /status, /metrics or /console.json. A test that starts several times
 * stops the agent between starts.
 */
#include "mail602/Mail602.h"
#include "support/ExchangeAgentFixture.h"
#include "support/LinkSupport.h"
#include "support/QtPrinters.h"
#include "support/TestClient.h"
#include "support/WaitFor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace {

// One linked exchange and one network manager per test. get() reads the status port from
// exchange.agent.engine, so start() must run before any request.
class StatusEndpointTest : public ::testing::Test {
protected:
    // The agent with its endpoint on a free loopback port.
    AgentServices &start(const QByteArray &setKeys = {}, std::optional<quint16> statusPort = 0,
        const QByteArray &timerKeys = {}, const QString &mailLibrary = {})
    {
        // EXPECT rather than ASSERT: a failed link is reported, and start still goes on.
        EXPECT_TRUE(exchange.linked);
        // The settings are built in order: [Set] with the simulator's port, the extra [Set] keys,
        // FastTimers, then timerKeys. timerKeys therefore join whatever section FastTimers ends
        // with.
        exchange.agent.dir.write("Agent.ini", "[Set]\r\nPort=" + exchange.port().toUtf8() + "\r\n" + setKeys +
                                                  ExchangeAgentFixture::FastTimers + timerKeys);
        AgentEnvironment env = exchange.agent.environment();
        // 0 asks for any free port, and nullopt leaves the endpoint off, which the off-by-default
        // test relies on.
        env.statusPort = statusPort;
        if (!mailLibrary.isEmpty())
            env.mailLibrary = mailLibrary;
        return exchange.agent.start(env);
    }
    QByteArray get(const QString &path, QByteArray *contentType = nullptr)
    {
        // The port comes from the running engine, which matters when 0 asked for any free one.
        const QUrl url(QStringLiteral("http://127.0.0.1:%1%2").arg(exchange.agent.engine->statusPort()).arg(path));
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(url)));
        EXPECT_TRUE(waitFor([&]() { return reply->isFinished(); }));
        if (contentType)
            *contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        // Any network or HTTP error gives an empty array, so status() then parses to an empty
        // object.
        return reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    }
    QJsonObject status() { return QJsonDocument::fromJson(get(QStringLiteral("/status"))).object(); }
    bool statusShows(const char *key, const QJsonValue &value)
    {
        // Polls /status until the key holds the value, since figures are published on a timer
        // rather than at once.
        return waitFor([&]() { return status().value(QLatin1String(key)) == value; });
    }

    static QDateTime timeOf(const QJsonObject &status, const char *key)
    {
        // Times are ISO 8601 with milliseconds; a missing or null key gives an invalid QDateTime.
        return QDateTime::fromString(status.value(QLatin1String(key)).toString(), Qt::ISODateWithMs);
    }

    ExchangeAgentFixture exchange;
    QNetworkAccessManager network;
};

TEST_F(StatusEndpointTest, FiguresFollowTheExchangeGoingSilentAndComingBack)
{
    AgentServices &engine = start();
    ASSERT_NE(engine.statusPort(), 0);
    // Waits for a good reply before any figure is read.
    ASSERT_TRUE(statusShows("exchangeUp", true));
    QJsonObject up = status();
    EXPECT_EQ(up.value("outages").toInt(), 0);
    ASSERT_TRUE(engine.mail()->Ready()) << "the fixture mail library starts";
    EXPECT_TRUE(up.value("mailReady").toBool());
    const QString firstReply = up.value("lastGoodReply").toString();
    EXPECT_FALSE(firstReply.isEmpty());

    // A read passed on, then the same read answered by the agent.
    exchange.simulator.command(u"record 2 5 0A0B0C");
    TestClient client;
    ASSERT_TRUE(client.connectTo(engine.serverSocket().port()));
    EXPECT_EQ(client.ask(bytes("000205"), 6), bytes("0002050A0B0C"));
    EXPECT_EQ(client.ask(bytes("000205"), 6), bytes("0002050A0B0C"));
    // The engine publishes its figures a few times a second.
    ASSERT_TRUE(statusShows("answeredByAgent", 1));
    up = status();
    EXPECT_EQ(up.value("clientsConnected").toInt(), 1);
    EXPECT_EQ(up.value("passedToExchange").toInt(), 1);
    EXPECT_EQ(up.value("answeredByAgent").toInt(), 1);

    // The exchange stops answering; after enough timeouts the agent counts one outage.
    exchange.simulator.command(u"silent");
    ASSERT_TRUE(statusShows("exchangeUp", false));
    // The fixture clock moves on 1000 ms, and lastGoodReply must still hold the time of the first
    // reply.
    exchange.agent.clock.advance(1000);
    const QJsonObject down = status();
    EXPECT_EQ(down.value("outages").toInt(), 1);
    EXPECT_GE(down.value("timeouts").toInt(), 3);  // MaxError
    EXPECT_EQ(down.value("lastGoodReply").toString(), firstReply);
    QByteArray contentType;
    const QByteArray metrics = get(QStringLiteral("/metrics"), &contentType);
    // The content type of the Prometheus text exposition format, version 0.0.4.
    EXPECT_TRUE(contentType.startsWith("text/plain; version=0.0.4")) << contentType.toStdString();
    EXPECT_TRUE(metrics.contains("\ntarvo_agent_exchange_up 0\n")) << metrics.toStdString();
    EXPECT_TRUE(metrics.contains("\ntarvo_agent_outages_total 1\n")) << metrics.toStdString();
    // The newline on each side matches a whole metric line, not the prefix of a longer name.
    EXPECT_TRUE(metrics.contains("\ntarvo_agent_line_info{kind=\"serial\"} 1\n")) << metrics.toStdString();
    EXPECT_TRUE(metrics.contains("\ntarvo_agent_line_reconnects_total 0\n")) << metrics.toStdString();
    EXPECT_EQ(down.value("lineKind").toString(), "serial");
    // A serial line has no host, so the key is null.
    EXPECT_TRUE(down.value("lineHost").isNull());
    // Setting STATUS_SAMPLE prints sample output for reading; no check depends on it.
    if (qEnvironmentVariableIsSet("STATUS_SAMPLE"))
        std::cout << "--- /metrics during an outage\n" << metrics.toStdString() << "--- /status\n"
                  << get(QStringLiteral("/status")).toStdString();

    exchange.simulator.command(u"resume");
    ASSERT_TRUE(statusShows("exchangeUp", true));
    const QJsonObject back = status();
    EXPECT_EQ(back.value("outages").toInt(), 1);
    // After resume, the reply time equals the fixture clock, which is the source of these
    // timestamps.
    EXPECT_EQ(timeOf(back, "lastGoodReply"), exchange.agent.clock.now());
}

TEST_F(StatusEndpointTest, ANetworkLineSaysItsKindHostAndPort)
{
    // Nobody listens there: the line stays closed and is tried again.
    exchange.agent.dir.write("Agent.ini", "[Set]\r\nPort=rfc2217://[::1]:1:9600,N,8,1\r\n");
    AgentEnvironment env = exchange.agent.environment();
    env.statusPort = 0;
    AgentServices &engine = exchange.agent.start(env);
    ASSERT_NE(engine.statusPort(), 0);
    ASSERT_TRUE(statusShows("lineKind", "rfc2217"));
    const QJsonObject figures = status();
    EXPECT_EQ(figures.value("lineHost").toString(), "::1");
    EXPECT_EQ(figures.value("linePort").toInt(), 1);
    EXPECT_FALSE(figures.value("serialPortOpen").toBool());
    const QByteArray metrics = get(QStringLiteral("/metrics"));
    // A network line carries host and port as labels, where the serial case above has only kind.
    EXPECT_TRUE(metrics.contains("\ntarvo_agent_line_info{kind=\"rfc2217\",host=\"::1\",port=\"1\"} 1\n"))
        << metrics.toStdString();
    EXPECT_TRUE(metrics.contains("\ntarvo_agent_serial_port_open 0\n")) << metrics.toStdString();
}

TEST_F(StatusEndpointTest, AccountingLinesStoredAreCountedWithTheTimeOfTheLast)
{
    // Two accounting lines wait in the simulator before the agent starts.
    exchange.simulator.command(u"uct first line");
    exchange.simulator.command(u"uct second line");
    start("UctFile=" + exchange.agent.dir.path("DATA.NEW").toUtf8() + "\r\n");
    ASSERT_TRUE(statusShows("accountingLinesStored", 2));
    // The time of the last stored line is the fixture clock's current time.
    EXPECT_EQ(timeOf(status(), "lastAccountingLine"), exchange.agent.clock.now());
    EXPECT_TRUE(get(QStringLiteral("/metrics")).contains("\ntarvo_agent_accounting_lines_stored_total 2\n"));
}

TEST_F(StatusEndpointTest, MailHealthShowsBacklogDeadLettersAndDeliveryAsTheLibraryReportsThem)
{
    // The mail fixture's health record: the test writes fields into it, and the library reports
    // them when polled.
    FixtureControl &script = *exchange.agent.mail.script;
    start({}, 0, "MSGInterval=20\r\n");
    // Whole seconds since the epoch, taken from the fixture clock.
    const qint64 now = exchange.agent.clock.now().toSecsSinceEpoch();
    // With now at T, ago(60) gives T − 60; a negative argument gives 0.
    const auto ago = [&](int seconds) { return seconds < 0 ? 0 : now - seconds; };  // -1: never
    const struct {
        const char *what;
        int waiting, oldestAgo, dead, failing;
        const char *error;
        int errorAgo, deliveredAgo;
        std::vector<QByteArray> metrics;
    } states[] = {
        {"healthy", 0, -1, 0, 0, "", -1, 60,
            {"tarvo_agent_mail_health_available 1", "tarvo_agent_mail_spool_waiting 0",
                "tarvo_agent_mail_dead_letters 0", "tarvo_agent_mail_delivery_failing 0",
                "tarvo_agent_mail_last_delivery_timestamp_seconds " + QByteArray::number(now - 60),
                "tarvo_agent_mail_backend_reachable 1", "tarvo_agent_mail_last_scan_duration_seconds 0.012"}},
        {"SMTP down with a backlog", 3, 600, 0, 1, "smtp://mail.example.org:587: Couldn't connect to server", 5, 900,
            {"tarvo_agent_mail_spool_waiting 3", "tarvo_agent_mail_spool_oldest_age_seconds 600",
                "tarvo_agent_mail_spool_oldest_timestamp_seconds " + QByteArray::number(now - 600),
                "tarvo_agent_mail_delivery_failing 1",
                "tarvo_agent_mail_last_delivery_error_timestamp_seconds " + QByteArray::number(now - 5)}},
        {"dead letters present", 0, -1, 2, 0, "", -1, 30, {"tarvo_agent_mail_dead_letters 2"}},
    };
    // Each state is written into the health record. The test then waits for the library to be
    // asked again, and for the snapshot that carries the new values.
    for (const auto &state : states) {
        SCOPED_TRACE(state.what);
        AgentKvHealth &health = script.health;
        health.spoolWaiting = state.waiting;
        health.oldestWaitingSince = ago(state.oldestAgo);
        health.deadLetters = state.dead;
        health.deliveryFailing = state.failing;
        FixtureControl::setText(health.lastDeliveryError, state.error);
        health.lastDeliveryErrorAt = ago(state.errorAgo);
        health.lastDeliveryAt = ago(state.deliveredAgo);
        health.backendReachable = 1;
        health.lastScanAt = now - 1;
        health.lastScanMs = 12;
        // healthCalls counts polls; waiting for it to pass the current count means the new values
        // were read, not older ones.
        const int polled = script.healthCalls;
        ASSERT_TRUE(waitFor([&]() { return script.healthCalls > polled; }));
        // Then the engine's next snapshot carries it.
        QJsonObject mail;
        ASSERT_TRUE(waitFor([&]() {
            mail = status().value("mailHealth").toObject();
            // lastDeliveryAt differs between states (60, 900 and 30 seconds ago), so it marks the
            // snapshot holding this state.
            return timeOf(mail, "lastDeliveryAt").toSecsSinceEpoch() == now - state.deliveredAgo;
        }));
        EXPECT_EQ(mail.value("spoolWaiting").toInt(), state.waiting);
        // With nothing waiting there is no oldest age: null in JSON and no metric line.
        EXPECT_EQ(mail.value("oldestWaitingAgeSeconds"),
            state.oldestAgo < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(state.oldestAgo));
        EXPECT_EQ(mail.value("deadLetters").toInt(), state.dead);
        EXPECT_EQ(mail.value("deliveryFailing").toBool(), state.failing != 0);
        EXPECT_EQ(mail.value("lastDeliveryError").toString(), QString::fromUtf8(state.error));
        EXPECT_EQ(timeOf(mail, "lastDeliveryAt").toSecsSinceEpoch(), now - state.deliveredAgo);
        EXPECT_EQ(mail.value("backendReachable"), QJsonValue(true));
        EXPECT_EQ(mail.value("lastScanMs").toInt(), 12);
        EXPECT_EQ(mail.value("initError").toString(), "");
        const QByteArray metrics = get(QStringLiteral("/metrics"));
        for (const QByteArray &line : state.metrics)
            EXPECT_TRUE(metrics.contains('\n' + line + '\n')) << line.toStdString() << "\n" << metrics.toStdString();
        if (state.oldestAgo < 0) {
            EXPECT_FALSE(metrics.contains("tarvo_agent_mail_spool_oldest")) << "nothing waits: no age";
        }
        if (qEnvironmentVariableIsSet("STATUS_SAMPLE"))
            std::cout << "--- mailHealth, " << state.what << "\n"
                      << QJsonDocument(mail).toJson(QJsonDocument::Indented).toStdString();
    }

    // Mailboxes it cannot read, and why.
    script.health.backendReachable = 0;
    // scanError carries the reason the mailboxes cannot be read.
    FixtureControl::setText(script.health.scanError, "imaps://mail.example.cz: Login denied");
    ASSERT_TRUE(waitFor([&]() {
        return status().value("mailHealth").toObject().value("scanError") == "imaps://mail.example.cz: Login denied";
    }));
    EXPECT_EQ(status().value("mailHealth").toObject().value("backendReachable"), QJsonValue(false));

    // What the library cannot know is null, and left out of the metrics.
    script.health = AgentKvHealth{};
    script.health.spoolWaiting = -1;
    script.health.deadLetters = -1;
    script.health.backendReachable = AGENTKV_UNKNOWN;
    QJsonObject unknown;
    ASSERT_TRUE(waitFor([&]() {
        unknown = status().value("mailHealth").toObject();
        // spoolWaiting turning null marks the snapshot taken from the reset record.
        return unknown.value("spoolWaiting").isNull();
    }));
    for (const char *key : {"spoolWaiting", "deadLetters", "backendReachable", "lastDeliveryAt", "lastScanAt"})
        EXPECT_TRUE(unknown.value(QLatin1String(key)).isNull()) << key;
    const QByteArray metrics = get(QStringLiteral("/metrics"));
    // health_available stays 1, since the health call exists even when its figures are unknown.
    EXPECT_TRUE(metrics.contains("\ntarvo_agent_mail_health_available 1\n"));
    EXPECT_FALSE(metrics.contains("tarvo_agent_mail_spool_waiting")) << metrics.toStdString();
    EXPECT_FALSE(metrics.contains("tarvo_agent_mail_backend_reachable")) << metrics.toStdString();
}

TEST_F(StatusEndpointTest, WithoutAHealthCallTheMailFiguresAreNotAvailable)
{
    // A fixture library built without the health call.
    FixtureMail without("fixture_agentkv_without_health");
    start({}, 0, "MSGInterval=20\r\n", without.path);
    ASSERT_TRUE(statusShows("mailReady", true));
    // The whole mailHealth object is null, and no spool or delivery metrics appear.
    EXPECT_TRUE(status().value("mailHealth").isNull());
    const QByteArray metrics = get(QStringLiteral("/metrics"));
    EXPECT_TRUE(metrics.contains("\ntarvo_agent_mail_health_available 0\n")) << metrics.toStdString();
    EXPECT_FALSE(metrics.contains("tarvo_agent_mail_spool")) << metrics.toStdString();
    EXPECT_FALSE(metrics.contains("tarvo_agent_mail_delivery")) << metrics.toStdString();
}

TEST_F(StatusEndpointTest, OffByDefaultAndABadAddressFallsBackToLoopback)
{
    // nullopt: no status port at all, and nothing about HTTP is logged.
    AgentServices &off = start({}, std::nullopt);
    EXPECT_EQ(off.statusPort(), 0);
    EXPECT_TRUE(exchange.agent.logEntries().filter("HTTP").isEmpty());
    exchange.agent.stop();

    AgentServices &engine = start("StatusAddress=monitoring-host\r\n");
    const QStringList log = exchange.agent.logEntries();
    EXPECT_EQ(log.filter("!Err Agent.ini: StatusAddress=monitoring-host").size(), 1);
    EXPECT_EQ(log.filter(QStringLiteral("-OK- Otevření stavové služby HTTP na 127.0.0.1:%1").arg(engine.statusPort())).size(), 1);
    // A non-empty object shows that the fallback endpoint answers.
    EXPECT_FALSE(status().isEmpty());
    exchange.agent.stop();

    // The name of the loopback address, read as the gateway's address is.
    AgentServices &local = start("StatusAddress=localhost\r\n");
    EXPECT_TRUE(exchange.agent.logEntries().filter("!Err").isEmpty()) << exchange.agent.logEntries().join('\n').toStdString();
    EXPECT_EQ(exchange.agent.logEntries()
                  .filter(QStringLiteral("-OK- Otevření stavové služby HTTP na 127.0.0.1:%1").arg(local.statusPort()))
                  .size(),
        1);
}

TEST_F(StatusEndpointTest, StatusClientsKeepsOtherAddressesOut)
{
    const struct {
        const char *name;
        QByteArray key;
        bool admitted;
        QString line;  // logged once, however often the client comes
    } cases[] = {
        {"loopback only by default", "", true, {}},
        {"a network without loopback", "StatusClients=192.0.2.0/24\r\n", false,
            "!Err Spojení HTTP z 127.0.0.1 odmítnuto: adresa není povolena"},
        {"a bad entry is named, the good ones still count", "StatusClients=monitoring, 127.0.0.1\r\n", true,
            "!Err Agent.ini: StatusClients=monitoring není platná hodnota, tato položka nepovoluje nikoho"},
        {"every address, and the log says so", "StatusClients=0.0.0.0/0\r\n", true,
            "-OK- Agent.ini: StatusClients=0.0.0.0/0 povoluje spojení ze všech adres"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AgentServices &engine = start(c.key);
        // Three connections check that a refusal or notice is logged once, not once per
        // connection.
        for (int attempt = 0; attempt < 3; ++attempt) {
            QTcpSocket client;
            client.connectToHost(QHostAddress::LocalHost, engine.statusPort());
            ASSERT_TRUE(client.waitForConnected(TestPatienceMs));
            // Connection: close makes the server end the connection after answering, so waiting
            // for UnconnectedState collects the whole answer.
            client.write("GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
            QByteArray answer;
            ASSERT_TRUE(waitFor([&]() {
                answer += client.readAll();
                return client.state() == QAbstractSocket::UnconnectedState;
            }));
            EXPECT_EQ(answer.startsWith("HTTP/1.1 200"), c.admitted) << answer.left(100).toStdString();
        }
        const QStringList log = exchange.agent.logEntries();
        if (!c.line.isEmpty()) {
            EXPECT_EQ(log.count(c.line), 1) << log.join('\n').toStdString();
        }
        // A refused address gives exactly one HTTP connection line; an admitted one gives none.
        EXPECT_EQ(log.filter("Spojení HTTP").size(), c.admitted ? 0 : 1);
        exchange.agent.stop();
    }
}

TEST_F(StatusEndpointTest, TheConsoleDataHoldsTheLinesTheAccountingAndWhyMailIsNotReady)
{
    // Two lines and one accounting line are set up in the simulator before start.
    exchange.simulator.command(u"lines 101 102");
    exchange.simulator.command(u"uct 12.01.26 08:15 101 00420224000000 00:01:35");
    // The accounting file's folder does not exist: every line fails to be stored.
    start("UctFile=" + exchange.agent.dir.path("missing/DATA.NEW").toUtf8() + "\r\n", 0, {},
        exchange.agent.dir.path("no-such-library.so"));
    QJsonObject console;
    ASSERT_TRUE(waitFor([&]() {
        console = QJsonDocument::fromJson(get(QStringLiteral("/console.json"))).object();
        // storageFailures of 2 or more shows the agent has tried to store more than once and
        // failed.
        return console.value("accounting").toObject().value("storageFailures").toInt() >= 2;
    }));
    const QJsonArray lines = console.value("lines").toArray();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.at(0).toObject().value("number").toString(), "101");
    EXPECT_EQ(lines.at(1).toObject().value("number").toString(), "102");
    EXPECT_TRUE(lines.at(0).toObject().value("status").isNull()) << "no client asked for the line status";
    // A line's mailbox counts read as four zeros here.
    EXPECT_EQ(lines.at(1).toObject().value("mailbox").toArray(), QJsonArray({0, 0, 0, 0}));

    const QJsonObject accounting = console.value("accounting").toObject();
    EXPECT_TRUE(accounting.value("storageFailing").toBool());
    EXPECT_FALSE(accounting.value("lastStorageError").toString().isEmpty());
    EXPECT_TRUE(accounting.value("lastStored").isNull());
    // A line that was not stored is not offered in the accounting list.
    EXPECT_TRUE(accounting.value("lines").toArray().isEmpty()) << "a line not stored is not offered";
    EXPECT_EQ(console.value("status").toObject().value("accountingLinesStored").toInt(), 0);

    const QString notReady = console.value("mail").toObject().value("notReadyReason").toString();
    EXPECT_TRUE(notReady.startsWith("Knihovnu agentkv nelze načíst: ")) << notReady.toStdString();
    EXPECT_FALSE(console.value("status").toObject().value("mailReady").toBool());
    EXPECT_TRUE(console.value("version").toString().startsWith("Tarvo Agent 1.55"));
}

}  // namespace
