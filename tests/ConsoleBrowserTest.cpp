// The web console in a real browser (Debian's chromium, headless, driven over
// the DevTools protocol) against the agent and the exchange simulator.
#include "support/ConsoleFixture.h"
#include "support/LinkSupport.h"
#include "support/TestClient.h"
#include "support/WaitFor.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Marks the moment the first log line shows, from the start of navigation.
const char *const FirstLineWatch = R"(
new MutationObserver((changes, watch) => {
  const log = document.getElementById("log");
  if (log && log.firstElementChild) {
    window.firstLogLineMs = performance.now();
    watch.disconnect();
  }
}).observe(document, {subtree: true, childList: true});
)";

// Builds a page expression that is true once any #log line ends with the entry. The entry becomes
// a JavaScript string literal by serialising a one-element JSON array compactly and cutting off
// the brackets, so quotes, backslashes and Czech letters stay valid; for example a"b gives
// ["a\"b"], then "a\"b".
QString logShows(const QString &entry)
{
    return QStringLiteral("[...document.querySelectorAll('#log div')].some(d => d.textContent.endsWith(%1))")
        .arg(QString::fromUtf8(QJsonDocument(QJsonArray{entry}).toJson(QJsonDocument::Compact)).mid(1).chopped(1));
}

// The category is pasted unescaped between double quotes in the selector, so it must not itself
// contain a double quote.
QString filterBox(const char *category)
{
    return QStringLiteral("document.querySelector('#filters input[value=\"%1\"]')").arg(QLatin1String(category));
}

// Each test gets a fresh ConsoleFixture, so browser, agent and simulator never carry state from
// one test to the next.
class ConsoleBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps gtest from running the test body, so no test drives a
        // browser that failed to start.
        ASSERT_TRUE(console.browser.problem().isEmpty()) << console.browser.problem().toStdString();
    }

    // Evaluates once and returns the value at this moment; use pageShows for state that arrives
    // later.
    QJsonValue page(const QString &expression) { return console.browser.evaluate(expression); }
    // Re-evaluates the expression until it is true or the time runs out, for anything the agent
    // pushes to the page asynchronously.
    bool pageShows(const QString &expression, int timeoutMs = TestPatienceMs)
    {
        return console.browser.waitUntil(expression, timeoutMs);
    }

    ConsoleFixture console;
};

TEST_F(ConsoleBrowserTest, ThePageFollowsTheAgentLiveAndFiltersItsLog)
{
    ExchangeSimulator &exchange = console.exchange.simulator;
    ASSERT_TRUE(console.exchange.linked);
    exchange.command(u"lines 101 102 103");
    exchange.command(u"record 22 0 00 01 00");
    // The page's state comes once a second by the clock: a real one.
    AgentServices &engine = console.start({}, ExchangeAgentFixture::FastTimers, true);
    // A zero port would mean the status endpoint is not listening, and the page would have nothing
    // to load from.
    ASSERT_NE(engine.statusPort(), 0);

    // The watcher goes in with the navigation so it observes from the start; performance.now()
    // counts from navigation start, so the mark it sets is milliseconds after navigation.
    ASSERT_TRUE(console.browser.open(console.url(), QString::fromLatin1(FirstLineWatch)))
        << console.browser.problem().toStdString();
    // Waits for the observer to fire before reading the mark, which is only reported in the printf
    // at the end.
    ASSERT_TRUE(pageShows("window.firstLogLineMs !== undefined"));
    const double firstLineMs = page("window.firstLogLineMs").toDouble();
    ASSERT_TRUE(pageShows(logShows("---- Start Tarvo Agent ----")));

    // The exchange's lines with their stored status and mailbox counters.
    ASSERT_TRUE(
        pageShows("[...document.querySelectorAll('#lines tbody tr td:first-child')]"
                  ".map(c => c.textContent).join() === '101,102,103'"));
    TestClient client;  // a client asking for the line status starts its polling
    ASSERT_TRUE(client.connectTo(engine.serverSocket().port()));
    // The full answer is checked before the counters change, so the client's polling has started
    // when SetMailbox runs.
    EXPECT_EQ(client.ask(bytes("001600"), 6), bytes("001600000100"));
    engine.data().SetMailbox("102", 0, 0, 3, 0);
    const QString secondRow = QStringLiteral(
        "[...document.querySelector('#lines tbody tr:nth-child(2)').cells]"
        ".map(c => c.textContent).join(' ')");
    // On failure, prints what the row actually shows.
    ASSERT_TRUE(pageShows(secondRow + " === '102 1 0 3 0 0'")) << page(secondRow).toString().toStdString();

    // An accounting line from the exchange: in the list and as the last stored.
    const QString accountingLine = QStringLiteral("12.01.26 08:15 101 00420224000000 00:01:35");
    exchange.command(QStringLiteral("uct ") + accountingLine);
    ASSERT_TRUE(
        pageShows(QStringLiteral("[...document.querySelectorAll('#accounting li')].some(li => li.textContent === '%1')")
                      .arg(accountingLine)));
    // Read without waiting, because the list entry was already seen.
    EXPECT_EQ(page("document.getElementById('lastStored').textContent").toString(), accountingLine);
    EXPECT_TRUE(pageShows(logShows("<COM " + accountingLine)));

    // An outage: its line arrives without a reload.
    page("window.sameDocument = true");
    // The outage banner must start hidden, or the check at the end of this part would prove
    // nothing.
    EXPECT_TRUE(page("document.getElementById('outage').hidden").toBool());
    exchange.command(u"silent");
    const QString outage = QStringLiteral("!Err Ústředna není dostupná");
    // Waits for the agent's own log first, so the page check that follows measures only delivery
    // to the browser.
    ASSERT_TRUE(waitFor([&]() { return console.exchange.agent.logEntries().contains(outage); }));
    ASSERT_TRUE(pageShows(logShows(outage)));
    // window.sameDocument survives only if the document was never reloaded.
    EXPECT_TRUE(page("window.sameDocument === true").toBool()) << "the page was loaded again";
    EXPECT_TRUE(pageShows("!document.getElementById('outage').hidden"));

    // The category filter hides exactly its lines, and shows them again.
    const QString comLines =
        QStringLiteral("[...document.querySelectorAll('#log div')].filter(d => d.dataset.c === '<COM')");
    const QString otherLines =
        QStringLiteral("[...document.querySelectorAll('#log div')].filter(d => d.dataset.c !== '<COM')");
    // With no <COM lines, the every() checks below would pass on an empty list.
    ASSERT_GT(page(comLines + ".length").toInt(), 0);
    page(filterBox("<COM") + ".click()");
    // offsetParent is null for an element that is not rendered, for example under display: none.
    EXPECT_TRUE(page(comLines + ".every(d => d.offsetParent === null)").toBool());
    EXPECT_TRUE(page(otherLines + ".every(d => d.offsetParent !== null)").toBool());
    exchange.command(u"resume");
    const QString back = QStringLiteral("-OK- Obnova komunikace s ústřednou");
    ASSERT_TRUE(pageShows(logShows(back)));
    // Any <COM lines that arrived after the click must be hidden too.
    EXPECT_TRUE(page(comLines + ".every(d => d.offsetParent === null)").toBool()) << "new lines obey the filter";
    // A second click on the same box turns the filter off again.
    page(filterBox("<COM") + ".click()");
    EXPECT_TRUE(page("[...document.querySelectorAll('#log div')].every(d => d.offsetParent !== null)").toBool());

    // Paused, the list stands still and says how many lines wait.
    page("document.getElementById('pause').click()");
    const QString lastShown = QStringLiteral("document.querySelector('#log').lastElementChild.textContent");
    const QString before = page(lastShown).toString();
    // Sends a line while paused; it must be held, not appended.
    exchange.command(u"uct 12.01.26 08:20 104 00420602123456 00:00:42");
    ASSERT_TRUE(pageShows("document.getElementById('held').textContent.startsWith('čeká')"));
    // The last rendered line is unchanged despite the waiting line.
    EXPECT_EQ(page(lastShown).toString(), before);
    page("document.getElementById('pause').click()");
    EXPECT_TRUE(pageShows(logShows("<COM 12.01.26 08:20 104 00420602123456 00:00:42")));
    // Unpausing flushes the held lines and empties the counter text.
    EXPECT_EQ(page("document.getElementById('held').textContent").toString(), QString());

    // The test expects the list to stay at 500 lines or fewer.
    EXPECT_LE(page("document.querySelectorAll('#log div').length").toInt(), 500);
    EXPECT_TRUE(console.browser.errors().isEmpty()) << console.browser.errors().join('\n').toStdString();
    // Only reported, not asserted: the size of the page and how fast the first log line appears.
    std::printf("page: %lld bytes loaded (headers included); first log line %.0f ms after navigation\n",
        console.browser.bytesLoaded(), firstLineMs);
}

}  // namespace
