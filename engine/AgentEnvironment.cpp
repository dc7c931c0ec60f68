#include "engine/AgentEnvironment.h"

#include <QDir>
#include <QFileInfo>

AgentEnvironment AgentEnvironment::forExecutable(const QString &executablePath)
{
    const QFileInfo executable(executablePath);
    AgentEnvironment environment;
    environment.iniPath = executable.absoluteDir().filePath(executable.completeBaseName() + QStringLiteral(".ini"));
    return environment;
}
