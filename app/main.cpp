#include "app/AgentF.h"
#include "app/PaintingThreads.h"
#include "app/TApplication.h"
#include "engine/CommandLine.h"
#include "engine/ProgramStart.h"
#include "platform/TerminationSignals.h"

int main(int argc, char **argv)
{
    // Before Qt sees the arguments: help and version need no display.
    const CommandLine commandLine = readCommandLine(CommandLine::Program::Window, argc, argv);
    if (commandLine.action != CommandLine::Action::Run)
        return printCommandLineAnswer(CommandLine::Program::Window, commandLine, "Agent");
    if (commandLine.headless) {
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
        qputenv("AGENT_LOG_STDERR", QByteArrayLiteral("1"));
    }
    // Before the application object: the platform speaks while it starts.
    const ProgramStart start = prepareProgram();
    TApplication application(argc, argv);
    startPaintingThreads();

    // A stop request that arrives while the start-up still runs (its warning
    // box may be open) is acted on once the main window exists.
    TForm1 *mainForm = nullptr;
    bool stopRequested = false;
    TerminationSignals termination([&]() {
        if (mainForm)
            mainForm->close();
        else
            stopRequested = true;
    });

    const AgentEnvironment environment =
        programEnvironment(start, AgentEnvironment::iniNamedAfter(QCoreApplication::applicationFilePath()),
            qEnvironmentVariable("AGENT_LOG_STDERR") == QLatin1String("1"));

    TForm1 form(environment);
    mainForm = &form;
    application.setErrorDisplay([&form](const QString &message) { form.ShowException(message); });
    QObject::connect(&form, &TForm1::closed, &application, &QCoreApplication::quit);

    form.show();
    if (stopRequested)
        QMetaObject::invokeMethod(&form, &QWidget::close, Qt::QueuedConnection);
    application.exec();
    mainForm = nullptr;
    // Refused at the start, as the service is (another agent has its files).
    constexpr int ConfigurationError = 78;
    return form.services().startRefusal().isEmpty() ? 0 : ConfigurationError;
}
