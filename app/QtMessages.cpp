/*
 * Sends Qt's log messages to standard error, one prefixed Czech line each and flushed at once,
 * after dropping known headless noise; none of this applies until installQtMessageHandler has run.
 */
#include "app/QtMessages.h"

#include <cstdio>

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

void handleQtMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (isHeadlessNoise(type, message))
        return;
    std::fprintf(stderr, "%s\n", qUtf8Printable(qtMessageLine(type, message)));
    std::fflush(stderr);
}

}  // namespace

bool isHeadlessNoise(QtMsgType type, const QString &message)
{
    // Critical and fatal messages are never dropped, even when their text matches a noise prefix.
    if (type != QtWarningMsg && type != QtDebugMsg && type != QtInfoMsg)
        return false;
    // Matching is by prefix, so a longer message that begins with one of these texts is dropped
    // too.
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
    // A warning "x" becomes "[Qt varování] x".
    return QStringLiteral("[Qt %1] %2").arg(QString::fromUtf8(kind), message);
}

void installQtMessageHandler()
{
    qInstallMessageHandler(handleQtMessage);
}
