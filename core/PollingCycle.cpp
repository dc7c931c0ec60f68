/*
 * Runs requests to the exchange as a state machine driven by TimerTick. In Idle a tick takes the
 * queue's head, files it as pending under the current sequence number and sends it through
 * PacketPort, then waits while ticks count toward MaxTick. DispatchReply takes the pending request
 * by the reply's packet number, hands the data to TData or to m_handlers and returns to Idle.
 * Repeated timeouts of own requests lead to ExchangeDown, which after MaxErrorTick ticks queues a
 * line-number request. The other four timers only enqueue their kind for the tick to send.
 */
#include "core/PollingCycle.h"

#include "common/Clock.h"
#include "data/Data.h"
#include "core/LoggedMessage.h"
#include "log/LogSink.h"

#include <QScopeGuard>

namespace {

// The events of the agent's own requests: taken from the queue, and sent.
struct OwnRequestEvents {
    Event local;
    Event sent;
};

// Client requests have no pair of their own and fall through to the line-number events.
OwnRequestEvents eventsOf(RequestKind kind)
{
    switch (kind) {
    case RequestKind::LineStatus:
        return {Event::LocalLineStatus, Event::ToExchangeLineStatus};
    case RequestKind::Trap:
        return {Event::LocalTrap, Event::ToExchangeTrap};
    case RequestKind::Accounting:
        return {Event::LocalAccounting, Event::ToExchangeAccounting};
    case RequestKind::Mailboxes:
        return {Event::LocalMailboxes, Event::ToExchangeMailboxes};
    case RequestKind::LineNumbers:
    case RequestKind::Client:
        break;
    }
    return {Event::LocalLineNumbers, Event::ToExchangeLineNumbers};
}

}  // namespace

// AgentTimer starts disabled with period 0, so none fires before applyTimerPeriods and the
// enabling calls.
PollingCycle::PollingCycle(const AgentSettings &settings, LogSink &log, TData &data, PacketPort &port, const Clock &clock,
                           QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_log(log)
    , m_data(data)
    , m_port(port)
    , m_clock(clock)
    , TimerTick(new AgentTimer([this]() { TimerTickTimer(); }, this))
    , TimerAN(new AgentTimer([this]() { TimerANTimer(); }, this))
    , TimerMSG(new AgentTimer([this]() { TimerMSGTimer(); }, this))
    , TimerSMS(new AgentTimer([this]() { TimerSMSTimer(); }, this))
    , TimerUR(new AgentTimer([this]() { TimerURTimer(); }, this))
{
}

void PollingCycle::applyTimerPeriods()
{
    // AgentTimer ignores an unchanged period, so calling this again leaves running timers' phase
    // alone.
    TimerTick->setInterval(m_settings.Interval);
    TimerAN->setInterval(m_settings.ANInterval);
    TimerSMS->setInterval(m_settings.TrapInterval);
    TimerMSG->setInterval(m_settings.MSGInterval);
    TimerUR->setInterval(m_settings.URInterval);
}

void PollingCycle::stopAllTimers()
{
    for (AgentTimer *timer : {TimerTick, TimerAN, TimerSMS, TimerMSG, TimerUR})
        timer->setEnabled(false);
}

void PollingCycle::clearQueues()
{
    // With the pending requests dropped, a reply arriving later finds no match and goes to
    // unmatchedReply.
    m_pending.clear();
    m_queue.clear();
}

void PollingCycle::EnqueueRequest(RequestKind kind, ClientHandle socketHandle, QByteArrayView bytes)
{
    m_queue.EnqueueRequest(kind, socketHandle, bytes);
}

void PollingCycle::AddPendingReply(RequestKind kind, QByteArrayView bytes, ClientHandle socketHandle)
{
    // Filed under the number SendToExchange is about to use, so it must run before the send, whose
    // increment would otherwise mismatch them.
    m_pending.add(m_sequenceCounter, ExchangeRequest::make(kind, bytes, socketHandle));
}

std::optional<ExchangeRequest> PollingCycle::TakePendingReply(std::uint8_t packetNumber)
{
    return m_pending.take(packetNumber);
}

void PollingCycle::SendToExchange(const LogEvent &event, QByteArrayView bytes)
{
    // The status bar shows it whatever the switches say; the line is Com_LocOut's.
    m_log.WriteLog(event);
    // Nothing goes out, yet callers still enter a waiting state, so the request times out on the
    // tick like an unanswered one.
    if (bytes.isEmpty() || !m_port.isPortOpen())
        return;
    m_port.sendPacket(m_sequenceCounter, bytes);
    ++m_sequenceCounter;  // 255 wraps to 0
}

void PollingCycle::enterState(LinkState state)
{
    // Each state times its wait from tick zero.
    m_linkState = state;
    m_tickCount = 0;
}

void PollingCycle::TimerTickTimer()
{
    // A step or a reply handler may let the message loop run (the mail
    // library is called from them); a tick that arrives meanwhile must
    // neither start a second step nor count time against the reply.
    if (m_tickGuard || m_dispatchDepth > 0)
        return;
    // Released on every return path, including the Idle case's early returns.
    m_tickGuard = true;
    const auto releaseGuard = qScopeGuard([this]() { m_tickGuard = false; });

    // A closed port is a link that is down: what is sent goes nowhere and
    // times out, so a lost device is noticed like a silent exchange.
    switch (m_linkState) {
    case LinkState::Idle: {
        // With ANTimeOut 10, a line-status request last noted 10001 ms ago stops TimerAN.
        if (lineStatusPollExpired())
            stopLineStatusPoll();
        if (m_queue.isEmpty())
            return;
        // Taken off before it is sent: whatever runs meanwhile may change the queue.
        const RequestQueue::Entry head = m_queue.head();
        m_queue.removeHead();
        // If sendHead sends nothing (a client entry without its request, mailboxes with the port
        // closed or unchanged), the cycle stays Idle and the next tick takes the next entry.
        enterState(LinkState::Idle);
        sendHead(head);
        break;
    }
    case LinkState::AwaitingReply:
        // With Interval 100 and MaxTick 9, the ninth tick after the send gives up: about 900 ms.
        if (++m_tickCount >= m_settings.MaxTick)
            giveUpOwnRequest();
        break;
    case LinkState::ExchangeDown:
        // With Interval 100 and MaxErrorTick 600, the pause lasts about 60 seconds.
        if (++m_tickCount >= m_settings.MaxErrorTick)
            restartWithLineNumbers();
        break;
    case LinkState::AwaitingClientReply:
        // A client's unanswered request is not held against the exchange.
        if (++m_tickCount >= m_settings.MaxTick)
            enterState(LinkState::Idle);
        break;
    }
}

void PollingCycle::giveUpOwnRequest()
{
    ++m_timeoutCount;
    ++m_statistics.timeouts;
    // With MaxError 6, the sixth counted timeout declares the exchange down;
    // restartWithLineNumbers sets the count back to 0.
    if (m_timeoutCount < m_settings.MaxError) {
        enterState(LinkState::Idle);
        return;
    }
    enterState(LinkState::ExchangeDown);
    // Once per outage: the pauses that follow repeat neither line nor
    // notice, and the first reply, in a pause or after it, restores.
    if (!m_restoreNoticePending) {
        ++m_statistics.outages;
        m_log.WriteLog(Event::ExchangeUnreachable);
        if (m_handlers.sendStatusNotice)
            m_handlers.sendStatusNotice(LinkLostNotice);
        m_restoreNoticePending = true;
    }
}

void PollingCycle::sendHead(const RequestQueue::Entry &head)
{
    // Own requests are built from TData when they reach the head, so they carry the data of that
    // moment; a client's entry brings its own bytes.
    const RequestKind kind = head.key.kind;
    switch (kind) {
    case RequestKind::LineStatus:
        sendOwnRequest(kind, m_data.BuildLineStatusRequest());
        break;
    case RequestKind::Trap:
        sendOwnRequest(kind, m_data.BuildTrapRequest());
        break;
    case RequestKind::Accounting:
        sendOwnRequest(kind, m_data.BuildAccountingRequest());
        if (m_handlers.accountingSent)
            m_handlers.accountingSent();
        break;
    case RequestKind::LineNumbers:
        sendOwnRequest(kind, m_data.BuildLineNumbersRequest());
        break;
    case RequestKind::Client:
        if (head.request)
            sendClientRequest(head.request->socketHandle, head.request->message);
        break;
    case RequestKind::Mailboxes:
        // Changes read now could not be written: they wait in the library.
        if (m_port.isPortOpen())
            sendMailboxesIfChanged();
        break;
    }
}

void PollingCycle::sendMailboxesIfChanged()
{
    m_log.ShowStatus(Event::LocalMailboxes);
    // A missing syncMailboxes handler counts as no changes: nothing is sent and the cycle stays
    // Idle.
    if (!m_handlers.syncMailboxes || !m_handlers.syncMailboxes()) {
        m_log.WriteLog(Event::NoMailboxChanges);
        return;
    }
    const QByteArray message = m_data.BuildMailboxRequest();
    // One line or the other, as Extent says: the whole message, or that there is one.
    m_log.WriteLog(Event::MailboxChanges);
    m_log.WriteLog({Event::MailboxChangesInDetail, {loggedRequest(message, true)}});
    AddPendingReply(RequestKind::Mailboxes, message);
    SendToExchange(Event::ToExchangeMailboxes, message);
    enterState(LinkState::AwaitingReply);
}

void PollingCycle::sendOwnRequest(RequestKind kind, const QByteArray &message)
{
    const OwnRequestEvents events = eventsOf(kind);
    AddPendingReply(kind, message);
    // The local line-number event is logged only while no timeout is counted; the status bar shows
    // it either way.
    if (kind == RequestKind::LineNumbers && m_timeoutCount == 0)
        m_log.WriteLog(events.local);
    m_log.ShowStatus(events.local);
    SendToExchange(events.sent, message);
    enterState(LinkState::AwaitingReply);
}

void PollingCycle::sendClientRequest(ClientHandle socketHandle, QByteArrayView bytes)
{
    // The client's handle is kept with the pending request, so the reply handler knows which
    // connection it answers.
    AddPendingReply(RequestKind::Client, bytes, socketHandle);
    const ExchangeMessage request = loggedRequest(bytes);
    SendToExchange({Event::ToExchangeClientRequest, {request}}, bytes);
    // With Com_LocOut on, SendToExchange has logged it already.
    m_log.WriteLog({Event::ClientRequestToExchange, {request}});
    enterState(LinkState::AwaitingClientReply);
}

void PollingCycle::DispatchReply(std::uint8_t packetNumber, QByteArrayView data)
{
    // Any packet at all shows the exchange is back, matched or not.
    if (m_restoreNoticePending) {
        m_log.WriteLog(Event::ExchangeRestored);
        if (m_handlers.sendStatusNotice)
            m_handlers.sendStatusNotice(LinkRestoredNotice);
        m_restoreNoticePending = false;
    }

    // Matching is by packet number alone; a packet without a pending entry goes to unmatchedReply
    // and leaves the state unchanged.
    const std::optional<ExchangeRequest> request = TakePendingReply(packetNumber);
    if (!request) {
        if (m_handlers.unmatchedReply)
            m_handlers.unmatchedReply(packetNumber, data);
        return;
    }
    m_statistics.lastGoodReply = m_clock.now();
    // While this is above 0, TimerTickTimer returns at once.
    ++m_dispatchDepth;
    const auto endDispatch = qScopeGuard([this]() { --m_dispatchDepth; });

    // Line-status and accounting replies stay out of the reply cache; the others are stored by
    // their request bytes when MaxCache is above 0.
    bool offeredToCache = true;
    switch (request->kind) {
    case RequestKind::LineStatus:
        m_data.StoreLineStatus(data);
        m_log.WriteLog(Event::LineStatusReply);
        offeredToCache = false;
        break;
    case RequestKind::Client:
        if (m_handlers.clientReply)
            m_handlers.clientReply(*request, data);
        break;
    case RequestKind::Mailboxes:
        if (m_handlers.mailboxReply)
            m_handlers.mailboxReply(data);
        break;
    case RequestKind::Trap:
        if (m_handlers.trapReply)
            m_handlers.trapReply(data);
        break;
    case RequestKind::Accounting:
        if (m_handlers.accountingReply)
            m_handlers.accountingReply(*request, data);
        offeredToCache = false;
        break;
    case RequestKind::LineNumbers:
        handleLineNumbersReply(data);
        break;
    }

    // Idle whatever the state was, so a matched reply during ExchangeDown also ends the pause.
    enterState(LinkState::Idle);
    if (offeredToCache && m_settings.MaxCache > 0 && m_handlers.storeReply)
        m_handlers.storeReply(request->message, data);
}

void PollingCycle::handleLineNumbersReply(QByteArrayView reply)
{
    // A reply of three bytes holds no number; an empty one not even a code.
    const int code = reply.isEmpty() ? 0 : static_cast<std::uint8_t>(reply[0]);
    // A first byte other than 0 is a failure code; a three-byte reply starting with 0 also logs
    // LineNumbersFailed, with code 0, and loads nothing.
    if (reply.isEmpty() || code != 0 || reply.size() == 3) {
        m_log.WriteLog({Event::LineNumbersFailed, {qint64(code)}});
        return;
    }
    m_data.LoadLineNumbers(reply);
    m_log.WriteLog(Event::LineNumbersRead);
    // Mail and trap timers start only when mailReady reports true; the accounting timer depends on
    // ReadUct alone.
    if (m_handlers.mailReady && m_handlers.mailReady()) {
        TimerMSG->setEnabled(true);
        TimerSMS->setEnabled(true);
    }
    if (m_settings.ReadUct)
        TimerUR->setEnabled(true);
}

void PollingCycle::TimerANTimer()
{
    queueFromTimer(RequestKind::LineStatus);
}

void PollingCycle::TimerMSGTimer()
{
    if (m_handlers.mailboxTimer)
        m_handlers.mailboxTimer();
    queueFromTimer(RequestKind::Mailboxes);
}

void PollingCycle::TimerSMSTimer()
{
    queueFromTimer(RequestKind::Trap);
}

void PollingCycle::TimerURTimer()
{
    queueFromTimer(RequestKind::Accounting);
}

void PollingCycle::queueFromTimer(RequestKind kind)
{
    // Logged only while the tick runs; the request is queued either way and waits for the tick.
    if (TimerTick->isEnabled())
        m_log.WriteLog(eventsOf(kind).local);
    EnqueueRequest(kind);
}

bool PollingCycle::lineStatusPollExpired() const
{
    // Before any line-status request is noted, the poll counts as expired, so an Idle tick keeps
    // TimerAN off.
    if (!m_lastLineStatusRequest)
        return true;
    return m_clock.monotonicMs() - *m_lastLineStatusRequest > qint64(m_settings.ANTimeOut) * 1000;
}

void PollingCycle::noteLineStatusRequest()
{
    m_lastLineStatusRequest = m_clock.monotonicMs();
    // Enabling a running TimerAN keeps its period, so repeated requests do not delay the next
    // poll.
    TimerAN->setEnabled(true);
}

void PollingCycle::stopLineStatusPoll()
{
    TimerAN->setEnabled(false);
}

void PollingCycle::startTick()
{
    TimerTick->setEnabled(true);
}

void PollingCycle::stopTick()
{
    TimerTick->setEnabled(false);
}

bool PollingCycle::toggleTick()
{
    TimerTick->setEnabled(!TimerTick->isEnabled());
    return TimerTick->isEnabled();
}

void PollingCycle::stopMailboxAndTrapTimers()
{
    TimerMSG->setEnabled(false);
    TimerSMS->setEnabled(false);
}

void PollingCycle::restartWithLineNumbers()
{
    // The line-number request goes out through the queue; m_restoreNoticePending stays set, so the
    // outage is not announced again before a reply arrives.
    enterState(LinkState::Idle);
    EnqueueRequest(RequestKind::LineNumbers);
    m_timeoutCount = 0;
}

void PollingCycle::setAccountingTimer(bool enabled)
{
    TimerUR->setEnabled(enabled);
}
