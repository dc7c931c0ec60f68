/*
 * Stops or aborts the process the first time the named step matches AGENT_FAULT_POINT; the statics
 * read the variable once and remember the pass.
 */
#include "platform/FaultPoint.h"

#ifdef AGENT_FAULT_POINTS

#include <QByteArray>
#include <QtGlobal>

#include <csignal>
#include <cstdlib>

void faultPoint(const char *step)
{
    static const QByteArray chosen = qgetenv("AGENT_FAULT_POINT");
    static bool passed = false;
    if (passed || chosen.isEmpty() || chosen != step)
        return;
    passed = true;
#ifdef SIGSTOP
    std::raise(SIGSTOP);
#else
    std::abort();
#endif
}

#else

void faultPoint(const char *) {}

#endif
