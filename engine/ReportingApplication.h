#pragma once

#include <QEvent>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>

// An application object of either program (QApplication for the window,
// QCoreApplication for the service): an error that escapes an event handler
// is shown by the error display (a box, or the log) and the program goes on.
template <typename Application>
class ReportingApplication : public Application {
public:
    using ErrorDisplay = std::function<void(const QString &)>;

    ReportingApplication(int &argc, char **argv)
        : Application(argc, argv)
    {
    }

    void setErrorDisplay(ErrorDisplay display) { m_errorDisplay = std::move(display); }

    bool notify(QObject *receiver, QEvent *event) override
    {
        QString message;
        try {
            return Application::notify(receiver, event);
        } catch (const std::exception &error) {
            message = QString::fromUtf8(error.what());
        } catch (...) {
            message = QStringLiteral("Neznámá chyba");
        }
        if (m_errorDisplay)
            m_errorDisplay(message);
        else
            qCritical("%s", qUtf8Printable(message));
        return false;
    }

private:
    ErrorDisplay m_errorDisplay;
};
