#pragma once

#include <QString>
#include <QtGlobal>

// Qt's own messages go through one handler: the offscreen platform's known
// chatter is dropped, everything else reaches standard error marked as Qt's.

// Whether the message is known noise of a run without a display.
bool isHeadlessNoise(QtMsgType type, const QString &message);
// The line written for a message that is kept.
QString qtMessageLine(QtMsgType type, const QString &message);
// Under systemd each line starts with its syslog priority ("<4>" for a warning).
void installQtMessageHandler();
