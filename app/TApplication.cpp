#include "app/TApplication.h"

#include "app/Fonts.h"

TApplication::TApplication(int &argc, char **argv)
    : ReportingApplication<QApplication>(argc, argv)
{
    // The main window may hide into the notification area; only closing it ends the program.
    setQuitOnLastWindowClosed(false);
    // A desktop's own file dialog (GTK's) runs a loop of its own, in which
    // Qt's event loop stops: no client would be answered while it is open.
    setAttribute(Qt::AA_DontUseNativeDialogs);
    mapWindowsFonts();
}
