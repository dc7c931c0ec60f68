#include "engine/QtMessages.h"

#include "platform/JournalStream.h"
#include "platform/StderrMirror.h"

namespace {

// What the offscreen platform says about what it cannot do, and the missing
// runtime directory of a service account: true, and of no use to an operator.
const char *const kHeadlessNoise[] = {
    "This plugin does not support propagateSizeHints()",
    "This plugin does not support raise()",
    "This plugin does not support grabbing the keyboard",
    "This plugin does not support grabbing the mouse",
    "QStandardPaths: XDG_RUNTIME_DIR not set",
};

int syslogPriority(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return 7;
    case QtInfoMsg:
        return 6;
    case QtWarningMsg:
        return 4;
    case QtCriticalMsg:
        return 3;
    case QtFatalMsg:
        return 2;
    }
    return 6;
}

void handleQtMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (isHeadlessNoise(type, message))
        return;
    // Written the way log lines are, so a reader that stops reading never
    // blocks the loop (and with it the watchdog); a mirror of its own, as a
    // message may come from any thread. Rare enough to ask each time.
    StderrMirror mirror;
    mirror.setJournalPriorities(standardErrorIsJournal());
    mirror.write(qtMessageLine(type, message), syslogPriority(type));
    mirror.flush();
}

}  // namespace

bool isHeadlessNoise(QtMsgType type, const QString &message)
{
    if (type != QtWarningMsg && type != QtDebugMsg && type != QtInfoMsg)
        return false;
    for (const char *noise : kHeadlessNoise)
        if (message.startsWith(QLatin1String(noise)))
            return true;
    return false;
}

QString qtMessageLine(QtMsgType type, const QString &message)
{
    const char *kind = "";
    switch (type) {
    case QtDebugMsg:
        kind = "ladění";
        break;
    case QtInfoMsg:
        kind = "informace";
        break;
    case QtWarningMsg:
        kind = "varování";
        break;
    case QtCriticalMsg:
        kind = "chyba";
        break;
    case QtFatalMsg:
        kind = "fatální chyba";
        break;
    }
    return QStringLiteral("[Qt %1] %2").arg(QString::fromUtf8(kind), message);
}

void installQtMessageHandler()
{
    qInstallMessageHandler(handleQtMessage);
}
