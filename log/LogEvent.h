#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVarLengthArray>

#include <cstdint>
#include <variant>

// What happened, as a value. Parts of the agent report events; the log
// decides by its switches whether an event becomes a line, and renders the
// line (log/LogRenderer.h) once, only when some sink shows text. Every text
// of a line lives in one table (log/LogCatalogue.cpp); no other code builds
// one, and nothing reads a line back: sinks that need to know what a line is
// about take it from the event.

// The prefix of a line: direction and partner of what happened.
enum class LogCategory : std::uint8_t {
    Start,         // "----"
    Ok,            // "-OK-": started, or works again
    Error,         // "!Err"
    Local,         // "<LOC": a request of the agent's own
    ToExchange,    // ">COM"
    FromExchange,  // "<COM"
    FromCache,     // "<CCH": a client answered from the agent's memory
    FromClient,    // "<IP:" with the client
    ToClient,      // ">IP:" with the client
    FromMail,      // "<602"
    ToMail,        // ">602"
    MailNotice,    // "Mail"
    Mailbox,       // "Name:" with the mailbox's owner
    Status,        // the status bar's own texts (socket events): no line
};

// How much it matters: errors, notices of what started or works again, and
// everything else (the traffic).
enum class LogSeverity : std::uint8_t { Error, Notice, Info };

// Every event the agent reports. Its line, gate and category are in the
// catalogue, in the same order.
enum class Event : std::uint16_t {
    // Start, settings and locks
    AgentStarted,
    SettingsRefused,
    FileHeldByProcess,
    FileHeldByOther,
    FolderHeldByProcess,
    FolderHeldByOther,
    SettingsUnreadable,
    SettingsUnusable,
    UnknownKey,
    UnknownKeyMeant,
    UnknownKeysMore,
    SettingOutOfRange,
    SettingAboveMost,
    StatusPortOutOfRange,
    IntervalOff,
    TrapIntervalOff,
    MSGIntervalOff,
    URIntervalOff,
    ANIntervalOff,
    MaxCacheTooMany,
    ListenAddressInvalid,
    ListenPortInvalid,
    MaxClientsInvalid,
    MaxClientsCut,
    ClientCommandsInvalid,
    AllowListEntryInvalid,
    AllowListAdmitsAll,
    StatusAddressInvalid,
    GatewaySettingsUnread,
    PortTooShort,
    BoxMessage,
    // The gateway's listening socket and its clients
    GatewayOpened,
    GatewayFailed,
    GatewaySocketError,
    AcceptFailed,
    GatewayConnectionNotAllowed,
    GatewayConnectionOverCap,
    StatusConnectionNotAllowed,
    ClientRequest,
    ClientRequestTooLong,
    ClientReadOnlyRefused,
    ClientNotReading,
    CacheLineStatus,
    CacheReply,
    ExchangeReplyToClient,
    ClientAnswered,
    ClientAnswerWaiting,
    ClientAnsweredLineStatus,
    ClientAnsweredLineStatusWaiting,
    SocketListening,
    SocketTaking,
    SocketAccepted,
    ClientConnected,
    ClientError,
    ClientWritten,
    ClientDisconnected,
    // The status endpoint
    StatusOpened,
    StatusFailed,
    // The serial line
    SerialOpened,
    SerialOpenFailed,
    SerialOpenFailedBecause,
    SerialLost,
    SerialWriteFailed,
    SerialLineNotice,
    PortUnsuitable,
    PortChosen,
    // The polling cycle
    LocalLineStatus,
    LocalMailboxes,
    LocalTrap,
    LocalAccounting,
    LocalLineNumbers,
    ToExchangeLineStatus,
    ToExchangeLineNumbers,
    ToExchangeTrap,
    ToExchangeAccounting,
    ToExchangeMailboxes,
    ToExchangeTrapAcknowledgement,
    ToExchangeClearedMailboxes,
    ToExchangeClientRequest,
    ClientRequestToExchange,
    ExchangeUnreachable,
    ExchangeRestored,
    LineStatusReply,
    LineNumbersRead,
    LineNumbersFailed,
    // Mailboxes
    NoMailboxChanges,
    MailboxChanges,
    MailboxChangesInDetail,
    MailboxSynced,
    MailboxWriteFailed,
    MailboxWritten,
    MailReadChangesFailed,
    MailSyncError,
    MailSyncFailed,
    MailListLooping,
    // The mail bridge
    MailReady,
    MailNotReady,
    MailBridgeNotReady,
    MailCallFailed,
    MailNoticeSent,
    MailDeliveryFailing,
    MailDeliveryRestored,
    // TRAPs
    TrapJournalUnusable,
    TrapJournalRead,
    TrapJournalWriteFailed,
    TrapJournalStoredAgain,
    TrapReadFailed,
    NoTrap,
    TrapArrived,
    TrapMailed,
    TrapReacknowledged,
    // Accounting
    AccountingJournalMissing,
    AccountingJournalDamaged,
    AccountingUnverified,
    AccountingJournalRead,
    AccountingLineCompleted,
    AccountingTailEnded,
    AccountingTailOwed,
    AccountingEmpty,
    AccountingRepeatStored,
    AccountingLine,
    AccountingStoredAgain,
    AccountingStoreFailed,
    // The window
    TrayUnavailable,
};

// Bytes of the exchange or of the mail library, in code page 1250: turned
// into text only for a line.
struct Cp1250Text {
    QByteArray bytes;
};

// An exchange message, rendered as the message renderer does, only for a line.
struct ExchangeMessage {
    using Describe = QString (*)(bool asRequest, QByteArrayView message, std::uint8_t command, bool withData);
    QByteArray bytes;
    Describe describe = nullptr;
    bool asRequest = true;
    std::uint8_t command = 0;
    bool withData = false;
};

using LogArg = std::variant<QString, qint64, Cp1250Text, ExchangeMessage>;

// What an event is about, where it is about something a reader may look for.
struct LogSubject {
    QString clientAddress;
    qint64 clientSocket = -1;  // as the line names the client: its socket handle
    QString mailboxOwner;
    QString line;  // a line (extension) number
    int trapRecord = -1;
};

struct LogEvent {
    Event event;
    QVarLengthArray<LogArg, 4> args;
    LogSubject subject;

    LogEvent(Event what, std::initializer_list<LogArg> parameters = {}, LogSubject about = {})
        : event(what)
        , args(parameters)
        , subject(std::move(about))
    {
    }
};

// The subject of an event about a network client.
inline LogSubject clientSubject(const QString &address, qint64 socket)
{
    LogSubject subject;
    subject.clientAddress = address;
    subject.clientSocket = socket;
    return subject;
}
