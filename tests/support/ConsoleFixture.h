#pragma once

#include "support/ExchangeAgentFixture.h"
#include "support/HeadlessChromium.h"

#include <QUrl>

// An agent in-process against the exchange simulator, its web console on a
// free loopback port, and a headless browser to look at it.
class ConsoleFixture {
public:
    // Starts the agent with an accounting file in its folder, by default
    // with fast timers; realTime: the log shows the time of day.
    AgentServices &start(const QByteArray &setKeys = {}, const QByteArray &sections = ExchangeAgentFixture::FastTimers,
        bool realTime = false)
    {
        exchange.agent.dir.write("Agent.ini", "[Set]\r\nPort=" + exchange.port().toUtf8() +
                                                  "\r\nUctFile=" + exchange.agent.dir.path("DATA.NEW").toUtf8() +
                                                  "\r\n" + setKeys + sections);
        AgentEnvironment env = exchange.agent.environment();
        env.statusPort = 0;
        if (realTime)
            env.clock = nullptr;
        return exchange.agent.start(env);
    }

    QUrl url(const QString &path = QStringLiteral("/")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(exchange.agent.engine->statusPort()).arg(path));
    }

    ExchangeAgentFixture exchange;
    HeadlessChromium browser;
};
