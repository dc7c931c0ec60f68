#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <cstdint>

// What a request is for. The values are the letters the queue is keyed by.
enum class RequestKind : char {
    LineStatus = 'A',
    Client = 'I',
    Mailboxes = 'M',
    Trap = 'S',
    Accounting = 'U',
    LineNumbers = 'V',
};

inline QChar kindLetter(RequestKind kind)
{
    return QChar::fromLatin1(static_cast<char>(kind));
}

// A client connection as its requests and replies know it: a number no later
// connection gets again, so a late reply never reaches a newcomer.
struct ClientHandle {
    qintptr value = 0;

    friend bool operator==(ClientHandle, ClientHandle) = default;
};

// One request to the exchange, as it waits in the queue or for its reply.
struct ExchangeRequest {
    // A request record holds this many message bytes.
    static constexpr qsizetype MaxMessageLength = 256;

    RequestKind kind = RequestKind::LineNumbers;
    std::uint8_t firstByte = 0;  // the command; renders the reply
    ClientHandle socketHandle;   // the client's connection for a client request, else 0
    QByteArray message;          // at most MaxMessageLength bytes

    static ExchangeRequest make(RequestKind kind, QByteArrayView bytes, ClientHandle socketHandle = {})
    {
        ExchangeRequest request;
        request.kind = kind;
        request.firstByte = bytes.isEmpty() ? 0 : static_cast<std::uint8_t>(bytes[0]);
        request.socketHandle = socketHandle;
        request.message = bytes.first(qMin(bytes.size(), MaxMessageLength)).toByteArray();
        return request;
    }
};
