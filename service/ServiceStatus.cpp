/*
 * Builds the systemd status text in Czech from the status figures: a phrase for the exchange link,
 * then the client count and whether Mail602 is ready.
 */
#include "service/ServiceStatus.h"

QString serviceStatusLine(const StatusFigures &figures)
{
    QString exchange;
    // The order matters: a closed port with a terminal-server host set is reported as a missing
    // connection; otherwise a closed port, then an answering exchange, then no reply yet, then an
    // unreachable exchange.
    if (!figures.serialPortOpen && !figures.lineHost.isEmpty())
        exchange = QStringLiteral("spojení s terminálovým serverem %1 není navázáno").arg(figures.lineHost);
    else if (!figures.serialPortOpen)
        exchange = QStringLiteral("sériový port není otevřen");
    else if (figures.exchangeUp)
        exchange = QStringLiteral("ústředna odpovídá");
    else if (!figures.lastGoodReply)
        exchange = QStringLiteral("čeká se na první odpověď ústředny");
    else
        exchange = QStringLiteral("ústředna není dostupná");
    return QStringLiteral("%1; klientů TCP/IP: %2; Mail602: %3")
        .arg(exchange)
        .arg(figures.clientsConnected)
        .arg(figures.mailReady ? QStringLiteral("připraven") : QStringLiteral("nepřipraven"));
}
