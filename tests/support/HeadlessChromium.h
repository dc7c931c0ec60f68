#pragma once

#include "support/TempDir.h"
#include "support/WaitFor.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QStringList>
#include <QUrl>
#include <QWebSocket>

// Debian's chromium, headless, with a fresh profile and nothing that reaches
// the network of its own accord, driven over the DevTools protocol: one tab
// whose console errors, uncaught exceptions and failed loads are collected.
class HeadlessChromium {
public:
    HeadlessChromium();
    ~HeadlessChromium();
    HeadlessChromium(const HeadlessChromium &) = delete;
    HeadlessChromium &operator=(const HeadlessChromium &) = delete;

    // Empty when the browser runs and answers; otherwise why not.
    const QString &problem() const { return m_problem; }

    // Opens the page in a tab of that size and waits for its load event;
    // script runs in the page before the page's own.
    bool open(const QUrl &url, const QString &script = {}, int width = 1280, int height = 900);
    // The value of a JavaScript expression in the page (promises awaited);
    // undefined when it threw or the browser did not answer.
    QJsonValue evaluate(const QString &expression, int timeoutMs = TestPatienceMs);
    // Polls the expression until it is true; false when time ran out.
    bool waitUntil(const QString &expression, int timeoutMs);
    // The whole page as PNG.
    QByteArray screenshot();

    // Console errors, exceptions and failed requests, as text.
    const QStringList &errors() const { return m_errors; }
    // Bytes of the responses the tab has finished loading, headers included.
    qint64 bytesLoaded() const { return m_bytesLoaded; }

private:
    QJsonObject call(const QString &method, const QJsonObject &params = {}, int timeoutMs = TestPatienceMs);
    void received(const QString &message);
    void event(const QString &method, const QJsonObject &params);
    bool fail(const QString &problem);

    TempDir m_profile;
    QProcess m_process;
    QWebSocket m_socket;
    QString m_problem;
    QString m_session;
    int m_lastId = 0;
    QHash<int, QJsonObject> m_replies;
    bool m_loaded = false;
    QStringList m_errors;
    qint64 m_bytesLoaded = 0;
};
