#pragma once

#include <QString>

#include <exception>
#include <functional>

// An error that escapes an event handler is shown by the application's error
// display, and the program goes on. Both programs' application objects
// deliver every event through this.
template <typename Deliver>
bool deliverReportingErrors(Deliver &&deliver, const std::function<void(const QString &)> &display)
{
    QString message;
    try {
        return deliver();
    } catch (const std::exception &error) {
        message = QString::fromUtf8(error.what());
    } catch (...) {
        message = QStringLiteral("Neznámá chyba");
    }
    if (display)
        display(message);
    else
        qCritical("%s", qUtf8Printable(message));
    return false;
}
