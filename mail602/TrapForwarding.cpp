#include "mail602/TrapForwarding.h"

#include "common/Cp1250.h"
#include "core/AgentSettings.h"
#include "core/PollingCycle.h"
#include "data/Data.h"
#include "data/ExchangeTables.h"
#include "log/LogSink.h"
#include "mail602/AddressTypes.h"
#include "mail602/AgentKvAbi.h"
#include "mail602/Mail602.h"
#include "platform/FaultPoint.h"

namespace {

// Reply layout: error code, structure, record index, address type, text.
constexpr int kRecordAt = 3;
constexpr int kHeaderLength = 4;

LogSubject trapSubject(std::uint8_t recordIndex)
{
    LogSubject subject;
    subject.trapRecord = recordIndex;
    return subject;
}

}  // namespace

TrapText TrapText::split(QByteArrayView text)
{
    TrapText fields;
    const qsizetype first = text.first(std::min<qsizetype>(text.size(), FieldWindow)).indexOf('\n');
    if (first < 0)
        return fields;
    fields.recipient = text.first(first).toByteArray();
    const QByteArrayView rest = text.sliced(first + 1);
    const qsizetype second = rest.first(std::min<qsizetype>(rest.size(), FieldWindow)).indexOf('\n');
    if (second < 0)
        return fields;
    fields.subject = rest.first(second).toByteArray();
    fields.text = rest.sliced(second + 1).first(std::min<qsizetype>(rest.size() - second - 1, TextLimit)).toByteArray();
    return fields;
}

TrapForwarding::TrapForwarding(
    LogSink &log, const AgentSettings &settings, TMail602 &mail, PollingCycle &cycle, const QString &handoverPath)
    : m_log(log)
    , m_settings(settings)
    , m_mail(mail)
    , m_cycle(cycle)
    , m_handover(handoverPath)
{
}

void TrapForwarding::loadHandover()
{
    QString reason;
    if (!m_handover.load(&reason))
        m_log.WriteLog({Event::TrapJournalUnusable, {m_handover.path(), reason}});
    else if (m_handover.count() > 0)
        m_log.WriteLog({Event::TrapJournalRead, {m_handover.path()}});
}

TrapForwarding::RecordRun *TrapForwarding::runOf(std::uint8_t recordIndex)
{
    return TrapHandover::covers(recordIndex) ? &m_runs[recordIndex] : nullptr;
}

void TrapForwarding::HandleTrapReply(QByteArrayView reply)
{
    const int code = reply.isEmpty() ? 0 : static_cast<std::uint8_t>(reply[0]);
    if (code != 0) {
        m_log.WriteLog({Event::TrapReadFailed, {qint64(code)}});
        return;
    }
    // A reply too short to carry an address type holds no TRAP.
    const std::uint8_t letter = reply.size() < kHeaderLength ? 0 : static_cast<std::uint8_t>(reply[3]);
    if (letter == 0) {
        if (reply.size() >= kRecordAt)
            settle(static_cast<std::uint8_t>(reply[2]), {});
        // The status bar shows it whatever the switches say.
        m_log.WriteLog(Event::NoTrap);
        return;
    }
    const auto recordIndex = static_cast<std::uint8_t>(reply[2]);
    const QByteArrayView record = reply.sliced(kRecordAt);
    settle(recordIndex, record);
    const AddressType *type = findAddressType(letter);
    if (!type) {
        // A type nobody can deliver to: the record is freed without a mail.
        acknowledge(recordIndex);
        return;
    }
    const TrapText trap = TrapText::split(reply.sliced(kHeaderLength));
    if (m_handover.holds(recordIndex, record))
        acknowledgeAgain(recordIndex, trap);
    else
        forward(recordIndex, record, *type, trap);
}

// What a record holds now ends what the agent followed in it before: a
// refusal of another TRAP, a handover the exchange has emptied since.
void TrapForwarding::settle(std::uint8_t recordIndex, QByteArrayView record)
{
    RecordRun *run = runOf(recordIndex);
    if (!run)
        return;
    if (run->refused != record)
        run->refused.clear();
    if (m_handover.holdsAny(recordIndex) && !m_handover.holds(recordIndex, record))
        forgetHandover(recordIndex);
}

void TrapForwarding::forward(
    std::uint8_t recordIndex, QByteArrayView record, const AddressType &type, const TrapText &trap)
{
    RecordRun *run = runOf(recordIndex);
    // A TRAP tried again after a refusal repeats none of its lines.
    const bool retry = run && !run->refused.isEmpty();
    const LogEvent mailed(Event::TrapMailed, {Cp1250Text{trap.subject}, Cp1250Text{trap.recipient}},
                          trapSubject(recordIndex));
    if (!retry) {
        m_log.WriteLog({Event::TrapArrived, {QString::fromUtf8(type.logName), Cp1250Text{trap.recipient}},
                        trapSubject(recordIndex)});
        m_log.WriteLog(mailed);
    }
    faultPoint("trap-logged");
    const std::optional<std::int32_t> result = m_mail.SendTrapMail(
        trap.recipient, static_cast<std::uint8_t>(type.letter), trap.subject, trap.text, AGENTKV_MARK_TRAP);
    if (!result)
        return;
    if (*result != 0) {
        // Kept in the exchange and tried again at its next turn: a full disk passes.
        if (!retry)
            m_mail.logSendRefusal(*result);
        if (run)
            run->refused = record.toByteArray();
        return;
    }
    faultPoint("trap-spooled");
    // The end of a run of refusals: the TRAP is on its way now.
    if (retry)
        m_log.WriteLog(mailed);
    if (!run) {
        acknowledge(recordIndex);
        return;
    }
    run->refused.clear();
    QString error;
    reportHandoverStore(m_handover.remember(recordIndex, record, &error), error);
    faultPoint("trap-journal-written");
    acknowledge(recordIndex);
}

// The record was handed over before and the exchange never confirmed it
// empty (a crash, a lost answer): it is emptied again, without a mail.
void TrapForwarding::acknowledgeAgain(std::uint8_t recordIndex, const TrapText &trap)
{
    RecordRun &run = m_runs[recordIndex];
    if (!run.reacknowledgedLogged)
        m_log.WriteLog({Event::TrapReacknowledged, {Cp1250Text{trap.subject}, Cp1250Text{trap.recipient}},
                        trapSubject(recordIndex)});
    run.reacknowledgedLogged = true;
    acknowledge(recordIndex);
}

void TrapForwarding::acknowledge(std::uint8_t recordIndex)
{
    // Its answer comes under this packet number and no request waits for it.
    if (RecordRun *run = runOf(recordIndex))
        run->acknowledgementPacket = m_cycle.sequenceCounter();
    m_cycle.SendToExchange({Event::ToExchangeTrapAcknowledgement, {}, trapSubject(recordIndex)},
                           TData::BuildTrapAcknowledgement(recordIndex));
}

void TrapForwarding::HandleUnmatchedReply(std::uint8_t packetNumber, QByteArrayView reply)
{
    for (std::uint8_t index = 0; index < TrapHandover::RecordCount; ++index) {
        RecordRun &run = m_runs[index];
        if (run.acknowledgementPacket != packetNumber)
            continue;
        run.acknowledgementPacket.reset();
        // A write's answer carries no record: a read's reply that came late
        // under a reused number starts the same and must not pass for it.
        const bool emptied = reply.size() == kRecordAt && reply[0] == 0 &&
                             static_cast<std::uint8_t>(reply[1]) == Exchange::StructSms &&
                             static_cast<std::uint8_t>(reply[2]) == index;
        if (emptied && m_handover.holdsAny(index)) {
            faultPoint("trap-emptied");
            forgetHandover(index);
        }
    }
}

void TrapForwarding::forgetHandover(std::uint8_t recordIndex)
{
    m_runs[recordIndex].reacknowledgedLogged = false;
    QString error;
    reportHandoverStore(m_handover.forget(recordIndex, &error), error);
}

// Without the file a crash may mail a TRAP twice, never lose one: the TRAP
// goes on, and the log says so once per run of failures.
void TrapForwarding::reportHandoverStore(bool stored, const QString &error)
{
    if (!stored && !m_handoverFailing)
        m_log.WriteLog({Event::TrapJournalWriteFailed, {m_handover.path(), error}});
    else if (stored && m_handoverFailing)
        m_log.WriteLog({Event::TrapJournalStoredAgain, {m_handover.path()}});
    m_handoverFailing = !stored;
}
