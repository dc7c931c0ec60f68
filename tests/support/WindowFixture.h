#pragma once

#include "app/AgentF.h"
#include "support/AgentFixture.h"

#include <memory>

// The main window around an engine with the test's Agent.ini, port and clock.
class WindowFixture {
public:
    TForm1 &start(const AgentEnvironment &env)
    {
        form = std::make_unique<TForm1>(env);
        return *form;
    }
    TForm1 &start() { return start(agent.environment()); }
    // Starts with this Agent.ini, so no warning about a missing one.
    TForm1 &startWith(const QByteArray &agentIni)
    {
        agent.dir.write("Agent.ini", agentIni);
        return start();
    }
    QStringList logEntries() const { return AgentFixture::entriesOf(form->services().log()); }

    AgentFixture agent;
    std::unique_ptr<TForm1> form;
};
