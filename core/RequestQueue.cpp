/*
 * Keeps the requests waiting for the exchange and the requests sent but not yet answered.
 * EnqueueRequest keeps each key once: a client's newer request replaces its waiting one at the
 * tail, an own kind already waiting is ignored, and a full queue loses its oldest client entry
 * first. PendingReplies keeps one optional slot for each of the 256 packet numbers.
 */
#include "core/RequestQueue.h"

#include <algorithm>

QString RequestQueue::Key::text() const
{
    QString letter(kindLetter(kind));
    // Only a client key carries its handle's value after the letter, so two clients' keys never
    // print alike.
    return kind == RequestKind::Client ? letter + QString::number(client.value) : letter;
}

void RequestQueue::EnqueueRequest(RequestKind kind, ClientHandle client, QByteArrayView bytes)
{
    Entry entry;
    const auto sameKey = [&](const Entry &waiting) { return waiting.key == entry.key; };
    if (kind == RequestKind::Client) {
        entry.key = {kind, client};
        entry.request = ExchangeRequest::make(kind, bytes, client);
        // Dropping the older entry before the push moves this client's request to the back of the
        // queue.
        std::erase_if(m_entries, sameKey);
    } else {
        entry.key = {kind, {}};
        if (std::any_of(m_entries.begin(), m_entries.end(), sameKey))
            return;
    }
    if (size() >= MaxEntries) {
        // A flood of clients must not push out the agent's own work: the
        // oldest client request goes, the own kinds (five at most) keep their place.
        const auto oldestClient = std::find_if(m_entries.begin(), m_entries.end(),
                                               [](const Entry &waiting) { return waiting.key.kind == RequestKind::Client; });
        if (oldestClient != m_entries.end())
            m_entries.erase(oldestClient);
    }
    m_entries.push_back(std::move(entry));
}

QStringList RequestQueue::keys() const
{
    QStringList keys;
    for (const Entry &entry : m_entries)
        keys << entry.key.text();
    return keys;
}

void PendingReplies::add(std::uint8_t packetNumber, ExchangeRequest request)
{
    // A number reused after wrapping round overwrites the unanswered request still under it.
    m_byNumber[packetNumber] = std::move(request);
}

std::optional<ExchangeRequest> PendingReplies::take(std::uint8_t packetNumber)
{
    std::optional<ExchangeRequest> taken;
    // The swap leaves the slot empty, so a second take of the same number returns nothing.
    taken.swap(m_byNumber[packetNumber]);
    return taken;
}

int PendingReplies::size() const
{
    return static_cast<int>(std::count_if(std::begin(m_byNumber), std::end(m_byNumber),
                                          [](const auto &entry) { return entry.has_value(); }));
}

void PendingReplies::clear()
{
    for (auto &entry : m_byNumber)
        entry.reset();
}
