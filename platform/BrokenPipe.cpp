/*
 * On Unix, SIGPIPE is set to be ignored so a failed write returns an error; elsewhere nothing
 * happens.
 */
#include "platform/BrokenPipe.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <csignal>

void ignoreBrokenPipe()
{
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

#else

void ignoreBrokenPipe()
{
}

#endif
