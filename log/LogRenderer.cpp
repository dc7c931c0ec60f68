/*
 * Turns an event into text: the catalogue gives each event a category and a UTF-8 template, the
 * category gives a prefix, and textOf fills the template's %1 to %9 from the event's arguments and
 * {client} from its subject. prefixOf and textOf feed both the status bar text and formatLogLine,
 * which puts the time of day and its tenth of a second in front.
 */
#include "log/LogRenderer.h"

#include "common/Cp1250.h"
#include "log/LogCatalogue.h"

#include <iterator>
#include <vector>

namespace {

// Indexed by the LogCategory value, so the order must follow the enum; Status is empty because its
// texts are shown without a prefix, and Mailbox's colon is added in prefixOf.
const char *const kCategoryNames[] = {
    "----", "-OK-", "!Err", "<LOC", ">COM", "<COM", "<CCH", "<IP:", ">IP:", "<602", ">602", "Mail", "Name", "",
};
static_assert(std::size(kCategoryNames) == std::size_t(LogCategory::Status) + 1, "a name for every category");

// The catalogue's texts as QString, made once.
const QString &templateOf(Event event)
{
    // Built once on the first call and indexed by the event's value, which relies on Event and the
    // catalogue both counting from zero in one order.
    static const std::vector<QString> made = [] {
        std::vector<QString> texts;
        texts.reserve(std::size_t(eventCount()));
        for (int index = 0; index < eventCount(); ++index)
            texts.push_back(QString::fromUtf8(definitionOf(Event(index)).text));
        return texts;
    }();
    return made[std::size_t(event)];
}

void appendArg(QString &out, const LogArg &arg)
{
    struct Append {
        QString &out;
        void operator()(const QString &text) const { out += text; }
        void operator()(qint64 number) const { out += QString::number(number); }
        void operator()(const Cp1250Text &text) const { out += fromCp1250(text.bytes); }
        void operator()(const ExchangeMessage &message) const
        {
            // A message without a describe function adds nothing.
            if (message.describe)
                out += message.describe(message.asRequest, message.bytes, message.command, message.withData);
        }
    };
    std::visit(Append{out}, arg);
}

QString clientName(const LogSubject &subject)
{
    return subject.clientAddress + u':' + QString::number(subject.clientSocket);
}

}  // namespace

QString categoryName(LogCategory category)
{
    return QString::fromLatin1(kCategoryNames[std::size_t(category)]);
}

LogSeverity severityOf(LogCategory category)
{
    switch (category) {
    case LogCategory::Error:
        return LogSeverity::Error;
    case LogCategory::Ok:
        return LogSeverity::Notice;
    default:
        return LogSeverity::Info;
    }
}

LogCategory categoryOf(const LogEvent &event)
{
    return definitionOf(event.event).category;
}

QString prefixOf(const LogEvent &event)
{
    const LogCategory category = categoryOf(event);
    switch (category) {
    case LogCategory::FromClient:
    case LogCategory::ToClient:
        return categoryName(category) + clientName(event.subject);
    case LogCategory::Mailbox:
        return QStringLiteral("Name:") + event.subject.mailboxOwner;
    default:
        return categoryName(category);
    }
}

QString textOf(const LogEvent &event)
{
    const QString &pattern = templateOf(event.event);
    QString out;
    out.reserve(pattern.size() + 32);
    for (qsizetype at = 0; at < pattern.size(); ++at) {
        const QChar c = pattern[at];
        // Only one digit is read, so at most nine arguments can be placed; a % followed by
        // anything else is copied as it stands.
        if (c == u'%' && at + 1 < pattern.size() && pattern[at + 1] >= u'1' && pattern[at + 1] <= u'9') {
            const qsizetype index = pattern[at + 1].unicode() - u'1';
            // A placeholder beyond the event's arguments adds nothing: "%3" with two arguments
            // vanishes.
            if (index < event.args.size())
                appendArg(out, event.args[index]);
            ++at;
        } else if (c == u'{' && QStringView(pattern).sliced(at).startsWith(u"{client}")) {
            out += clientName(event.subject);
            // With the loop's increment this skips all eight characters of {client}.
            at += 7;
        } else {
            out += c;
        }
    }
    return out;
}

QString statusTextOf(const LogEvent &event)
{
    if (categoryOf(event) == LogCategory::Status)
        return textOf(event);
    return prefixOf(event) + QLatin1String("     ") + textOf(event);
}

QString timeOfDayText(const QTime &time)
{
    return time.toString(QStringLiteral("H:mm:ss"));
}

QString composeLine(const QString &timeText, int tenths, const QString &prefix, const QString &text)
{
    QString line;
    line.reserve(timeText.size() + 4 + prefix.size() + text.size());
    line += timeText;
    line += u'.';
    // tenths must be 0 to 9 to stay one digit; formatLogLine passes msec / 100, so 456 ms gives
    // '4'.
    line += QChar(u'0' + tenths);
    line += QLatin1String("  ");
    line += prefix;
    line += u' ';
    line += text;
    return line;
}

QString formatLogLine(const QDateTime &at, const LogEvent &event)
{
    const QTime time = at.time();
    return composeLine(timeOfDayText(time), time.msec() / 100, prefixOf(event), textOf(event));
}
