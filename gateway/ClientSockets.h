#pragma once

#include "core/ExchangeRequest.h"

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

// One connected network client. Requests and replies find it by its handle,
// which no later connection gets again: a socket descriptor is reused as soon
// as its connection closes, and a late reply must not reach a newcomer. The
// log names the client by address and descriptor.
struct ClientConnection {
    ClientHandle handle;
    qintptr descriptor = -1;
    QString address;
    qint32 AccountingPosition = 0;
    bool closing = false;  // closed by the agent or the peer, not yet removed
};

// The connected clients as the gateway answers them.
class ClientSockets {
public:
    // What became of an answer.
    enum class Delivery {
        HandedOver,  // all of it is with the system
        Queued,      // part of it waits in the agent until the client reads
        Refused,     // the connection is closed, or was closed for not reading
    };

    virtual ~ClientSockets() = default;
    virtual ClientConnection *FindClient(ClientHandle handle) = 0;
    virtual Delivery sendToClient(ClientConnection &client, QByteArrayView bytes) = 0;
};
