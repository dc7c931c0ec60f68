/*
 * Turns the mail library's health figures into Czech lines for a person and recognises log lines
 * about mail. An absent figure is left out or reported as unknown; describeMailState joins one
 * line per fact with newlines and leaves the queue and mailbox lines to helpers.
 */
#include "app/MailStateText.h"

#include <QStringList>

#include <array>

namespace {

// An absent time gives an empty string.
QString timeText(const std::optional<QDateTime> &time)
{
    return time ? time->toString(QStringLiteral("d. M. yyyy H:mm:ss")) : QString();
}

// Seconds below 120, minutes below two hours, whole hours beyond, each truncated: 119 gives "119
// s", 7199 gives "119 min", 7200 gives "2 h".
QString ageText(qint64 seconds)
{
    if (seconds < 120)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 2 * 3600)
        return QStringLiteral("%1 min").arg(seconds / 60);
    return QStringLiteral("%1 h").arg(seconds / 3600);
}

QString countText(const std::optional<qint64> &count)
{
    return count ? QString::number(*count) : QStringLiteral("neznámo");
}

QString waitingLine(const MailHealthFigures &health)
{
    QString line = QStringLiteral("Ve frontě k odeslání: ") + countText(health.spoolWaiting);
    if (health.oldestWaitingSince)
        line += QStringLiteral(", nejstarší od ") + timeText(health.oldestWaitingSince);
    if (health.oldestWaitingAgeSeconds)
        line += QStringLiteral(" (čeká ") + ageText(*health.oldestWaitingAgeSeconds) + u')';
    return line;
}

QString mailboxesLine(const MailHealthFigures &health)
{
    QString line = QStringLiteral("Schránky: ");
    // Three states: no figure yet means not read, true means read, false means some mailboxes
    // cannot be read.
    if (!health.backendReachable)
        line += QStringLiteral("zatím nečteny");
    else
        line += *health.backendReachable ? QStringLiteral("čteny") : QStringLiteral("některé nelze číst");
    if (health.lastScanAt)
        line += QStringLiteral(", poslední kontrola ") + timeText(health.lastScanAt);
    if (health.lastScanMs)
        line += QStringLiteral(" (%1 ms)").arg(*health.lastScanMs);
    if (!health.scanError.isEmpty())
        line += QStringLiteral(": ") + health.scanError;
    return line;
}

}  // namespace

bool isMailLogLine(QStringView line)
{
    // The log line without its time stamp: prefix, space, text.
    const qsizetype entryAt = line.indexOf(u"  ");
    // A line without the double space is taken whole as the entry.
    const QStringView entry = entryAt < 0 ? line : line.sliced(entryAt + 2);
    // A known prefix is enough; error and success entries instead need a mail word somewhere in
    // their text, so "!Err 602 timeout" counts and "!Err disk full" does not.
    static const std::array<QStringView, 5> mailPrefixes{u"<602 ", u">602 ", u"Mail ", u"Name:", u"<COM TRAP"};
    for (const QStringView prefix : mailPrefixes)
        if (entry.startsWith(prefix))
            return true;
    if (!entry.startsWith(u"!Err ") && !entry.startsWith(u"-OK- "))
        return false;
    static const std::array<QStringView, 3> mailWords{u"602", u"pošt", u"TRAP"};
    for (const QStringView word : mailWords)
        if (entry.contains(word))
            return true;
    return false;
}

QString describeMailState(const std::optional<MailHealthFigures> &health)
{
    // No figures at all gives one line rather than a list of unknowns.
    if (!health)
        return QStringLiteral("Stav pošty: knihovna agentkv jej nehlásí.");
    QStringList lines{QStringLiteral("Stav pošty podle knihovny agentkv:")};
    if (!health->initError.isEmpty())
        lines << QStringLiteral("Inicializace selhala: ") + health->initError;
    lines << waitingLine(*health);
    lines << QStringLiteral("Nedoručitelné zprávy: ") + countText(health->deadLetters);
    lines << (health->deliveryFailing ? QStringLiteral("Doručování: selhává")
                                      : QStringLiteral("Doručování: v pořádku"));
    if (!health->lastDeliveryError.isEmpty())
        lines << QStringLiteral("Poslední chyba doručení (%1): %2")
                     .arg(timeText(health->lastDeliveryErrorAt), health->lastDeliveryError);
    lines << QStringLiteral("Poslední doručení: ") +
                 (health->lastDeliveryAt ? timeText(health->lastDeliveryAt) : QStringLiteral("zatím žádné"));
    lines << mailboxesLine(*health);
    return lines.join(u'\n');
}
