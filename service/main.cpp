#include "engine/AgentServices.h"
#include "engine/CommandLine.h"
#include "engine/ProgramStart.h"
#include "engine/ReportingApplication.h"
#include "platform/TerminationSignals.h"
#include "service/ServiceStatus.h"
#include "service/SystemdNotifier.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

int main(int argc, char **argv)
{
    const CommandLine commandLine = readCommandLine(CommandLine::Program::Service, argc, argv);
    if (commandLine.action != CommandLine::Action::Run)
        return printCommandLineAnswer(CommandLine::Program::Service, commandLine, "tarvo-agentd");
    const ProgramStart start = prepareProgram();
    // No window system: errors that escape a handler go to the log.
    ReportingApplication<QCoreApplication> application(argc, argv);

    const QString iniPath = commandLine.configPath.isEmpty()
                                ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Agent.ini"))
                                : QFileInfo(commandLine.configPath).absoluteFilePath();
    AgentEnvironment environment = programEnvironment(start, iniPath, true);
    environment.refuseUnusableSettings = true;
    AgentServices services(environment);
    application.setErrorDisplay([&services](const QString &message) { services.showError(message); });
    SystemdNotifier systemd([&services]() { return serviceStatusLine(services.statusFigures()); });

    // SIGTERM (systemctl stop) and SIGINT end it the way the window's "Ukončit" does.
    bool stopping = false;
    TerminationSignals termination([&]() {
        if (stopping)
            return;
        stopping = true;
        systemd.stopping();
        services.close();
        QCoreApplication::quit();
    });

    // Settings that cannot be read open nothing: systemd sees the unit fail
    // with the status of a configuration error (EX_CONFIG).
    constexpr int ConfigurationError = 78;
    if (!services.startUp())
        return ConfigurationError;
    systemd.ready();
    application.exec();
    services.shutDown();
    return 0;
}
