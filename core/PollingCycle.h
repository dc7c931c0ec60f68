#pragma once

#include "core/AgentSettings.h"
#include "core/AgentTimer.h"
#include "core/LinkStatistics.h"
#include "core/PacketPort.h"
#include "core/ReplyHandlers.h"
#include "core/RequestQueue.h"

#include <QObject>

#include <cstdint>
#include <optional>

class Clock;
class LogSink;
struct LogEvent;
class TData;

enum class LinkState {
    Idle = 0,                  // nothing in flight
    AwaitingReply = 1,         // an own request is in flight
    ExchangeDown = 2,          // the exchange counts as unreachable: pause
    AwaitingClientReply = 20,  // a client's request is in flight
};

// The single road to the exchange: the request queue, the packet numbers of
// the requests in flight, the tick that sends one request at a time and
// watches for its reply, the link state machine, and the periodic timers
// that feed the queue with the agent's own questions.
class PollingCycle : public QObject {
    Q_OBJECT
public:
    static constexpr int LinkLostNotice = 1;
    static constexpr int LinkRestoredNotice = 2;

    PollingCycle(const AgentSettings &settings, LogSink &log, TData &data, PacketPort &port, const Clock &clock,
                 QObject *parent = nullptr);

    void setReplyHandlers(ReplyHandlers handlers) { m_handlers = std::move(handlers); }
    void applyTimerPeriods();
    void stopAllTimers();
    void clearQueues();

    void EnqueueRequest(RequestKind kind, ClientHandle socketHandle = {}, QByteArrayView bytes = {});
    void AddPendingReply(RequestKind kind, QByteArrayView bytes, ClientHandle socketHandle = {});
    std::optional<ExchangeRequest> TakePendingReply(std::uint8_t packetNumber);
    // Shows the event (a ToExchange… event) and sends the message.
    void SendToExchange(const LogEvent &event, QByteArrayView bytes);
    void DispatchReply(std::uint8_t packetNumber, QByteArrayView data);
    // Sends a client's request now and waits for its reply.
    void sendClientRequest(ClientHandle socketHandle, QByteArrayView bytes);
    // A client's request may skip the queue: nothing in flight, nothing
    // waiting, and no tick or reply handling under way (either may have let
    // the event loop run).
    bool canSendNow() const
    {
        return m_linkState == LinkState::Idle && m_queue.isEmpty() && !m_tickGuard && m_dispatchDepth == 0;
    }
    // A client asked for the line status: the poll runs until clients have
    // stopped asking for ANTimeOut seconds.
    void noteLineStatusRequest();
    void stopLineStatusPoll();

    void TimerTickTimer();
    void TimerANTimer();
    void TimerMSGTimer();
    void TimerSMSTimer();
    void TimerURTimer();
    void startTick();
    void stopTick();
    // Stop or resume the tick; returns whether it now runs.
    bool toggleTick();
    // The serial port is about to change: mailboxes and TRAPs wait for the
    // new port's line numbers.
    void stopMailboxAndTrapTimers();
    // Nothing counts as in flight any more and the next question is the
    // line numbers: after a pause, and on a newly opened port.
    void restartWithLineNumbers();
    // The accounting download follows the ReadUct switch at once.
    void setAccountingTimer(bool enabled);

    LinkState linkState() const { return m_linkState; }
    int tickCount() const { return m_tickCount; }
    int timeoutCount() const { return m_timeoutCount; }
    bool restoreNoticePending() const { return m_restoreNoticePending; }
    const LinkStatistics &statistics() const { return m_statistics; }
    std::uint8_t sequenceCounter() const { return m_sequenceCounter; }
    const RequestQueue &requestQueue() const { return m_queue; }
    const PendingReplies &pendingReplies() const { return m_pending; }
    const AgentTimer &timerTick() const { return *TimerTick; }
    const AgentTimer &timerAN() const { return *TimerAN; }
    const AgentTimer &timerMSG() const { return *TimerMSG; }
    const AgentTimer &timerSMS() const { return *TimerSMS; }
    const AgentTimer &timerUR() const { return *TimerUR; }

private:
    void sendHead(const RequestQueue::Entry &head);
    void sendMailboxesIfChanged();
    void sendOwnRequest(RequestKind kind, const QByteArray &message);
    void giveUpOwnRequest();
    void queueFromTimer(RequestKind kind);
    void handleLineNumbersReply(QByteArrayView reply);
    bool lineStatusPollExpired() const;
    // Every change of the link state goes through here: the new state's
    // tick count starts at 0.
    void enterState(LinkState state);

    const AgentSettings &m_settings;
    LogSink &m_log;
    TData &m_data;
    PacketPort &m_port;
    const Clock &m_clock;
    ReplyHandlers m_handlers;

    AgentTimer *const TimerTick;
    AgentTimer *const TimerAN;
    AgentTimer *const TimerMSG;
    AgentTimer *const TimerSMS;
    AgentTimer *const TimerUR;

    RequestQueue m_queue;
    PendingReplies m_pending;
    std::uint8_t m_sequenceCounter = 1;
    LinkState m_linkState = LinkState::Idle;
    int m_tickCount = 0;
    int m_timeoutCount = 0;
    LinkStatistics m_statistics;
    bool m_restoreNoticePending = false;
    std::optional<qint64> m_lastLineStatusRequest;  // monotonic ms; none: long past
    bool m_tickGuard = false;
    // Reply handlers may let the loop run and a reply arrive inside them.
    int m_dispatchDepth = 0;
};
