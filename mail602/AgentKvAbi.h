/*
 * The interface between the agent and the mail system's interface library
 * "agentkv" (libagentkv.so, agentkv.dll): ten entry points with C linkage and
 * the records the library hands back, and one optional entry point that
 * reports the library's health (a library without it works as before). Every implementation of the library
 * compiles against this header; the agent loads the entry points by name.
 *
 * All texts are zero-terminated code page 1250. Every entry point returns a
 * 32-bit integer. Records are byte-packed and little-endian; pointer fields
 * are native pointers, so their size and the offsets after them depend on the
 * build's pointer width (both layouts are checked below). The library owns
 * the records it returns; they stay valid until their transfer is confirmed.
 */
#ifndef AGENTKV_ABI_H
#define AGENTKV_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifndef AGENTKV_CALL
#define AGENTKV_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Read modes of ReadRequest.mode. */
#define AGENTKV_READ_ALL 1
#define AGENTKV_READ_CHANGES 3

/* MailboxRecord.status: the mailbox lost step and must be read again in full. */
#define AGENTKV_STATUS_SYNC_ERROR 2005

/* MessageEntry.flags: either bit set means the message no longer counts. */
#define AGENTKV_FLAGS_GONE 6

/* Mark byte of PosliStavovouZpravu. */
#define AGENTKV_MARK_NOTICE 1
#define AGENTKV_MARK_TRAP 0x31

#pragma pack(push, 1)

/* Allocated by the agent for one read. */
typedef struct ReadRequest {
    int32_t mode;          /* AGENTKV_READ_ALL or AGENTKV_READ_CHANGES */
    uint8_t reserved[24];  /* the library's own */
} ReadRequest;

typedef struct MessageEntry {
    uint8_t reserved0[4];
    uint32_t flags;       /* bits 1 and 2 of the lowest byte: AGENTKV_FLAGS_GONE */
    uint32_t identifier;  /* unique among all messages the library reports */
    uint8_t reserved1[42];
    struct MessageEntry *next;
} MessageEntry;

typedef struct MessageGroup {
    char kind;       /* 'F' fax, 'H' voice, any other a text message */
    uint16_t count;  /* messages of this kind in the mailbox (full reads) */
    MessageEntry *first;
    struct MessageGroup *next;
} MessageGroup;

typedef struct MailboxRecord {
    uint8_t reserved0[9];
    char name[60];    /* user's name, zero-terminated */
    char number[40];  /* user's telephone number, zero-terminated */
    int32_t status;   /* AGENTKV_STATUS_SYNC_ERROR: read this mailbox again */
    MessageGroup *groups;
    uint8_t reserved1[204];
    struct MailboxRecord *next;
} MailboxRecord;

/* Sizes of the texts of AgentKvHealth, with their terminating zero. */
#define AGENTKV_HEALTH_TEXT 256

/* AgentKvHealth.backendReachable before the first scan has ended. */
#define AGENTKV_UNKNOWN (-1)

/*
 * The library's health, filled by the optional entry point StavKnihovny.
 * The caller sets structSize to sizeof(AgentKvHealth) and zeroes the rest;
 * the library fills no more than structSize bytes, so fields added at the end
 * later stay zero for an older library. Times are seconds since 1970 (UTC),
 * 0 meaning never; counts are -1 when the library cannot know them.
 */
typedef struct AgentKvHealth {
    uint32_t structSize;
    char initError[AGENTKV_HEALTH_TEXT];  /* why the last initialisation failed; empty when it did not */
    int32_t spoolWaiting;                 /* messages accepted and not yet delivered */
    int64_t oldestWaitingSince;           /* when the oldest of them was accepted */
    int32_t deadLetters;                  /* messages in the undeliverable folder */
    int32_t deliveryFailing;              /* 1 from a failed delivery until the next one succeeds */
    char lastDeliveryError[AGENTKV_HEALTH_TEXT]; /* the reason of the last failed delivery */
    int64_t lastDeliveryErrorAt;
    int64_t lastDeliveryAt;               /* the last message delivered */
    int32_t backendReachable;             /* 1 every mailbox was read by the last scan, 0 not, AGENTKV_UNKNOWN */
    int64_t lastScanAt;                   /* when the last scan ended */
    int32_t lastScanMs;                   /* how long it took */
    char scanError[AGENTKV_HEALTH_TEXT];  /* why the last scan did not read every mailbox; empty when it did */
} AgentKvHealth;

#pragma pack(pop)

/* The entry points, as function types and, for implementations, as declarations. */
typedef int32_t(AGENTKV_CALL *SetDebugLevelFn)(uint32_t level);
typedef int32_t(AGENTKV_CALL *InicializaceKVKomunikaceFn)(const char *configurationPath, const char *user,
                                                          const char *workingDirectory, const char *password);
typedef int32_t(AGENTKV_CALL *RychlyTestZmenVeSchrankachFn)(void);
typedef int32_t(AGENTKV_CALL *NactiZmenyVeSchrankachFn)(MailboxRecord **list, ReadRequest *request);
typedef int32_t(AGENTKV_CALL *NactiZmenyVeSchranceFn)(MailboxRecord **record, ReadRequest *request,
                                                      MailboxRecord *recordToRead);
typedef int32_t(AGENTKV_CALL *PotvrdPreneseniZmenVeSchranceFn)(MailboxRecord **record);
typedef int32_t(AGENTKV_CALL *PotvrdPreneseniZmenVeSchrankachFn)(MailboxRecord **list);
typedef int32_t(AGENTKV_CALL *PosliStavovouZpravuFn)(const char *recipient, uint8_t addressType, const char *subject,
                                                     const char *text, uint8_t mark);
typedef int32_t(AGENTKV_CALL *ZastavAkciFn)(void);
typedef int32_t(AGENTKV_CALL *DeInicializaceKVKomunikaceFn)(void);
/* Optional. Callable at any time once the library is loaded, also before and
 * after a failed initialisation; answers from memory and never waits on the
 * network or the disk. Returns 0 when it filled the record. */
typedef int32_t(AGENTKV_CALL *StavKnihovnyFn)(AgentKvHealth *health);

#ifdef AGENTKV_DECLARE_ENTRY_POINTS
int32_t AGENTKV_CALL SetDebugLevel(uint32_t level);
int32_t AGENTKV_CALL InicializaceKVKomunikace(const char *configurationPath, const char *user,
                                              const char *workingDirectory, const char *password);
int32_t AGENTKV_CALL RychlyTestZmenVeSchrankach(void);
int32_t AGENTKV_CALL NactiZmenyVeSchrankach(MailboxRecord **list, ReadRequest *request);
int32_t AGENTKV_CALL NactiZmenyVeSchrance(MailboxRecord **record, ReadRequest *request, MailboxRecord *recordToRead);
int32_t AGENTKV_CALL PotvrdPreneseniZmenVeSchrance(MailboxRecord **record);
int32_t AGENTKV_CALL PotvrdPreneseniZmenVeSchrankach(MailboxRecord **list);
int32_t AGENTKV_CALL PosliStavovouZpravu(const char *recipient, uint8_t addressType, const char *subject,
                                         const char *text, uint8_t mark);
int32_t AGENTKV_CALL ZastavAkci(void);
int32_t AGENTKV_CALL DeInicializaceKVKomunikace(void);
int32_t AGENTKV_CALL StavKnihovny(AgentKvHealth *health);
#endif

/* The layout, for 32-bit and 64-bit pointers. */
#ifdef __cplusplus
#define AGENTKV_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define AGENTKV_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif
/* P: the growth of each pointer field beyond 4 bytes. */
#define AGENTKV_P (sizeof(void *) - 4)
AGENTKV_STATIC_ASSERT(sizeof(void *) == 4 || sizeof(void *) == 8, "32-bit or 64-bit pointers");

AGENTKV_STATIC_ASSERT(sizeof(ReadRequest) == 28, "ReadRequest size");
AGENTKV_STATIC_ASSERT(offsetof(ReadRequest, mode) == 0, "ReadRequest.mode");

AGENTKV_STATIC_ASSERT(offsetof(MailboxRecord, name) == 9, "MailboxRecord.name");
AGENTKV_STATIC_ASSERT(offsetof(MailboxRecord, number) == 69, "MailboxRecord.number");
AGENTKV_STATIC_ASSERT(offsetof(MailboxRecord, status) == 109, "MailboxRecord.status");
AGENTKV_STATIC_ASSERT(offsetof(MailboxRecord, groups) == 113, "MailboxRecord.groups");
AGENTKV_STATIC_ASSERT(offsetof(MailboxRecord, next) == 321 + AGENTKV_P, "MailboxRecord.next");
AGENTKV_STATIC_ASSERT(sizeof(MailboxRecord) == 325 + 2 * AGENTKV_P, "MailboxRecord size");

AGENTKV_STATIC_ASSERT(offsetof(MessageGroup, kind) == 0, "MessageGroup.kind");
AGENTKV_STATIC_ASSERT(offsetof(MessageGroup, count) == 1, "MessageGroup.count");
AGENTKV_STATIC_ASSERT(offsetof(MessageGroup, first) == 3, "MessageGroup.first");
AGENTKV_STATIC_ASSERT(offsetof(MessageGroup, next) == 7 + AGENTKV_P, "MessageGroup.next");
AGENTKV_STATIC_ASSERT(sizeof(MessageGroup) == 11 + 2 * AGENTKV_P, "MessageGroup size");

AGENTKV_STATIC_ASSERT(offsetof(MessageEntry, flags) == 4, "MessageEntry.flags");
AGENTKV_STATIC_ASSERT(offsetof(MessageEntry, identifier) == 8, "MessageEntry.identifier");
AGENTKV_STATIC_ASSERT(offsetof(MessageEntry, next) == 54, "MessageEntry.next");
AGENTKV_STATIC_ASSERT(sizeof(MessageEntry) == 58 + AGENTKV_P, "MessageEntry size");

AGENTKV_STATIC_ASSERT(offsetof(AgentKvHealth, initError) == 4, "AgentKvHealth.initError");
AGENTKV_STATIC_ASSERT(offsetof(AgentKvHealth, spoolWaiting) == 260, "AgentKvHealth.spoolWaiting");
AGENTKV_STATIC_ASSERT(offsetof(AgentKvHealth, lastDeliveryError) == 280, "AgentKvHealth.lastDeliveryError");
AGENTKV_STATIC_ASSERT(offsetof(AgentKvHealth, lastDeliveryErrorAt) == 536, "AgentKvHealth.lastDeliveryErrorAt");
AGENTKV_STATIC_ASSERT(offsetof(AgentKvHealth, backendReachable) == 552, "AgentKvHealth.backendReachable");
AGENTKV_STATIC_ASSERT(offsetof(AgentKvHealth, scanError) == 568, "AgentKvHealth.scanError");
AGENTKV_STATIC_ASSERT(sizeof(AgentKvHealth) == 824, "AgentKvHealth size");

#ifdef __cplusplus
}
#endif

#endif /* AGENTKV_ABI_H */
