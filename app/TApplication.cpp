#include "app/TApplication.h"

#include "app/Fonts.h"
#include "engine/HandlerErrors.h"

TApplication::TApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    // The main window may hide into the notification area; only closing it ends the program.
    setQuitOnLastWindowClosed(false);
    mapWindowsFonts();
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    return deliverReportingErrors([&]() { return QApplication::notify(receiver, event); }, m_errorDisplay);
}
