#include "mail602/TrapForwarding.h"

#include "common/Cp1250.h"
#include "core/AgentSettings.h"
#include "core/PollingCycle.h"
#include "data/Data.h"
#include "log/LogSink.h"
#include "mail602/AddressTypes.h"
#include "mail602/AgentKvAbi.h"
#include "mail602/Mail602.h"

namespace {

const QString kFromExchange = QStringLiteral("<COM");

// Reply layout: error code, structure, record index, address type, text.
constexpr int kHeaderLength = 4;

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

TrapForwarding::TrapForwarding(LogSink &log, const AgentSettings &settings, TMail602 &mail, PollingCycle &cycle)
    : m_log(log)
    , m_settings(settings)
    , m_mail(mail)
    , m_cycle(cycle)
{
}

void TrapForwarding::HandleTrapReply(QByteArrayView reply)
{
    const int code = reply.isEmpty() ? 0 : static_cast<std::uint8_t>(reply[0]);
    if (code != 0) {
        m_log.WriteLog(kFromExchange, QStringLiteral("Chyba čtení TRAP :") + QString::number(code));
        return;
    }
    // A reply too short to carry an address type holds no TRAP.
    const std::uint8_t letter = reply.size() < kHeaderLength ? 0 : static_cast<std::uint8_t>(reply[3]);
    if (letter == 0) {
        m_log.ShowStatus(kFromExchange, QStringLiteral("Žádný TRAP"));
        if (m_settings.logFlags.Com_PureIn)
            m_log.WriteLog(kFromExchange, QStringLiteral("Žádný TRAP"));
        return;
    }
    const auto recordIndex = static_cast<std::uint8_t>(reply[2]);
    const AddressType *type = findAddressType(letter);
    if (!type) {
        // A type nobody can deliver to: the record is freed without a mail.
        acknowledge(recordIndex);
        return;
    }

    const TrapText trap = TrapText::split(reply.sliced(kHeaderLength));
    const QString recipient = fromCp1250(trap.recipient);
    if (m_settings.logFlags.Com_In)
        m_log.WriteLog(kFromExchange, QStringLiteral("TRAP: ") + QString::fromUtf8(type->logName)
                                          + QStringLiteral(" to ") + recipient);
    m_log.WriteLog(QStringLiteral(">602"),
                   QStringLiteral("Mail: ") + fromCp1250(trap.subject) + QStringLiteral(" to ") + recipient);
    const std::optional<std::int32_t> result =
        m_mail.SendTrapMail(trap.recipient, letter, trap.subject, trap.text, AGENTKV_MARK_TRAP);
    // Emptied only once the mail is on its way: a refused TRAP is read again.
    if (result == 0)
        acknowledge(recordIndex);
}

void TrapForwarding::acknowledge(std::uint8_t recordIndex)
{
    m_cycle.SendToExchange(QStringLiteral(">COM"), QStringLiteral("Potvrzení TRAP ?"),
                           TData::BuildTrapAcknowledgement(recordIndex));
}
