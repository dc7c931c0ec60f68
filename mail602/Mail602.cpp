/*
 * Drives the mail library through its life. The constructor loads the library and decides
 * readiness. ReadSettings fills the settings that Initialise hands to the library's start call,
 * and Deinitialise ends the link for good. m_ready gates every call into the library, and
 * m_notReadyReason keeps the cause once it turns false. pollHealth copies the library's health
 * record into m_health and logs each change of its delivery flag once.
 */
#include "mail602/Mail602.h"

#include "common/Cp1250.h"
#include "core/PollingCycle.h"
#include "log/LogSink.h"
#include "mail602/Mail602Library.h"
#include "mail602/MailHealth.h"

TMail602::TMail602(LogSink &log, const AgentSettings &agentSettings, TData &data, const QString &libraryFile)
    : m_log(log)
    , m_agentSettings(agentSettings)
    , m_data(data)
    , m_library(std::make_unique<Mail602Library>(libraryFile))
{
    // A library that did not load is also incomplete, so the load error is tested first; only a
    // loaded library can name a missing entry point.
    if (!m_library->loaded())
        m_notReadyReason =
            QStringLiteral("Knihovnu %1 nelze načíst: %2").arg(Mail602Library::BareName, m_library->loadError());
    else if (!m_library->complete())
        m_notReadyReason = QStringLiteral("V knihovně %1 chybí vstupní bod %2")
                               .arg(Mail602Library::BareName, m_library->missingEntryPoint());
    if (!m_notReadyReason.isEmpty())
        m_log.WriteLog({Event::MailBridgeNotReady, {m_notReadyReason}});
    // Readiness follows completeness alone here; a refused start in Initialise can still take it
    // back.
    m_ready = m_library->complete();
}

TMail602::~TMail602() = default;

void TMail602::ReadSettings(const ProfileFile &profile)
{
    m_settings = readMail602Settings(profile);
}

void TMail602::Initialise()
{
    if (!m_ready)
        return;
    m_library->SetDebugLevel(m_settings.debugLevel);
    const std::int32_t result =
        m_library->InicializaceKVKomunikace(m_settings.configurationPath.constData(), m_settings.user.constData(),
                                            m_settings.workingDirectory.constData(), m_settings.password.constData());
    // Asked whatever the start returned, so that a refused start can read its cause from the
    // health record.
    pollHealth();
    if (result != 0) {
        m_ready = false;
        // A result of 3 makes the reason "Inicializace knihovny agentkv selhala (3)".
        m_notReadyReason =
            QStringLiteral("Inicializace knihovny %1 selhala (%2)").arg(Mail602Library::BareName).arg(result);
        // The reason is otherwise only in the library's own log.
        if (m_health && m_health->initError[0] != '\0') {
            m_notReadyReason += QStringLiteral(": ") + healthText(m_health->initError);
            m_log.WriteLog({Event::MailBridgeNotReady, {m_notReadyReason}});
        }
    }
}

void TMail602::logRefusal(const char *entryPoint, std::int32_t result)
{
    m_log.WriteLog({Event::MailCallFailed, {QString::fromLatin1(entryPoint), qint64(result)}});
}

void TMail602::SendStatusNotice(int kind)
{
    if (!m_ready)
        return;
    // Any other kind selects no text and sends nothing.
    const QByteArray *text = kind == PollingCycle::LinkLostNotice       ? &m_settings.linkLostText
                             : kind == PollingCycle::LinkRestoredNotice ? &m_settings.linkRestoredText
                                                          : nullptr;
    // An empty text switches its notice off.
    if (!text || text->isEmpty())
        return;
    const std::int32_t result =
        m_library->PosliStavovouZpravu(m_settings.recipient.constData(), m_settings.addressType,
                                       m_settings.subject.constData(), text->constData(), AGENTKV_MARK_NOTICE);
    if (result == 0)
        m_log.WriteLog({Event::MailNoticeSent, {Cp1250Text{m_settings.recipient}, Cp1250Text{*text}}});
    else
        logRefusal("PosliStavovouZpravu", result);  // the notice is not repeated
}

std::optional<std::int32_t> TMail602::SendTrapMail(const QByteArray &recipient, std::uint8_t addressType,
                                                   const QByteArray &subject, const QByteArray &text,
                                                   std::uint8_t mark)
{
    if (!m_ready)
        return std::nullopt;
    // The result is passed on unread; SendStatusNotice treats 0 as sent, and the caller decides
    // which refusals are worth logging.
    return m_library->PosliStavovouZpravu(
        recipient.constData(), addressType, subject.constData(), text.constData(), mark);
}

void TMail602::logSendRefusal(std::int32_t result)
{
    logRefusal("PosliStavovouZpravu", result);
}

void TMail602::StopAction()
{
    if (m_ready)
        m_library->ZastavAkci();
}

void TMail602::Deinitialise()
{
    if (!m_ready)
        return;
    m_library->DeInicializaceKVKomunikace();
    // The link has ended: nothing may call into the library any more.
    m_ready = false;
    m_notReadyReason = QStringLiteral("Spojení s knihovnou %1 ukončeno").arg(Mail602Library::BareName);
    // pollHealth tests this flag because hasHealthCall does not look at m_ready.
    m_linkEnded = true;
}

bool TMail602::hasHealthCall() const
{
    // Non-null only when all ten entry points were found, since the library looks this one up
    // last.
    return m_library->StavKnihovny != nullptr;
}

void TMail602::pollHealth()
{
    if (!hasHealthCall() || m_linkEnded)
        return;
    AgentKvHealth health{};
    // Tells the library the size of the record it may fill.
    health.structSize = sizeof health;
    if (m_library->StavKnihovny(&health) != 0) {
        // A refused call drops the previous answer, so health() shows no stale record.
        m_health.reset();
        return;
    }
    m_health = health;
    const bool failing = health.deliveryFailing != 0;
    // Logs only on a change: answers 0, 1, 1, 0 write a failing entry at the second poll and a
    // restored entry at the fourth.
    if (failing && !m_deliveryFailingLogged)
        m_log.WriteLog({Event::MailDeliveryFailing, {healthText(health.lastDeliveryError)}});
    else if (!failing && m_deliveryFailingLogged)
        m_log.WriteLog(Event::MailDeliveryRestored);
    m_deliveryFailingLogged = failing;
}
