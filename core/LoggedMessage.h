#pragma once

#include "data/DescribeMessage.h"
#include "log/LogEvent.h"

#include <QByteArrayView>

#include <cstdint>

// Exchange messages as parameters of log lines: the message renderer turns
// them into text only for a line that is written.
inline ExchangeMessage loggedRequest(QByteArrayView request, bool withData = false)
{
    return ExchangeMessage{request.toByteArray(), &DescribeMessage, true, 0, withData};
}

// A reply, read by the command of the request it answers.
inline ExchangeMessage loggedReply(QByteArrayView reply, std::uint8_t command)
{
    return ExchangeMessage{reply.toByteArray(), &DescribeMessage, false, command, false};
}

// A reply the agent keeps, rendered the way clients' requests are, so that
// it reads like the question it answers.
inline ExchangeMessage loggedKeptReply(QByteArrayView reply, std::uint8_t command)
{
    return ExchangeMessage{reply.toByteArray(), &DescribeMessage, true, command, false};
}
