/*
 * Reads the command line for the two programs: the window program and the service. readCommandLine
 * walks the arguments into a CommandLine result. It handles help and version for both, --headless
 * and Qt's own options only for the window, and --config only for the service. The first bad
 * argument ends the walk with an Error result. printCommandLineAnswer then prints help, version or
 * the error and gives the exit code; the Run action prints nothing and gives 0.
 */
#include "engine/CommandLine.h"

#include "common/BuildInfo.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

using namespace std::string_view_literals;

// Options of Qt's GUI application object: those that take the next argument
// as their value, and plain switches. Qt takes "--name" as "-name" too.
constexpr std::string_view kQtOptionsWithValue[] = {
    "platform"sv,
    "platformpluginpath"sv,
    "platformtheme"sv,
    "plugin"sv,
    "display"sv,
    "style"sv,
    "stylesheet"sv,
    "qwindowgeometry"sv,
    "qwindowtitle"sv,
    "qwindowicon"sv,
    "session"sv,
    "geometry"sv,
    "name"sv,
    "title"sv,
    "visual"sv,
};
// These take no value, so the next argument is not consumed.
constexpr std::string_view kQtSwitches[] = {"reverse"sv, "nograb"sv, "dograb"sv, "sync"sv, "widgetcount"sv};

// A linear search; the auto parameter takes either table.
bool isOneOf(std::string_view name, const auto &names)
{
    for (const std::string_view known : names)
        if (name == known)
            return true;
    return false;
}

// The result carries only the Error action and its message.
CommandLine failed(const QString &error)
{
    CommandLine commandLine;
    commandLine.action = CommandLine::Action::Error;
    commandLine.error = error;
    return commandLine;
}

// The argument, decoded from the local 8-bit encoding, is put in quotation marks for the message.
QString quoted(std::string_view argument)
{
    return QStringLiteral("„%1“").arg(QString::fromLocal8Bit(argument.data(), qsizetype(argument.size())));
}

}  // namespace

CommandLine readCommandLine(CommandLine::Program program, int argc, const char *const *argv)
{
    const bool window = program == CommandLine::Program::Window;
    CommandLine commandLine;
    // Help and version may appear together and the last one wins: "--version -h" gives Help. An
    // error returns at once, so "-h --bogus" is an error.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h"sv || argument == "--help"sv)
            commandLine.action = CommandLine::Action::Help;
        else if (argument == "--version"sv)
            commandLine.action = CommandLine::Action::Version;
        else if (window && argument == "--headless"sv)
            commandLine.headless = true;
        else if (!window && argument == "--config"sv) {
            // A missing or empty next argument fails. Otherwise the next argument is taken as the
            // path whatever it is: "--config --help" reads the file "--help".
            if (i + 1 >= argc || argv[i + 1][0] == '\0')
                return failed(QStringLiteral("volbě --config chybí cesta k souboru nastavení"));
            commandLine.configPath = QString::fromLocal8Bit(argv[++i]);
        } else if (!window && argument.starts_with("--config="sv)) {
            // "--config=" with nothing after it fails the same way as a missing path.
            if (argument.size() == std::strlen("--config="))
                return failed(QStringLiteral("volbě --config chybí cesta k souboru nastavení"));
            // The substring ends where the argument's C string ends, so data() can be read as a
            // terminated string.
            commandLine.configPath = QString::fromLocal8Bit(argument.substr(std::strlen("--config=")).data());
        } else if (window && argument.size() > 1 && argument[0] == '-') {
            // Qt's own option, for the application object to take.
            std::string_view name = argument.substr(argument.starts_with("--"sv) ? 2 : 1);
            // With "=", the value is attached and nothing more is consumed. Without it, a valued
            // option takes the next argument, even one beginning with "-".
            if (const auto equals = name.find('='); equals != std::string_view::npos)
                name = name.substr(0, equals);  // "-style=fusion"
            else if (isOneOf(name, kQtOptionsWithValue)) {
                if (i + 1 >= argc)
                    return failed(QStringLiteral("volbě %1 chybí hodnota").arg(quoted(argument)));
                ++i;
                continue;
            }
            // The name is checked in both cases: "-platform=xcb" passes, "-foo" and
            // "-reverse=1"-style names not in either table fail.
            if (!isOneOf(name, kQtOptionsWithValue) && !isOneOf(name, kQtSwitches))
                return failed(QStringLiteral("neznámá volba %1").arg(quoted(argument)));
        } else {
            // A lone "-", any dash argument in the service and any plain word in either program
            // are refused here.
            return failed(argument.starts_with('-') ? QStringLiteral("neznámá volba %1").arg(quoted(argument))
                                                    : QStringLiteral("nečekaný argument %1").arg(quoted(argument)));
        }
    }
    return commandLine;
}

QString usageText(CommandLine::Program program)
{
    if (program == CommandLine::Program::Window)
        return QStringLiteral(
            "Použití: Agent [--headless] [volby Qt]\n"
            "Tarvo Agent: spojení pobočkové ústředny Tarvo s její sítí, poštou a účtováním,\n"
            "s oknem záznamu událostí.\n"
            "\n"
            "  --headless   bez okna, jako služba: záznam událostí na standardní chybový výstup\n"
            "  -h, --help   vypíše tuto nápovědu\n"
            "  --version    vypíše verzi a sestavení\n"
            "\n"
            "Volby Qt (-platform, -display, -style, ...) přebírá Qt. Nastavení je v souboru\n"
            "Agent.ini vedle programu. Jako služba systému běží tarvo-agentd.\n");
    return QStringLiteral(
        "Použití: tarvo-agentd [--config SOUBOR]\n"
        "Tarvo Agent jako služba systému, bez okna: spojení pobočkové ústředny Tarvo\n"
        "s její sítí, poštou a účtováním. Záznam událostí jde na standardní chybový\n"
        "výstup (pod systemd do žurnálu).\n"
        "\n"
        "  --config SOUBOR  nastavení ze SOUBORU místo Agent.ini vedle programu\n"
        "  -h, --help       vypíše tuto nápovědu\n"
        "  --version        vypíše verzi a sestavení\n"
        "\n"
        "Podrobnosti: man 8 tarvo-agentd\n");
}

int printCommandLineAnswer(CommandLine::Program program, const CommandLine &commandLine, const char *programName)
{
    // Help, version and Run give exit code 0, and an error gives 2.
    switch (commandLine.action) {
    case CommandLine::Action::Run:
        return 0;
    case CommandLine::Action::Help:
        std::fputs(qPrintable(usageText(program)), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::printf("%s\n", qPrintable(versionLine()));
        return 0;
    case CommandLine::Action::Error:
        // The error goes to standard error with the program name and a pointer to --help.
        std::fprintf(stderr, "%s: %s (nápověda: %s --help)\n", programName, qPrintable(commandLine.error), programName);
        return 2;
    }
    // Reached only for an action value outside the enumeration.
    return 2;
}
