#pragma once

#include "core/ExchangeRequest.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <optional>

// The requests waiting for the exchange, oldest first: at most one of each of
// the agent's own kinds and one per client connection, at most MaxEntries.
class RequestQueue {
public:
    static constexpr int MaxEntries = 100;

    // An own kind alone, or a client request with its connection.
    struct Key {
        RequestKind kind = RequestKind::LineNumbers;
        ClientHandle client;

        friend bool operator==(const Key &, const Key &) = default;
        // The kind letter, followed by the handle for a client: "S", "I412".
        QString text() const;
    };

    struct Entry {
        Key key;
        std::optional<ExchangeRequest> request;  // a client's bytes; own kinds are built when sent
    };

    // A client's newer request replaces its waiting one at the end of the
    // queue; an own kind already waiting is not queued twice; a full queue
    // drops its oldest client request.
    void EnqueueRequest(RequestKind kind, ClientHandle client = {}, QByteArrayView bytes = {});

    bool isEmpty() const { return m_entries.empty(); }
    int size() const { return static_cast<int>(m_entries.size()); }
    const Entry &head() const { return m_entries.front(); }
    void removeHead() { m_entries.pop_front(); }
    void clear() { m_entries.clear(); }
    QStringList keys() const;

private:
    std::deque<Entry> m_entries;
};

// The requests sent and not yet answered, by packet number. An entry stays
// until its reply comes or a later request is sent under the same number.
class PendingReplies {
public:
    void add(std::uint8_t packetNumber, ExchangeRequest request);
    std::optional<ExchangeRequest> take(std::uint8_t packetNumber);
    int size() const;
    void clear();

private:
    std::optional<ExchangeRequest> m_byNumber[256];
};
