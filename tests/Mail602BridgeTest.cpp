/*
 * Tests TMail602, the bridge from the agent to a mail library loaded from a path, against fixture
 * libraries whose `script` records each call and feeds back the results, lists and health the test
 * sets. A test builds a bridge with start(), which also initialises it. It then sets fields on
 * mail.script before calling SyncMailboxes, pollHealth or SendStatusNotice, and compares the
 * recorded call names, the counters of the lines in TData and the log lines. takeCalls empties the
 * record, so each check sees only the calls made since the last one. The last test checks
 * HandleMailboxReply on its own, with its own log flags.
 */
#include "common/Cp1250.h"
#include "common/ProfileFile.h"
#include "core/AgentSettings.h"
#include "core/PollingCycle.h"
#include "data/Data.h"
#include "mail602/Mail602.h"
#include "mailfixture/MailboxBuilder.h"
#include "support/Bytes.h"
#include "support/FixtureMail.h"
#include "support/QtPrinters.h"
#include "support/RecordingLog.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// A bridge over the fixture library, with the lines 21 and 22 in the table.
class Mail602BridgeTest : public ::testing::Test {
protected:
    // The line table is loaded before any bridge exists, so every bridge built by start() sees the
    // same two lines and mailbox() can read their counters; every test runs with the Extent log
    // flag on.
    Mail602BridgeTest()
    {
        data.LoadLineNumbers(bytes({0, 14, 0, 2, 1, 0, 2, 2, 0}));
        settings.logFlags.Extent = true;
    }

    // The new bridge is constructed before the unique_ptr assignment destroys the previous one.
    // The returned reference stays valid only until the next start() or bridge.reset().
    TMail602 &start(const QString &libraryPath)
    {
        bridge = std::make_unique<TMail602>(log, settings, data, libraryPath);
        bridge->Initialise();
        return *bridge;
    }
    // Uses the default fixture library, which has every entry point.
    TMail602 &start() { return start(mail.path); }

    // Swapping leaves the script's record empty, so the next takeCalls or comparison covers only
    // calls made after this one.
    Calls takeCalls()
    {
        Calls calls;
        calls.swap(mail.script->calls);
        return calls;
    }
    // Four counter bytes of the line at index `line` in the table loaded by the constructor.
    std::array<std::uint8_t, 4> mailbox(int line) const { return data.Lines()[line].Mailbox; }

    // Members are destroyed in reverse order, so the bridge goes before the data, log, settings
    // and fixture library it was built over.
    FixtureMail mail;
    AgentSettings settings;
    // Built from settings.logFlags, so settings must be declared before it.
    RecordingLog log{settings.logFlags};
    TData data;
    std::unique_ptr<TMail602> bridge;
};

using Counters = std::array<std::uint8_t, 4>;

// Every value of the [M602] section must reach the library unchanged, except Debug, which is read
// as hexadecimal: "1F" gives 31.
TEST_F(Mail602BridgeTest, InitialisesWithTheSettingsOfAgentIni)
{
    TempDir dir;
    dir.write("Agent.ini",
        "[M602]\r\nCestaKeKonfiguraciMail602=/etc/kv.conf\r\nUzivatel=agent\r\nDebug=1F\r\n"
        "CestaKPracovnimuAdresari=/var/tmp\r\n");
    bridge = std::make_unique<TMail602>(log, settings, data, mail.path);
    bridge->ReadSettings(ProfileFile(dir.path("Agent.ini")));
    // Ready is already true after ReadSettings and before Initialise, so at this point it reflects
    // only the entry points that were resolved.
    EXPECT_TRUE(bridge->Ready()) << "all ten entry points found";
    bridge->Initialise();
    // The debug level is set before the library is initialised.
    EXPECT_EQ(takeCalls(), (Calls{"SetDebugLevel", "InicializaceKVKomunikace"}));
    EXPECT_EQ(mail.script->debugLevel, 31u);
    // With no further key in the file, the fourth argument is empty.
    EXPECT_EQ(mail.script->initArguments, (std::vector<std::string>{"/etc/kv.conf", "agent", "/var/tmp", ""}));
    EXPECT_TRUE(bridge->Ready());
    EXPECT_TRUE(log.lines.isEmpty());

    // The second Deinitialise must not call the library again.
    bridge->StopAction();
    bridge->Deinitialise();
    bridge->Deinitialise();
    EXPECT_EQ(takeCalls(), (Calls{"ZastavAkci", "DeInicializaceKVKomunikace"})) << "the link ends once";
}

// A bridge can end up not ready in three ways: the library refuses initialisation, the library
// lacks an entry point, or no library loads. In none of them may any later call reach a library.
TEST_F(Mail602BridgeTest, ABridgeThatIsNotReadyNeverCallsTheLibrary)
{
    const struct {
        const char *what;
        QString library;
        std::int32_t initResult;
        QString logLine;
    } cases[] = {
        {"initialisation refused", mail.path, 3, {}},
        {"entry point missing", FixtureMail::pathOf("fixture_agentkv_without_send"), 0,
            "!Err 602 V knihovně agentkv chybí vstupní bod PosliStavovouZpravu"},
        {"no library", QStringLiteral("/nonexistent/libagentkv.so"), 0, "!Err 602 Knihovnu agentkv nelze načíst: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The library without the send entry point is opened in every round, so its own record can
        // show that no call reached it, including in the case where the bridge was built over it.
        FixtureMail without("fixture_agentkv_without_send");
        // Only the first case refuses initialisation. In the other cases the result is 0, so only
        // the missing entry point or library can make the bridge not ready.
        mail.script->initResult = c.initResult;
        log.lines.clear();
        TMail602 &mailBridge = start(c.library);
        EXPECT_FALSE(mailBridge.Ready());
        // The calls made while starting are dropped, so the checks below cover only what happens
        // once the bridge is known not to be ready.
        takeCalls();
        without.script->calls.clear();

        mailBridge.SendStatusNotice(PollingCycle::LinkLostNotice);
        EXPECT_FALSE(mailBridge.SyncMailboxes());
        EXPECT_EQ(mailBridge.SendTrapMail("a", 'I', "s", "t", AGENTKV_MARK_TRAP), std::nullopt);
        mailBridge.StopAction();
        mailBridge.Deinitialise();
        // Destroying the bridge must not reach the library either.
        bridge.reset();
        EXPECT_TRUE(takeCalls().empty());
        EXPECT_TRUE(without.script->calls.empty());
        // A refused initialisation with no reason from the library logs nothing, as the test of
        // failed starts also shows.
        if (c.logLine.isEmpty()) {
            EXPECT_TRUE(log.lines.isEmpty());
        } else {
            ASSERT_EQ(log.lines.size(), 1);
            // Only the start is compared, because the failed load appends the loader's own reason,
            // which varies.
            EXPECT_TRUE(log.lines[0].startsWith(c.logLine)) << log.lines[0].toStdString();
        }
    }
}

TEST_F(Mail602BridgeTest, HealthIsAskedOnlyOfALibraryThatHasItAndNeverAfterTheEnd)
{
    FixtureMail without("fixture_agentkv_without_health");
    TMail602 &old = start(without.path);
    EXPECT_TRUE(old.Ready());
    // A library without the health entry point still makes a ready bridge, and polling it yields
    // no health.
    EXPECT_FALSE(old.hasHealthCall());
    old.pollHealth();
    EXPECT_EQ(old.health(), std::nullopt);
    EXPECT_EQ(without.script->calls, (Calls{"SetDebugLevel", "InicializaceKVKomunikace"})) << "as it always was";

    // The bridge built over the library without health is replaced here, and `old` is not used
    // again.
    TMail602 &bridge = start();
    ASSERT_TRUE(bridge.hasHealthCall());
    // Initialise asks for health once. This is the first of the three calls counted below.
    EXPECT_EQ(mail.script->healthCalls, 1) << "asked once the library has started";
    // The library is passed the size of the struct it fills.
    EXPECT_EQ(mail.script->healthStructSize, sizeof(AgentKvHealth));
    mail.script->health.spoolWaiting = 3;
    bridge.pollHealth();
    ASSERT_TRUE(bridge.health());
    EXPECT_EQ(std::int32_t{bridge.health()->spoolWaiting}, 3);  // a copy: the field is packed

    // A non-zero result drops the health from the previous poll instead of keeping it.
    mail.script->healthResult = 1;
    bridge.pollHealth();
    EXPECT_EQ(bridge.health(), std::nullopt) << "a refused call reports nothing";
    mail.script->healthResult = 0;
    // After Deinitialise, pollHealth makes no call: one call at start, one at the first poll and
    // one at the refused poll give 3, and the count stays 3.
    bridge.Deinitialise();
    bridge.pollHealth();
    EXPECT_EQ(mail.script->healthCalls, 3);
    EXPECT_TRUE(log.lines.isEmpty());
}

// The initialisation error text is read from the health struct. A refusal logs the result code and
// that text on one line; no text, or a successful start, logs nothing.
TEST_F(Mail602BridgeTest, AFailedStartSaysTheLibrarysReasonInTheAgentsLog)
{
    const struct {
        const char *what;
        std::int32_t initResult;
        const char *initError;
        QStringList lines;
    } cases[] = {
        {"refused with a reason", 3, "no configuration file given",
            {"!Err 602 Inicializace knihovny agentkv selhala (3): no configuration file given"}},
        {"a reason on two lines stays one line", -1, "/etc/agentkv.conf:\n[bad] unknown section",
            {"!Err 602 Inicializace knihovny agentkv selhala (-1): /etc/agentkv.conf: [bad] unknown section"}},
        {"refused without a reason", 3, "", {}},
        {"started, an old reason left", 0, "no configuration file given", {}},
    };
    for (const auto &c : cases) {
        mail.script->initResult = c.initResult;
        // The leftover text of the previous case is overwritten each round, so each case starts
        // with only its own reason.
        FixtureControl::setText(mail.script->health.initError, c.initError);
        log.lines.clear();
        // A bridge is ready exactly when the initialisation result is 0.
        EXPECT_EQ(start().Ready(), c.initResult == 0) << c.what;
        EXPECT_EQ(log.lines, c.lines) << c.what;
    }
}

// Delivery failure is logged only when it starts, and recovery only when failing drops back to 0.
// A reason that changes while delivery keeps failing logs nothing, and any non-zero failing value
// counts as failing.
TEST_F(Mail602BridgeTest, DeliveryFailingAndWorkingAgainAreLoggedOnceEach)
{
    start();
    const struct {
        int failing;
        const char *reason;
        QStringList lines;
    } polls[] = {
        {0, "", {}},
        {1, "/var/mail/dispecink: Read-only file system",
            {"!Err Doručování pošty selhává: /var/mail/dispecink: Read-only file system"}},
        {1, "/var/mail/dispecink: Read-only file system", {}},
        {1, "smtp://mail.example.org: Connection refused", {}},
        {0, "smtp://mail.example.org: Connection refused", {"-OK- Doručování pošty obnoveno"}},
        {0, "", {}},
        {7, "a\tb\x7f", {"!Err Doručování pošty selhává: a b "}},
    };
    // In the last poll, the tab and the DEL in the reason each become a space, so "a\tb\x7f" is
    // logged as "a b ".
    for (const auto &poll : polls) {
        mail.script->health.deliveryFailing = poll.failing;
        FixtureControl::setText(mail.script->health.lastDeliveryError, poll.reason);
        bridge->pollHealth();
        // takeLines empties the log, so each poll is compared only with what it wrote.
        EXPECT_EQ(log.takeLines(), poll.lines) << poll.failing << poll.reason;
    }
}

TEST_F(Mail602BridgeTest, LinkNoticesGoOutUnlessTheirTextIsEmpty)
{
    start();
    bridge->settings().recipient = "dispecink@example.org";
    bridge->settings().addressType = 'I';
    bridge->settings().subject = "Tarvo";
    // The calls of the start are dropped before any notice is sent.
    takeCalls();

    bridge->SendStatusNotice(PollingCycle::LinkLostNotice);
    bridge->SendStatusNotice(PollingCycle::LinkRestoredNotice);
    // A notice kind other than link lost or link restored sends nothing, so only two notices reach
    // the library.
    bridge->SendStatusNotice(3);
    ASSERT_EQ(mail.script->notices.size(), 2u);
    const FixtureControl::Notice &lost = mail.script->notices[0];
    EXPECT_EQ(lost.recipient, "dispecink@example.org");
    EXPECT_EQ(lost.addressType, 'I');
    EXPECT_EQ(lost.subject, "Tarvo");
    // The text goes to the library in Cp1250, and the link-lost notice carries mark 1.
    EXPECT_EQ(fromCp1250(QByteArray::fromStdString(lost.text)), "Chyba komunikace s ústřednou");
    EXPECT_EQ(lost.mark, 1);
    EXPECT_EQ(fromCp1250(QByteArray::fromStdString(mail.script->notices[1].text)), "Obnovena komunikace s ústřednou");
    EXPECT_EQ(log.takeLines(), (QStringList{"Mail dispecink@example.org > Chyba komunikace s ústřednou",
                                   "Mail dispecink@example.org > Obnovena komunikace s ústřednou"}));

    // An empty text switches off only its own notice; the restored notice below is still sent.
    bridge->settings().linkLostText.clear();
    bridge->SendStatusNotice(PollingCycle::LinkLostNotice);
    EXPECT_EQ(mail.script->notices.size(), 2u) << "an empty text switches its notice off";

    // A non-zero send result is logged with its code and nothing else.
    mail.script->sendResult = 5;
    bridge->SendStatusNotice(PollingCycle::LinkRestoredNotice);
    EXPECT_EQ(log.takeLines(), (QStringList{"!Err 602 Chyba PosliStavovouZpravu : 5"}));
}

// The first sync reads every mailbox in full and sets the counters. Later syncs run a quick test
// first and read only changes, adding and removing messages by identifier.
TEST_F(Mail602BridgeTest, FirstCycleReadsInFullThenOnlyChanges)
{
    start();
    takeCalls();
    MailboxBuilder full;
    full.user("Recepce", "21");
    // A group has a kind letter, a waiting count and the identifiers of its messages.
    full.group('T', 2, {{1}, {2}});
    full.group('F', 1, {{3}});
    full.user("Sklad", "22");
    full.group('H', 1, {{4}});
    mail.script->list = full.list();

    // The full read is asked for with argument 1 and confirmed, with no quick test before it.
    ASSERT_TRUE(bridge->SyncMailboxes());
    EXPECT_EQ(takeCalls(), (Calls{"NactiZmenyVeSchrankach 1", "PotvrdPreneseniZmenVeSchrankach"}))
        << "no quick test before the first read";
    // The confirmation is given the same list pointer the read returned.
    EXPECT_EQ(mail.script->confirmedLists, (std::vector<const void *>{full.list()}));
    // The request built from the new counters is compared byte for byte.
    EXPECT_EQ(data.BuildMailboxRequest(), bytes({0x01, 0x11, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00}));
    EXPECT_EQ(log.takeLines(),
        (QStringList{"Name:Recepce Tel:21 sms:2,fax:1,hlas:0", "Name:Sklad Tel:22 sms:0,fax:0,hlas:1"}));
    // A successful full read clears the pending flag, so the next sync starts with the quick test.
    EXPECT_FALSE(bridge->FullReadPending());

    // A quick test result of 0 means no changes. The sync returns false and reads and confirms
    // nothing.
    mail.script->quickTestResult = 0;
    EXPECT_FALSE(bridge->SyncMailboxes());
    EXPECT_EQ(takeCalls(), (Calls{"RychlyTestZmenVeSchrankach"})) << "no read, no confirmation";

    // One new text message and one gone leave the text counter; a removed fax
    // comes off the fax counter whatever group reports it; an identifier
    // never counted changes nothing.
    MailboxBuilder changes;
    // Text counter: 2, plus one for new message 5, minus one for removed message 1, gives 2.
    // Identifier 99 was never counted and changes nothing.
    changes.user("Recepce", "21");
    changes.group('T', 0, {{5}, {1, true}, {99, true}});
    // Removed fax 3 is reported under kind 'X', yet the fax count of 1 drops to 0.
    changes.group('X', 0, {{3, true}});
    mail.script->quickTestResult = 1;
    mail.script->list = changes.list();
    ASSERT_TRUE(bridge->SyncMailboxes());
    // Changes are read with argument 3, unlike the full read's 1.
    EXPECT_EQ(takeCalls(),
        (Calls{"RychlyTestZmenVeSchrankach", "NactiZmenyVeSchrankach 3", "PotvrdPreneseniZmenVeSchrankach"}));
    EXPECT_EQ(mailbox(0), (Counters{2, 0, 0, 0}));
    EXPECT_EQ(mailbox(1), (Counters{0, 1, 0, 0}));
    // The log shows the changes as differences: +1 and −1 texts give sms:0, and the removed fax
    // gives fax:-1.
    EXPECT_EQ(log.takeLines(), (QStringList{"Name:Recepce Tel:21 sms:0,fax:-1,hlas:0"}));

    // A removal reported twice is subtracted once.
    mail.script->list = changes.list();
    // Message 5 is added again, giving 3, while messages 1 and 3, already removed, are not
    // subtracted a second time.
    bridge->SyncMailboxes();
    EXPECT_EQ(mailbox(0), (Counters{3, 0, 0, 0})) << "only message 5 counted again";
}

// A user whose record carries SyncErrorStatus gets its own mailbox read again alone. Its line's
// counters are then set from that read instead of adjusted.
TEST_F(Mail602BridgeTest, MailboxOutOfStepIsReadAgainAndSet)
{
    start();
    MailboxBuilder first;
    first.user("Recepce", "21");
    first.group('T', 3, {{1}, {2}, {3}});
    mail.script->list = first.list();
    bridge->SyncMailboxes();
    takeCalls();
    log.lines.clear();

    MailboxBuilder changes;
    // Only Recepce is out of step; the Sklad changes are applied as usual.
    changes.user("Recepce", "21", TMail602::SyncErrorStatus);
    changes.user("Sklad", "22");
    changes.group('H', 0, {{7}});
    MailboxBuilder again;
    again.user("Recepce", "21");
    again.group('T', 1, {{8}});
    again.record(0).next = &again.record(0);  // its own link must not be followed
    mail.script->quickTestResult = 1;
    mail.script->list = changes.list();
    // The single read returns `again` in place of the record, and the walk must stop after its one
    // record.
    mail.script->replaceReadAgain = true;
    mail.script->replacement = again.list();

    ASSERT_TRUE(bridge->SyncMailboxes());
    // The single read and its confirmation come between the read of the changes and the
    // confirmation of that list.
    EXPECT_EQ(takeCalls(), (Calls{"RychlyTestZmenVeSchrankach", "NactiZmenyVeSchrankach 3", "NactiZmenyVeSchrance 1",
                               "PotvrdPreneseniZmenVeSchrance", "PotvrdPreneseniZmenVeSchrankach"}));
    EXPECT_EQ(mail.script->confirmedRecords, (std::vector<const void *>{again.list()}));
    // 1 from the reread, not the earlier 3 plus 1.
    EXPECT_EQ(mailbox(0), (Counters{1, 0, 0, 0})) << "set, not added";
    EXPECT_EQ(mailbox(1), (Counters{0, 1, 0, 0}));
    EXPECT_EQ(log.takeLines(), (QStringList{"!Err 602 Synchro Error", "Name:Recepce Tel:21 sms:1,fax:0,hlas:0",
                                   "Name:Sklad Tel:22 sms:0,fax:0,hlas:1"}));
    // The identifiers already counted are remembered, so their number shows what a repeated list
    // adds.
    const std::size_t counted = bridge->counted().size();
    mail.script->list = changes.list();
    bridge->SyncMailboxes();
    EXPECT_EQ(bridge->counted().size(), counted + 1) << "a mailbox read again adds only message 7 again";
    EXPECT_EQ(mailbox(0), (Counters{1, 0, 0, 0}));
    log.lines.clear();

    // A single read that fails sets the line to zero and is still confirmed.
    mail.script->singleResult = 3;
    mail.script->replaceReadAgain = false;
    bridge->SyncMailboxes();
    EXPECT_EQ(log.takeLines(), (QStringList{"!Err 602 Synchro Error", "!Err 602 Chyba při synchro 3",
                                   "Name:Sklad Tel:22 sms:0,fax:0,hlas:1"}));
    EXPECT_EQ(mailbox(0), (Counters{0, 0, 0, 0}));
    EXPECT_EQ(mail.script->confirmedRecords.back(), changes.list());
}

// When reading the list of changes fails, nothing is confirmed, the counters stay and the next
// sync reads in full.
TEST_F(Mail602BridgeTest, FailedListReadMakesTheNextCycleReadInFull)
{
    start();
    MailboxBuilder full;
    full.user("Recepce", "21");
    full.group('T', 2, {{1}, {2}});
    mail.script->list = full.list();
    bridge->SyncMailboxes();
    takeCalls();

    mail.script->quickTestResult = 1;
    mail.script->listResult = 7;
    // The sync still returns true, so the unchanged counters are sent.
    EXPECT_TRUE(bridge->SyncMailboxes()) << "the unchanged counters still go out";
    EXPECT_EQ(takeCalls(), (Calls{"RychlyTestZmenVeSchrankach", "NactiZmenyVeSchrankach 3"})) << "nothing confirmed";
    EXPECT_EQ(log.lines.last(), "!Err 602 Chyba NactiZmenyVeSchrankach : 7");
    // The quick test is skipped next time, as the calls below show with argument 1.
    EXPECT_TRUE(bridge->FullReadPending());
    EXPECT_EQ(mailbox(0), (Counters{2, 0, 0, 0}));

    mail.script->listResult = 0;
    // A null list is read as empty, so every counter goes to zero.
    mail.script->list = nullptr;  // an empty list
    EXPECT_TRUE(bridge->SyncMailboxes());
    EXPECT_EQ(takeCalls(), (Calls{"NactiZmenyVeSchrankach 1", "PotvrdPreneseniZmenVeSchrankach"}));
    EXPECT_EQ(mailbox(0), (Counters{0, 0, 0, 0})) << "a full read rebuilds every counter";
}

// Counters are single bytes that stop at 255. Users sharing a telephone number share one line: a
// full read keeps the last user's count, and changes of all of them add up.
TEST_F(Mail602BridgeTest, CountersSaturateAndUsersOfOneNumberCombine)
{
    start();
    MailboxBuilder full;
    full.user("Recepce", "21");
    // 256 waiting are stored as 255, not wrapped to 0.
    full.group('T', 256, {{1}});
    full.user("Sklad", "22");
    full.group('T', 4);
    // Same number as Sklad, so this count of 1 replaces Sklad's 4.
    full.user("Sklad 2", "22");
    full.group('T', 1);
    mail.script->list = full.list();
    bridge->SyncMailboxes();
    EXPECT_EQ(mailbox(0), (Counters{255, 0, 0, 0})) << "256 waiting keep the lamp on";
    EXPECT_EQ(mailbox(1), (Counters{1, 0, 0, 0})) << "in a full read the later user replaces";

    MailboxBuilder changes;
    changes.user("Recepce", "21");
    changes.group('T', 0, {{1, true}});
    changes.user("Sklad", "22");
    changes.group('T', 0, {{10}});
    changes.user("Sklad 2", "22");
    changes.group('T', 0, {{11}});
    mail.script->quickTestResult = 1;
    mail.script->list = changes.list();
    bridge->SyncMailboxes();
    // One removal out of 256 leaves 255 waiting, so the counter stays 255 instead of dropping to
    // 254.
    EXPECT_EQ(mailbox(0), (Counters{255, 0, 0, 0})) << "255 still wait";
    EXPECT_EQ(data.Lines()[0].Waiting[0], 255);
    // 1 from the full read, plus message 10, plus message 11, gives 3.
    EXPECT_EQ(mailbox(1), (Counters{3, 0, 0, 0})) << "changes of both users are added";
}

// Lists from the library may loop, and their texts may fill their fields with no terminator. The
// walk must stop, log the loop once and leave the texts bounded by their fields.
TEST_F(Mail602BridgeTest, HostileListsEndAndTextsStayInTheirFields)
{
    start();
    MailboxBuilder full;
    MailboxRecord &first = full.user("Recepce", "21");
    full.group('T', 1, {{1}});
    full.user("Sklad", "22");
    full.group('H', 1, {{2}});
    full.record(1).next = &first;  // the list loops
    // The name fills its whole field with no terminator; the log shows exactly 60 characters, so
    // reading stops at the field's end.
    std::memset(first.name, 'N', sizeof first.name);
    mail.script->list = full.list();
    ASSERT_TRUE(bridge->SyncMailboxes());
    EXPECT_EQ(mailbox(0), (Counters{1, 0, 0, 0}));
    EXPECT_EQ(mailbox(1), (Counters{0, 1, 0, 0}));
    EXPECT_EQ(log.takeLines(),
        (QStringList{"Name:" + QString(60, u'N') + " Tel:21 sms:1,fax:0,hlas:0", "Name:Sklad Tel:22 sms:0,fax:0,hlas:1",
            "!Err 602 Seznam od knihovny je zacyklený nebo příliš dlouhý"}));
    // A walk cut off by a loop leaves the next sync to read in full.
    EXPECT_TRUE(bridge->FullReadPending()) << "what the cut-off walk missed is read in full next time";

    // Messages that loop, and a number that fills its field without an end.
    MailboxBuilder changes;
    MailboxRecord &user = changes.user("Sklad", "22");
    MessageGroup &group = changes.group('T', 0, {{20}});
    group.first->next = group.first;
    changes.user("Nikdo", "");
    // The number field is filled the same way, and the log shows 40 characters.
    std::memset(changes.record(1).number, '1', sizeof changes.record(1).number);
    changes.user("%1 %2", "%3");      // texts of the library are no format strings
    user.groups->next = user.groups;  // the groups loop too
    mail.script->quickTestResult = 1;
    mail.script->list = changes.list();
    ASSERT_TRUE(bridge->SyncMailboxes());
    // The messages and the groups both loop, yet the error is logged once for the whole sync.
    EXPECT_EQ(log.lines.count("!Err 602 Seznam od knihovny je zacyklený nebo příliš dlouhý"), 1);
    EXPECT_EQ(
        log.lines.mid(log.lines.size() - 2), (QStringList{"Name:Nikdo Tel:" + QString(40, u'1') + " sms:0,fax:0,hlas:0",
                                                 "Name:%1 %2 Tel:%3 sms:0,fax:0,hlas:0"}));
}

// The first byte of the reply is a result code. Zero logs the confirmation only when Com_PureIn is
// set, and any other value is always logged with its number, even when the reply is that one byte
// alone.
TEST(MailboxReplyTest, AnErrorIsAlwaysLoggedAConfirmationOnlyWithComPureIn)
{
    const struct {
        QByteArray reply;
        bool comPureIn;
        QStringList lines;
    } cases[] = {
        {bytes({0, 17, 0}), true, {"<COM Zápis zpráv"}},
        {bytes({0, 17, 0}), false, {}},
        {bytes({5, 17, 0}), false, {"<COM Chyba zápisu zpráv:5"}},
        {bytes({255, 17, 0}), true, {"<COM Chyba zápisu zpráv:255"}},
        {bytes({7}), false, {"<COM Chyba zápisu zpráv:7"}},
    };
    for (const auto &c : cases) {
        LogFlags flags;
        flags.Com_PureIn = c.comPureIn;
        RecordingLog log(flags);
        HandleMailboxReply(log, c.reply);
        EXPECT_EQ(log.lines, c.lines) << c.reply.toHex(' ').toStdString() << " Com_PureIn " << c.comPureIn;
    }
}

}  // namespace
