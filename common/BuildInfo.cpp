/*
 * Builds the version text from the AGENT_VERSION macro and the compiler's date and time.
 */
#include "common/BuildInfo.h"

QString productVersion()
{
    return QStringLiteral(AGENT_VERSION);
}

QString buildStamp()
{
    return QStringLiteral(__DATE__ "," __TIME__);
}

QString versionLine()
{
    return QStringLiteral("Tarvo Agent %1 (sestavení %2)").arg(productVersion(), buildStamp());
}
