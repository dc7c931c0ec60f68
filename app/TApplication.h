#pragma once

#include "engine/ReportingApplication.h"

#include <QApplication>

// The window program's application object: it goes on when its last window
// hides into the notification area, maps the Windows fonts, and uses Qt's
// own dialogs.
class TApplication : public ReportingApplication<QApplication> {
    Q_OBJECT
public:
    TApplication(int &argc, char **argv);
};
