#pragma once

#include "core/ExchangeRequest.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <functional>

// What the polling cycle hands on to the parts above it: the replies they
// interpret, the reply cache, the mailbox step and the link notices of the
// mail bridge. A reply whose handler is not set is dropped.
struct ReplyHandlers {
    std::function<void(const ExchangeRequest &request, QByteArrayView reply)> clientReply;      // client request
    std::function<void(QByteArrayView reply)> mailboxReply;                                    // mailboxes
    std::function<void(QByteArrayView reply)> trapReply;                                       // TRAP query
    std::function<void(const ExchangeRequest &request, QByteArrayView reply)> accountingReply;  // accounting line
    std::function<void(const QByteArray &request, QByteArrayView reply)> storeReply;           // the reply cache
    // A packet whose number no request waits for: the answers to messages
    // sent outside the queue (a TRAP's acknowledgement) come this way.
    std::function<void(std::uint8_t packetNumber, QByteArrayView reply)> unmatchedReply;
    // An accounting request went out: a line may be handed out until its answer is in.
    std::function<void()> accountingSent;
    // The mailbox step: true when the mailboxes changed and the message must go out.
    std::function<bool()> syncMailboxes;
    // Link notices through the mail bridge: LinkLostNotice or LinkRestoredNotice.
    std::function<void(int kind)> sendStatusNotice;
    std::function<bool()> mailReady;
    // The mailbox timer fired: the mail bridge looks at its library's health.
    std::function<void()> mailboxTimer;
};
