/*
 * Drives a headless Chromium through the DevTools protocol over a WebSocket. The constructor
 * starts the browser with a profile in a temporary folder, reads the DevTools port and path from
 * that profile, and connects. open creates a tab, attaches a flattened session and navigates. call
 * sends numbered JSON requests and waits until received has stored the reply under its id;
 * messages without an id go to event, which sets the load flag, adds up loaded bytes and collects
 * errors. The first failure is kept as problem(), and open refuses to run once one is set.
 */
#include "support/HeadlessChromium.h"

#include "support/WaitFor.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

namespace {

constexpr int StartPatienceMs = TestPatienceMs;

}  // namespace

HeadlessChromium::HeadlessChromium()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (program.isEmpty()) {
        fail(QStringLiteral("chromium is not installed (scripts/setup.sh installs it)"));
        return;
    }
    // The machine's network is closed: nothing may try to reach out.
    m_process.start(program, {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                 "--disable-dev-shm-usage", "--hide-scrollbars", "--mute-audio",
                                 "--user-data-dir=" + m_profile.path("profile"), "--remote-debugging-port=0",
                                 "--remote-allow-origins=*", "about:blank"});
    if (!m_process.waitForStarted(StartPatienceMs)) {
        fail(QStringLiteral("chromium did not start: ") + m_process.errorString());
        return;
    }
    // The browser names its DevTools port and path in its profile.
    QStringList active;
    // Polls until the file holds two lines or the browser has exited, so a browser that dies early
    // ends the wait at once. The file is read again on each poll, because it may be only partly
    // written the first time.
    waitFor(
        [&]() {
            QFile file(m_profile.path("profile/DevToolsActivePort"));
            if (file.open(QIODevice::ReadOnly))
                active = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
            return active.size() >= 2 || m_process.state() != QProcess::Running;
        },
        StartPatienceMs);
    if (active.size() < 2) {
        fail(QStringLiteral("chromium told no DevTools port: ") +
             QString::fromLocal8Bit(m_process.readAllStandardError()));
        return;
    }
    QObject::connect(
        &m_socket, &QWebSocket::textMessageReceived, [this](const QString &message) { received(message); });
    m_socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(active.at(0), active.at(1))));
    if (!waitFor([&]() { return m_socket.state() == QAbstractSocket::ConnectedState; }, StartPatienceMs))
        fail(QStringLiteral("DevTools did not answer: ") + m_socket.errorString());
}

HeadlessChromium::~HeadlessChromium()
{
    if (m_socket.state() == QAbstractSocket::ConnectedState) {
        // Sent directly instead of through call, so no reply is awaited; flush pushes the message
        // out before the wait for the process below.
        m_socket.sendTextMessage(QStringLiteral(R"({"id":999999,"method":"Browser.close"})"));
        m_socket.flush();
    }
    // Gives the browser up to 5 s to exit after Browser.close, then kills it and waits again.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// Only the first problem is kept, so problem() reports the earliest failure. The return value of
// false lets callers write return fail(...).
bool HeadlessChromium::fail(const QString &problem)
{
    if (m_problem.isEmpty())
        m_problem = problem;
    return false;
}

bool HeadlessChromium::open(const QUrl &url, const QString &script, int width, int height)
{
    if (!m_problem.isEmpty())
        return false;
    // If createTarget fails, target is empty, attach yields no session id, and the emptiness check
    // below catches both failures.
    const QString target = call(QStringLiteral("Target.createTarget"), {{"url", "about:blank"}})
                               .value("result")
                               .toObject()
                               .value("targetId")
                               .toString();
    m_session = call(QStringLiteral("Target.attachToTarget"), {{"targetId", target}, {"flatten", true}})
                    .value("result")
                    .toObject()
                    .value("sessionId")
                    .toString();
    if (m_session.isEmpty())
        return fail(QStringLiteral("no tab could be opened"));
    // These domains are enabled before navigation so that the load, console, log and network
    // events of the page reach event.
    for (const char *domain : {"Runtime.enable", "Log.enable", "Page.enable", "Network.enable"})
        call(QString::fromLatin1(domain));
    call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
        {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}});
    if (!script.isEmpty())
        call(QStringLiteral("Page.addScriptToEvaluateOnNewDocument"), {{"source", script}});
    // Cleared before navigating so that a load event from an earlier page is not taken for this
    // one.
    m_loaded = false;
    const QJsonObject navigated = call(QStringLiteral("Page.navigate"), {{"url", url.toString()}});
    const QString navigationError = navigated.value("result").toObject().value("errorText").toString();
    if (!navigationError.isEmpty())
        return fail(QStringLiteral("the page did not load: ") + navigationError);
    // Returns true once the load event has come; otherwise the false returned by fail.
    return waitFor([&]() { return m_loaded; }, StartPatienceMs) ||
           fail(QStringLiteral("the page's load event never came"));
}

QJsonValue HeadlessChromium::evaluate(const QString &expression, int timeoutMs)
{
    const QJsonObject reply = call(QStringLiteral("Runtime.evaluate"),
        {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}}, timeoutMs);
    const QJsonObject result = reply.value("result").toObject();
    // exceptionDetails means the expression threw. Undefined keeps this case apart from a real
    // null or false result.
    if (result.contains("exceptionDetails"))
        return QJsonValue(QJsonValue::Undefined);
    return result.value("result").toObject().value("value");
}

bool HeadlessChromium::waitUntil(const QString &expression, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Each evaluate is limited to the time left, at least 1 ms, so the whole loop stays close
        // to timeoutMs; with 3 ms left, the evaluate gets 3 ms.
        if (evaluate(expression, int(std::max<qint64>(deadline.remainingTime(), 1))).toBool())
            return true;
        // A predicate that is never true makes this a 20 ms pause between polls.
        waitFor([] { return false; }, 20);
    }
    return false;
}

QByteArray HeadlessChromium::screenshot()
{
    const QJsonObject reply =
        call(QStringLiteral("Page.captureScreenshot"), {{"format", "png"}, {"captureBeyondViewport", true}});
    // An empty reply, from a timeout or an error, decodes to an empty array.
    return QByteArray::fromBase64(reply.value("result").toObject().value("data").toString().toLatin1());
}

QJsonObject HeadlessChromium::call(const QString &method, const QJsonObject &params, int timeoutMs)
{
    if (m_socket.state() != QAbstractSocket::ConnectedState)
        return {};
    // Ids start at 1 and rise with each call; they are the keys under which received stores
    // replies.
    const int id = ++m_lastId;
    QJsonObject message{{"id", id}, {"method", method}, {"params", params}};
    // Once a tab is attached, page methods carry its session id. Target.* methods go to the
    // browser itself, which is also why open can call them before a session exists.
    if (!m_session.isEmpty() && !method.startsWith(QLatin1String("Target.")))
        message.insert("sessionId", m_session);
    m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    // Replies are found by id, so it does not matter if they arrive out of order. On a timeout an
    // empty object is returned, and the callers' chained value() calls then yield empty values.
    if (!waitFor([&]() { return m_replies.contains(id); }, timeoutMs)) {
        fail(method + QStringLiteral(" got no answer"));
        return {};
    }
    const QJsonObject reply = m_replies.take(id);
    // A protocol error is recorded in errors(), but the reply is still returned to the caller.
    if (reply.contains("error"))
        m_errors << method + QStringLiteral(" failed: ") +
                        QString::fromUtf8(
                            QJsonDocument(reply.value("error").toObject()).toJson(QJsonDocument::Compact));
    return reply;
}

void HeadlessChromium::received(const QString &text)
{
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    // Replies carry the id of their request; events have only a method and params.
    if (message.contains("id"))
        m_replies.insert(message.value("id").toInt(), message);
    else
        event(message.value("method").toString(), message.value("params").toObject());
}

void HeadlessChromium::event(const QString &method, const QJsonObject &params)
{
    if (method == QLatin1String("Page.loadEventFired")) {
        m_loaded = true;
    } else if (method == QLatin1String("Network.loadingFinished")) {
        // JSON numbers arrive as doubles, so the value is converted before it is added to the
        // running total.
        m_bytesLoaded += qint64(params.value("encodedDataLength").toDouble());
    } else if (method == QLatin1String("Runtime.consoleAPICalled")) {
        const QString type = params.value("type").toString();
        if (type == QLatin1String("error") || type == QLatin1String("assert")) {
            QStringList texts;
            for (const QJsonValue &argument : params.value("args").toArray())
                texts << argument.toObject().value("value").toVariant().toString();
            m_errors << QStringLiteral("console.%1: %2").arg(type, texts.join(u' '));
        }
    } else if (method == QLatin1String("Runtime.exceptionThrown")) {
        const QJsonObject details = params.value("exceptionDetails").toObject();
        // Uses the exception's description, or the details' text when there is none.
        m_errors << QStringLiteral("exception: ") + details.value("exception")
                                                        .toObject()
                                                        .value("description")
                                                        .toString(details.value("text").toString());
    } else if (method == QLatin1String("Log.entryAdded")) {
        const QJsonObject entry = params.value("entry").toObject();
        if (entry.value("level").toString() == QLatin1String("error"))
            m_errors
                << QStringLiteral("log: %1 (%2)").arg(entry.value("text").toString(), entry.value("url").toString());
    } else if (method == QLatin1String("Network.loadingFailed")) {
        // The event stream is cut when the browser closes; anything else is a fault.
        if (!params.value("canceled").toBool())
            m_errors << QStringLiteral("load failed: ") + params.value("errorText").toString();
    }
}
