// Takes the README's pictures of the web console in headless chromium: the
// page against the exchange simulator's demo scenario, and the same page
// during an outage of the exchange.
//
//   doc_console_screenshots OUTPUT_DIR SCENARIO
#include "mail602/Mail602.h"
#include "support/ConsoleFixture.h"
#include "support/TestClient.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

// Viewport width for the browser, opened with a height of 900.
constexpr int Width = 1280;

// An empty PNG or a short write counts as failure; each outcome is reported on stderr.
bool save(const QByteArray &png, const QString &path)
{
    QFile file(path);
    const bool saved = !png.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(png) == png.size();
    std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

bool takeAll(const QString &directory, const QString &scenario)
{
    ConsoleFixture console;
    QString error;
    // Prints both the browser problem and the scenario error; whichever does not apply is empty.
    if (!console.browser.problem().isEmpty() || !console.exchange.linked ||
        !console.exchange.simulator.loadScenario(scenario, &error)) {
        std::fprintf(stderr, "%s%s\n", qPrintable(console.browser.problem()), qPrintable(error));
        return false;
    }
    // The mail library reports a healthy spool and mailboxes.
    AgentKvHealth &health = console.exchange.agent.mail.script->health;
    // Times are set relative to now, so the page shows a delivery 420 s ago and a scan 3 s ago.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    health.spoolWaiting = 0;
    health.deadLetters = 0;
    health.lastDeliveryAt = now - 420;
    health.backendReachable = 1;
    health.lastScanAt = now - 3;
    health.lastScanMs = 14;
    AgentServices &engine = console.start("SendUct=1\r\n",
        "[Log]\r\nCom_LocOut=1\r\nTCP/IP_Out=1\r\n[Timer]\r\nURInterval=700\r\nMSGInterval=1000\r\nMaxError=3\r\n",
        true);
    TestClient client;  // a client of the gateway reads the line status
    // An empty answer means the client got no status, and the run gives up.
    if (!client.connectTo(engine.serverSocket().port()) || client.ask(QByteArray::fromHex("001600"), 4).isEmpty())
        return false;
    // The result is not checked; the waitUntil below still requires two accounting entries on the
    // page.
    waitFor([&]() { return engine.accounting().linesStored() == 2; }, 10000);
    engine.data().SetMailbox("101", 0, 0, 1, 0);
    engine.data().SetMailbox("102", 0, 1, 0, 0);
    engine.data().SetMailbox("103", 1, 0, 0, 0);
    // An always-false predicate turns waitFor into a fixed pause, here 1.5 s for the page to take
    // in the new counters.
    waitFor([] { return false; }, 1500);

    if (!console.browser.open(console.url(), {}, Width, 900) ||
        !console.browser.waitUntil("document.querySelectorAll('#accounting li').length === 2", 10000))
        return false;
    waitFor([] { return false; }, 1000);
    bool ok = save(console.browser.screenshot(), QDir(directory).filePath(QStringLiteral("console.png")));

    console.exchange.simulator.command(u"silent");
    // Chaining with ok keeps an earlier failure, while the second picture is still taken.
    ok = console.browser.waitUntil("!document.getElementById('outage').hidden", 20000) && ok;
    waitFor([] { return false; }, 1500);
    ok = save(console.browser.screenshot(), QDir(directory).filePath(QStringLiteral("console-outage.png"))) && ok;
    if (!console.browser.errors().isEmpty())
        std::fprintf(stderr, "page errors:\n%s\n", qPrintable(console.browser.errors().join(u'\n')));
    // Page errors fail the run even when both pictures were written.
    return ok && console.browser.errors().isEmpty();
}

}  // namespace

int main(int argc, char **argv)
{
    // The application object must exist before any Qt socket or timer is used.
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: doc_console_screenshots OUTPUT_DIR SCENARIO\n");
        // Exit code 2 is for wrong usage, 1 for a failed run.
        return 2;
    }
    return takeAll(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
