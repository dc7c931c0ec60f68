/*
 * Derives the window's settings path: the executable's folder and base name, with ".ini".
 */
#include "engine/AgentEnvironment.h"

#include <QDir>
#include <QFileInfo>

QString AgentEnvironment::iniNamedAfter(const QString &executablePath)
{
    const QFileInfo executable(executablePath);
    return executable.absoluteDir().filePath(executable.completeBaseName() + QStringLiteral(".ini"));
}
