/*
 * Holds one definition per Event: the event, its category, its gate, a flag, and the text of its
 * line. Text fields carry numbered %1 to %6 placeholders and, in two client entries, a {client}
 * placeholder; some are just "%1" or empty. Entries are grouped by subsystem: start and settings,
 * the gateway socket and clients, the status endpoint, the serial line, polling, mailboxes, the
 * mail bridge, TRAPs, accounting and the window. One happening can have entries under different
 * gates, such as MailboxChanges under WithoutExtent and MailboxChangesInDetail under Extent.
 * definitionOf() finds an entry by indexing with the event's value, and compile-time checks hold
 * the table to the enum's order and length.
 */
#include "log/LogCatalogue.h"

#include <array>

namespace {

using C = LogCategory;
using G = LogGate;
using E = Event;

// Every line the agent writes, in the order of the events.
constexpr EventDefinition kDefinitions[] = {
    // Start, settings and locks
    {E::AgentStarted, C::Start, G::Always, false, "Start Tarvo Agent ----"},
    {E::SettingsRefused, C::Error, G::Always, false, "Soubor nastavení %1 nelze použít: %2; agent se nespustí"},
    {E::FileHeldByProcess, C::Error, G::Always, false, "Soubor %1 už používá jiný agent (proces %2); agent se nespustí"},
    {E::FileHeldByOther, C::Error, G::Always, false, "Soubor %1 už používá jiný agent (jiný proces); agent se nespustí"},
    {E::FolderHeldByProcess, C::Error, G::Always, false,
        "Složku %1 už používá jiný agent (proces %2); agent se nespustí"},
    {E::FolderHeldByOther, C::Error, G::Always, false,
        "Složku %1 už používá jiný agent (jiný proces); agent se nespustí"},
    {E::SettingsUnreadable, C::Error, G::Always, false, "Soubor %1 nelze přečíst: %2"},
    {E::SettingsUnusable, C::Error, G::Always, false, "Soubor %1 nelze použít: %2; platí výchozí nastavení"},
    {E::UnknownKey, C::Error, G::Always, false, "%1: [%2] %3 je neznámý klíč, nepoužije se"},
    {E::UnknownKeyMeant, C::Error, G::Always, false, "%1: [%2] %3 je neznámý klíč, nepoužije se (nemá být %4?)"},
    {E::UnknownKeysMore, C::Error, G::Always, false, "%1: dalších %2 neznámých klíčů se nepoužije"},
    {E::SettingOutOfRange, C::Error, G::Always, false, "%1: %2=%3 je mimo rozsah %4 až %5, platí %6"},
    {E::SettingAboveMost, C::Error, G::Always, false, "%1: %2=%3 je víc než %4, platí %5"},
    {E::StatusPortOutOfRange, C::Error, G::Always, false,
        "%1: StatusPort=%2 je mimo rozsah 0 až 65535, platí 0 (stavová služba vypnuta)"},
    {E::IntervalOff, C::Error, G::Always, false, "%1: Interval=%2, ústředna se nebude dotazovat"},
    {E::TrapIntervalOff, C::Error, G::Always, false, "%1: TrapInterval=%2, TRAPy se nebudou přeposílat"},
    {E::MSGIntervalOff, C::Error, G::Always, false,
        "%1: MSGInterval=%2, počty zpráv ve schránkách se nebudou zapisovat"},
    {E::URIntervalOff, C::Error, G::Always, false, "%1: URInterval=%2, účtovací řádky se nebudou stahovat"},
    {E::ANIntervalOff, C::Error, G::Always, false, "%1: ANInterval=%2, stav linek se nebude obnovovat"},
    {E::MaxCacheTooMany, C::Error, G::Always, false, "%1: MaxCache=%2 je příliš mnoho, použito %3"},
    {E::ListenAddressInvalid, C::Error, G::Always, false,
        "%1: ListenAddress=%2 není platná hodnota, naslouchá se jen na 127.0.0.1"},
    {E::ListenPortInvalid, C::Error, G::Always, false,
        "%1: ListenPort=%2 není platná hodnota, naslouchá se na portu 1234"},
    {E::MaxClientsInvalid, C::Error, G::Always, false,
        "%1: MaxClients=%2 není platná hodnota, nejvíce klientů je %3 (podle limitu otevřených souborů)"},
    {E::MaxClientsCut, C::Error, G::Always, false,
        "%1: MaxClients=%2 je víc, než dovolí limit otevřených souborů (bezpečně nejvýš %3), platí %3"},
    {E::ClientCommandsInvalid, C::Error, G::Always, false,
        "%1: ClientCommands=%2 není platná hodnota, klienti smějí jen číst"},
    {E::AllowListEntryInvalid, C::Error, G::Always, false,
        "%1: %2=%3 není platná hodnota, tato položka nepovoluje nikoho"},
    {E::AllowListAdmitsAll, C::Ok, G::Always, false, "%1: %2=%3 povoluje spojení ze všech adres"},
    {E::StatusAddressInvalid, C::Error, G::Always, false,
        "%1: StatusAddress=%2 není platná hodnota, použita 127.0.0.1"},
    {E::GatewaySettingsUnread, C::Error, G::Always, false,
        "Nastavení brány TCP/IP nelze přečíst: naslouchá se jen na 127.0.0.1 a klienti smějí jen číst"},
    {E::PortTooShort, C::Error, G::Always, false,
        "%1: Port=%2 je příliš krátké nastavení, sériový port nelze zvolit"},
    {E::BoxMessage, C::Error, G::Always, false, "%1"},
    // The gateway's listening socket and its clients
    {E::GatewayOpened, C::Ok, G::Always, false, "Otevření socketu TCP/IP"},
    {E::GatewayFailed, C::Error, G::Always, false, "Chyba otevření socketu TCP/IP na %1:%2: %3"},
    {E::GatewaySocketError, C::Status, G::Never, true, "Chyba socketu:%1"},
    {E::AcceptFailed, C::Error, G::Always, false, "Chyba přijetí spojení TCP/IP: %1"},
    {E::GatewayConnectionNotAllowed, C::Error, G::Always, false,
        "Spojení TCP/IP z %1 odmítnuto: adresa není povolena"},
    {E::GatewayConnectionOverCap, C::Error, G::Always, false,
        "Spojení TCP/IP z %1 odmítnuto: připojeno již nejvíce klientů (%2)"},
    {E::StatusConnectionNotAllowed, C::Error, G::Always, false, "Spojení HTTP z %1 odmítnuto: adresa není povolena"},
    {E::ClientRequest, C::FromClient, G::TcpIpIn, false, "%1"},
    {E::ClientRequestTooLong, C::Error, G::Always, false, "Příliš dlouhý požadavek TCP/IP (%1 bajtů), nebyl odeslán"},
    {E::ClientReadOnlyRefused, C::Error, G::Always, false, "Klient TCP/IP {client} smí jen číst, požadavek %1 odmítnut"},
    {E::ClientNotReading, C::Error, G::Always, false,
        "Klient TCP/IP {client} nepřebírá odpovědi (%1 bajtů čeká), spojení ukončeno"},
    {E::CacheLineStatus, C::FromCache, G::ComIn, false, "Stav linek"},
    {E::CacheReply, C::FromCache, G::ComIn, false, "%1"},
    {E::ExchangeReplyToClient, C::FromExchange, G::ComIn, false, "%1"},
    {E::ClientAnswered, C::ToClient, G::TcpIpOut, false, "%1"},
    {E::ClientAnswerWaiting, C::ToClient, G::TcpIpOut, false, "%1 (čeká v agentovi)"},
    {E::ClientAnsweredLineStatus, C::ToClient, G::TcpIpOut, false, "Stav linek"},
    {E::ClientAnsweredLineStatusWaiting, C::ToClient, G::TcpIpOut, false, "Stav linek (čeká v agentovi)"},
    {E::SocketListening, C::Status, G::Never, true, "OnListen"},
    {E::SocketTaking, C::Status, G::Never, true, "OnGetSocket"},
    {E::SocketAccepted, C::Status, G::Never, true, "OnAccept"},
    {E::ClientConnected, C::Status, G::Never, true, "OnClientConnect %1"},
    {E::ClientError, C::Status, G::Never, true, "OnClientError"},
    {E::ClientWritten, C::Status, G::Never, true, "OnClientWrite"},
    {E::ClientDisconnected, C::Status, G::Never, true, "OnClientDisconnect %1"},
    // The status endpoint
    {E::StatusOpened, C::Ok, G::Always, false, "Otevření stavové služby HTTP na %1"},
    {E::StatusFailed, C::Error, G::Always, false, "Chyba otevření stavové služby HTTP na %1"},
    // The serial line
    {E::SerialOpened, C::Ok, G::Always, false, "Otevření sériového portu %1"},
    {E::SerialOpenFailed, C::Error, G::Always, false, "Chyba otevření sériového portu %1"},
    {E::SerialOpenFailedBecause, C::Error, G::Always, false, "Chyba otevření sériového portu %1: %2"},
    {E::SerialLost, C::Error, G::Always, false, "Ztráta sériového portu %1: %2"},
    {E::SerialWriteFailed, C::Error, G::Always, false, "Chyba zápisu na sériový port %1: %2"},
    {E::SerialLineNotice, C::Error, G::Always, false, "Sériový port %1: %2"},
    {E::PortUnsuitable, C::Status, G::Never, true, "Nevhodný COM"},
    {E::PortChosen, C::Status, G::Never, true, ""},
    // The polling cycle
    {E::LocalLineStatus, C::Local, G::ComLocOut, false, "Čtení Stav linek"},
    {E::LocalMailboxes, C::Local, G::ComLocOut, false, "Čtení schránek"},
    {E::LocalTrap, C::Local, G::ComLocOut, false, "Dotaz na TRAP"},
    {E::LocalAccounting, C::Local, G::ComLocOut, false, "Dotaz na účtovací řádek"},
    {E::LocalLineNumbers, C::Local, G::ComLocOut, false, "Čtení Čísla linek"},
    {E::ToExchangeLineStatus, C::ToExchange, G::ComLocOut, true, "Čtení Stav linek"},
    {E::ToExchangeLineNumbers, C::ToExchange, G::ComLocOut, true, "Čtení Čísla linek"},
    {E::ToExchangeTrap, C::ToExchange, G::ComLocOut, true, "Dotaz na TRAP"},
    {E::ToExchangeAccounting, C::ToExchange, G::ComLocOut, true, "Dotaz na účtovací řádek"},
    {E::ToExchangeMailboxes, C::ToExchange, G::ComLocOut, true, "Změny ve schránkách"},
    {E::ToExchangeTrapAcknowledgement, C::ToExchange, G::ComLocOut, true, "Potvrzení TRAP ?"},
    {E::ToExchangeClearedMailboxes, C::ToExchange, G::ComLocOut, true, "Nulování obsahu schránek"},
    {E::ToExchangeClientRequest, C::ToExchange, G::ComLocOut, true, "%1"},
    {E::ClientRequestToExchange, C::ToExchange, G::ComOutWithoutLocOut, false, "%1"},
    {E::ExchangeUnreachable, C::Error, G::Always, false, "Ústředna není dostupná"},
    {E::ExchangeRestored, C::Ok, G::Always, false, "Obnova komunikace s ústřednou"},
    {E::LineStatusReply, C::FromExchange, G::Always, false, "Stav linek"},
    {E::LineNumbersRead, C::FromExchange, G::ComIn, false, "Načtena čísla linek"},
    {E::LineNumbersFailed, C::FromExchange, G::ComIn, false, "Chyba načtení čísel linek:%1"},
    // Mailboxes
    {E::NoMailboxChanges, C::FromMail, G::Extent, false, "Nejsou změny ve schránkách"},
    {E::MailboxChanges, C::FromMail, G::WithoutExtent, false, "Změny ve schránkách"},
    {E::MailboxChangesInDetail, C::FromMail, G::Extent, false, "%1"},
    {E::MailboxSynced, C::Mailbox, G::Extent, false, "Tel:%1 sms:%2,fax:%3,hlas:%4"},
    {E::MailboxWriteFailed, C::FromExchange, G::Always, false, "Chyba zápisu zpráv:%1"},
    {E::MailboxWritten, C::FromExchange, G::ComPureIn, false, "Zápis zpráv"},
    {E::MailReadChangesFailed, C::Error, G::Always, false, "602 Chyba NactiZmenyVeSchrankach : %1"},
    {E::MailSyncError, C::Error, G::Extent, false, "602 Synchro Error"},
    {E::MailSyncFailed, C::Error, G::Always, false, "602 Chyba při synchro %1"},
    {E::MailListLooping, C::Error, G::Always, false, "602 Seznam od knihovny je zacyklený nebo příliš dlouhý"},
    // The mail bridge
    {E::MailReady, C::Ok, G::Always, false, "Inicializace Mail602"},
    {E::MailNotReady, C::Error, G::Always, false, "Chyba při inicializaci Mail602"},
    {E::MailBridgeNotReady, C::Error, G::Always, false, "602 %1"},
    {E::MailCallFailed, C::Error, G::Always, false, "602 Chyba %1 : %2"},
    {E::MailNoticeSent, C::MailNotice, G::Always, false, "%1 > %2"},
    {E::MailDeliveryFailing, C::Error, G::Always, false, "Doručování pošty selhává: %1"},
    {E::MailDeliveryRestored, C::Ok, G::Always, false, "Doručování pošty obnoveno"},
    // TRAPs
    {E::TrapJournalUnusable, C::Error, G::Always, false,
        "Stav TRAPů %1 nelze použít: %2; TRAPy v něm uvedené mohou odejít znovu"},
    {E::TrapJournalRead, C::Ok, G::Always, false, "Načtení stavu TRAPů %1"},
    {E::TrapJournalWriteFailed, C::Error, G::Always, false, "Chyba zápisu stavu TRAPů do %1: %2"},
    {E::TrapJournalStoredAgain, C::Ok, G::Always, false, "Stav TRAPů opět uložen do %1"},
    {E::TrapReadFailed, C::FromExchange, G::Always, false, "Chyba čtení TRAP :%1"},
    {E::NoTrap, C::FromExchange, G::ComPureIn, true, "Žádný TRAP"},
    {E::TrapArrived, C::FromExchange, G::ComIn, false, "TRAP: %1 to %2"},
    {E::TrapMailed, C::ToMail, G::Always, false, "Mail: %1 to %2"},
    {E::TrapReacknowledged, C::FromExchange, G::Always, false, "TRAP již předán poště, jen potvrzen: %1 to %2"},
    // Accounting
    {E::AccountingJournalMissing, C::Error, G::Always, false, "Chybí deník účtování %1, poslední řádek nelze ověřit"},
    {E::AccountingJournalDamaged, C::Error, G::Always, false,
        "Poškozený deník účtování %1 (%2), poslední řádek nelze ověřit"},
    {E::AccountingUnverified, C::Error, G::Always, false,
        "Nelze ověřit uložení účtovacího řádku, soubor %1 byl vyměněn: %2"},
    {E::AccountingJournalRead, C::Ok, G::Always, false, "Načtení deníku účtování %1"},
    {E::AccountingLineCompleted, C::Ok, G::Always, false, "Účtovací řádek přerušený při ukládání do %1 dokončen: %2"},
    {E::AccountingTailEnded, C::Error, G::Always, false,
        "Soubor %1 končil řádkem bez konce, který agent nezapsal; další účtovací řádek začne na novém řádku"},
    {E::AccountingTailOwed, C::Error, G::Always, false,
        "Soubor %1 končí nedokončeným řádkem, konec řádku nelze zapsat (%2); další účtovací řádek začne na novém "
        "řádku"},
    {E::AccountingEmpty, C::FromExchange, G::ComPureIn, false, "Prázdný účtovací řádek"},
    {E::AccountingRepeatStored, C::FromExchange, G::ComIn, false, "Opakovaný účtovací řádek je již uložen"},
    {E::AccountingLine, C::FromExchange, G::ComIn, false, "%1"},
    {E::AccountingStoredAgain, C::Ok, G::Always, false, "Účtovací řádek opět uložen do %1"},
    {E::AccountingStoreFailed, C::Error, G::Always, false, "Chyba ukládání účtovacího řádku do %1: %2"},
    // The window
    {E::TrayUnavailable, C::Status, G::Never, true, "Systémová lišta není k dispozici: okno je jen minimalizováno"},
};

// The number of entries, taken from the array's size, so it always matches the table.
constexpr int kCount = int(sizeof kDefinitions / sizeof kDefinitions[0]);

// The table's order is the events' order: a definition is found by its index.
constexpr bool inOrder()
{
    // Each entry's event must equal its own index. A missing, duplicated or swapped entry moves
    // every later entry off its index and fails here.
    for (int index = 0; index < kCount; ++index)
        if (int(kDefinitions[index].event) != index)
            return false;
    return true;
}
// inOrder() is constexpr, so a misordered table is a compile error rather than a wrong line at run
// time.
static_assert(inOrder(), "every event has its definition, in the order of the events");
// inOrder() cannot notice entries missing after the last one present. Pinning the count to
// TrayUnavailable + 1 means every value from 0 to TrayUnavailable has exactly its own entry.
static_assert(kCount == int(Event::TrayUnavailable) + 1, "every event has its definition");

}  // namespace

const EventDefinition &definitionOf(Event event)
{
    // The event's value is used directly as the index. The event must be an enumerator from 0 to
    // TrayUnavailable, which the asserts show all have an entry.
    return kDefinitions[std::size_t(event)];
}

int eventCount()
{
    // Equals int(Event::TrayUnavailable) + 1, as the static_assert requires.
    return kCount;
}
