/*
 * Shows the notifier's warnings and errors as modal message boxes, each blocking until dismissed,
 * and tells from Qt's platform name whether windows can be seen at all.
 */
#include "app/MessageBoxNotifier.h"

#include <QGuiApplication>
#include <QMessageBox>

void MessageBoxNotifier::warning(const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok);
    box.exec();
}

void MessageBoxNotifier::error(const QString &text)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Tarvo Agent"), text, QMessageBox::Ok);
    box.exec();
}

bool isHeadlessPlatform()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}
