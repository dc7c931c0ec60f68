/*
 * An application object whose event delivery reports escaping errors through a settable callback.
 */
#include "service/ServiceApplication.h"

#include "engine/HandlerErrors.h"

ServiceApplication::ServiceApplication(int &argc, char **argv)
    : QCoreApplication(argc, argv)
{
}

bool ServiceApplication::notify(QObject *receiver, QEvent *event)
{
    // m_errorDisplay is passed as it stands; if setErrorDisplay was never called it is an empty
    // std::function.
    return deliverReportingErrors([&]() { return QCoreApplication::notify(receiver, event); }, m_errorDisplay);
}
