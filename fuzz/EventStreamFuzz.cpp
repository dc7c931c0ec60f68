// A browser's Last-Event-ID and a log line with text from outside (a TRAP's
// recipient, an accounting line, a client's address): whatever they hold, the event stream is
// made only of its own fields, a line break from outside cannot start a
// field or an event of its own, and no more lines are sent than the ring
// holds.

#include "FuzzCheck.h"

#include "status/ConsoleFeed.h"
#include "status/EventStream.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr int RingLines = 4;

bool isOwnField(const QByteArray &line)
{
    return line.isEmpty() || line == ":" || line.startsWith("retry: ") || line.startsWith("event: ") ||
           line.startsWith("data: ") || line.startsWith("id: ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const qsizetype split = input.indexOf('\0');
    const QByteArray lastEventId = split < 0 ? input : input.left(split);
    const QString text = QString::fromUtf8(split < 0 ? QByteArray() : input.mid(split + 1));

    ConsoleFeed feed(RingLines, "run");
    for (int n = 0; n < RingLines + 2; ++n)
        feed.log().append({QStringLiteral("12:00:00.0  <COM ") + text, QStringLiteral("<COM"), QStringLiteral("info"),
            text, text, n});
    EventStream stream(feed, lastEventId, 0);
    QByteArray sent;
    char buffer[97];
    for (qsizetype got; (got = stream.fill(buffer, sizeof buffer, 0)) > 0;)
        sent.append(buffer, got);

    require(sent.endsWith("\n\n") && !sent.contains('\r'));
    for (const QByteArray &line : sent.split('\n'))
        require(isOwnField(line));
    require(sent.count("\ndata: {") <= RingLines);
    return 0;
}
