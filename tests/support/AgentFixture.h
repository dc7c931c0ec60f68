#pragma once

#include "engine/AgentServices.h"
#include "engine/UserNotifier.h"
#include "support/FixtureMail.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"

#include <QDir>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// Keeps the boxes a test's agent would show, and lets the test act while one is open.
class RecordingNotifier final : public UserNotifier {
public:
    struct Box {
        QString title;
        QString text;
    };
    void warning(const QString &title, const QString &text) override
    {
        warnings.push_back({title, text});
        if (whileOpen)
            whileOpen();
    }
    void error(const QString &text) override { errors.push_back(text); }

    std::vector<Box> warnings;
    QStringList errors;
    std::function<void()> whileOpen;
};

// One agent engine in-process, without a window, with its own Agent.ini
// directory, an ephemeral port, a clock the test sets and the fixture mail
// library (by default nothing changes in the mailboxes).
class AgentFixture {
public:
    ~AgentFixture() { stop(); }

    AgentEnvironment environment() const
    {
        AgentEnvironment env;
        env.iniPath = dir.path("Agent.ini");
        env.listenPort = 0;
        env.clock = &clock;
        env.mailLibrary = mail.path;
        return env;
    }

    // Runs the start-up; `engine` is set while it runs, as a box open in it sees.
    AgentServices &start(UserNotifier *notifier = nullptr)
    {
        AgentEnvironment env = environment();
        env.notifier = notifier;
        return start(env);
    }
    AgentServices &start(const AgentEnvironment &env)
    {
        engine = std::make_unique<AgentServices>(env);
        engine->startUp();
        return *engine;
    }

    // Closes and shuts the agent down as its window would.
    void stop()
    {
        if (!engine)
            return;
        engine->close();
        engine->shutDown();
        engine.reset();
    }

    // Each log line without its time stamp: prefix, space, text.
    QStringList logEntries() const { return entriesOf(engine->log()); }

    static QStringList entriesOf(const EventLog &log)
    {
        QStringList entries;
        for (int row = 0; row < log.lineCount(); ++row) {
            const QString line = log.line(row);
            entries << line.mid(line.indexOf(QStringLiteral("  ")) + 2);
        }
        return entries;
    }

    FixtureMail mail;
    TempDir dir;
    ManualClock clock;

private:
    // Relative paths (the accounting file DATA.NEW and its journal) land in
    // the test's own folder, never in one that other tests share.
    struct WorkingDirectory {
        explicit WorkingDirectory(const QString &path)
            : previous(QDir::currentPath())
        {
            QDir::setCurrent(path);
        }
        ~WorkingDirectory() { QDir::setCurrent(previous); }
        const QString previous;
    } m_workingDirectory{dir.path(QString())};

public:
    std::unique_ptr<AgentServices> engine;
};
