#pragma once

#include <QCoreApplication>

#include <functional>

// The service's application object: no window system. An error that
// escapes an event handler goes to the error display (the log) and the
// service goes on.
class ServiceApplication : public QCoreApplication {
    Q_OBJECT
public:
    using ErrorDisplay = std::function<void(const QString &)>;

    ServiceApplication(int &argc, char **argv);

    void setErrorDisplay(ErrorDisplay display) { m_errorDisplay = std::move(display); }
    bool notify(QObject *receiver, QEvent *event) override;

private:
    ErrorDisplay m_errorDisplay;
};
