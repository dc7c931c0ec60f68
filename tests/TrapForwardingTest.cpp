/*
 * Tests TrapForwarding, which reads the exchange's replies to TRAP reads and mails each TRAP
 * through TMail602 over a fixture mail library. It acknowledges each record to the exchange
 * through a PacketPort. A handover file keeps TRAPs already given to mail whose record is not yet
 * confirmed empty, so a restart does not mail them again. startRun builds a fresh bridge and
 * forwarding over the same folder, standing for a restarted agent. CapturingPort records the
 * outgoing packets, and the tests play the exchange's answers by hand through
 * HandleUnmatchedReply.
 */
#include "mail602/TrapForwarding.h"
#include "core/AgentSettings.h"
#include "core/PollingCycle.h"
#include "data/Data.h"
#include "mail602/Mail602.h"
#include "support/Bytes.h"
#include "support/DamagedCopies.h"
#include "support/FixtureMail.h"
#include "support/ManualClock.h"
#include "support/QtPrinters.h"
#include "support/RecordingLog.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <memory>
#include <string>
#include <vector>

namespace {

TEST(TrapTextTest, SplitsWithinItsWindows)
{
    // The cases bound each field: a recipient of 39 characters passes and one of 40 empties all
    // three fields; a subject of 40 keeps only the recipient; text past 100 bytes is cut.
    const QByteArray recipient39(39, 'r');
    const QByteArray text150(150, 't');
    const struct {
        const char *what;
        QByteArray text;
        QByteArray recipient, subject, message;
    } cases[] = {
        {"all three", "a@b\nPředmět\nText", "a@b", "Předmět", "Text"},
        {"39-character recipient", recipient39 + "\ns\nt", recipient39, "s", "t"},
        {"40-character recipient: nothing", QByteArray(40, 'r') + "\ns\nt", "", "", ""},
        {"no second line feed", "a@b\nsubject only", "a@b", "", ""},
        {"subject of 40 characters", "a@b\n" + QByteArray(40, 's') + "\nt", "a@b", "", ""},
        {"text cut at 100", "a@b\ns\n" + text150, "a@b", "s", text150.left(100)},
        {"empty", "", "", "", ""},
    };
    for (const auto &c : cases) {
        const TrapText trap = TrapText::split(c.text);
        EXPECT_EQ(trap.recipient, c.recipient) << c.what;
        EXPECT_EQ(trap.subject, c.subject) << c.what;
        EXPECT_EQ(trap.text, c.message) << c.what;
    }
}

// Always reports itself open and keeps a copy of each packet's number and message, in order, for
// the checks.
class CapturingPort final : public PacketPort {
public:
    struct Packet {
        std::uint8_t number;
        QByteArray message;
    };
    bool isPortOpen() const override { return true; }
    void sendPacket(std::uint8_t number, QByteArrayView message) override
    {
        packets.push_back({number, message.toByteArray()});
    }
    std::vector<QByteArray> sent() const
    {
        std::vector<QByteArray> messages;
        for (const Packet &packet : packets)
            messages.push_back(packet.message);
        return messages;
    }
    std::vector<Packet> packets;
};

// The TRAP forwarding of one agent run over the fixture mail library; a
// second run over the same folder stands for the agent started again.
class TrapForwardingTest : public ::testing::Test {
protected:
    TrapForwardingTest() { startRun(); }

    void startRun()
    {
        // The old forwarding is built over the bridge about to be replaced, so it is released
        // before that bridge goes.
        forwarding.reset();
        bridge = std::make_unique<TMail602>(log, settings, data, mail.path);
        bridge->Initialise();
        forwarding = std::make_unique<TrapForwarding>(log, settings, *bridge, cycle, handoverPath());
        // Reads whatever handover file an earlier run left in the same folder.
        forwarding->loadHandover();
    }
    QString handoverPath() const { return dir.path(TrapHandover::FileName); }

    // A successful read reply: error code 0, a byte 1, the record index, the address-type letter,
    // then the text.
    static QByteArray trap(int index, const QByteArray &text, char letter = 'I')
    {
        return bytes({0, 1, index}) + letter + text;
    }
    static QByteArray acknowledgement(int index) { return TData::BuildTrapAcknowledgement(std::uint8_t(index)); }
    int acknowledgements(int index) const
    {
        const auto sent = port.sent();
        return int(std::count(sent.begin(), sent.end(), acknowledgement(index)));
    }
    // The exchange's answer to the last acknowledgement sent.
    void answerLastAcknowledgement(int errorCode = 0)
    {
        const CapturingPort::Packet &last = port.packets.back();
        // Answers under the acknowledgement's own packet number with the given error code and the
        // record index taken from its third byte; 0 confirms the record empty.
        forwarding->HandleUnmatchedReply(last.number, bytes({errorCode, 1, last.message[2]}));
    }
    std::size_t mailsTo(const std::string &recipient) const
    {
        return std::size_t(std::count_if(mail.script->notices.begin(), mail.script->notices.end(),
            [&](const FixtureControl::Notice &n) { return n.recipient == recipient; }));
    }

    FixtureMail mail;
    TempDir dir;
    AgentSettings settings;
    RecordingLog log{settings.logFlags};
    TData data;
    CapturingPort port;
    ManualClock clock;
    PollingCycle cycle{settings, log, data, port, clock};
    std::unique_ptr<TMail602> bridge;
    std::unique_ptr<TrapForwarding> forwarding;
};

TEST_F(TrapForwardingTest, RepliesWithoutATrapAreNeitherMailedNorAcknowledged)
{
    settings.logFlags.Com_PureIn = false;
    const struct {
        QByteArray reply;
        QStringList lines;
    } cases[] = {
        {bytes({5, 1, 0}), {"<COM Chyba čtení TRAP :5"}},
        {bytes({0, 1, 2}), {}},  // too short to carry an address type
        {bytes({0}), {}},
        {{}, {}},
        {bytes({0, 1, 3, 0, 'x'}), {}},
    };
    for (const auto &c : cases) {
        log.lines.clear();
        log.status.clear();
        forwarding->HandleTrapReply(c.reply);
        EXPECT_EQ(log.lines, c.lines) << c.reply.toHex().toStdString();
        if (c.lines.isEmpty()) {
            EXPECT_TRUE(log.status.endsWith("Žádný TRAP"));
        }
    }
    EXPECT_TRUE(port.packets.empty());
    EXPECT_TRUE(mail.script->notices.empty());

    settings.logFlags.Com_PureIn = true;
    forwarding->HandleTrapReply(bytes({0, 1, 0, 0}));
    EXPECT_EQ(log.lines.last(), "<COM Žádný TRAP");

    // Type 'X' is unknown, so record 2 is acknowledged, as 1, 1, 2 and 251 zero bytes, with no
    // mail sent.
    forwarding->HandleTrapReply(trap(2, "a\nb\nc", 'X'));
    ASSERT_EQ(port.packets.size(), 1u) << "an unknown type is emptied without a mail";
    EXPECT_EQ(port.packets[0].message, bytes({1, 1, 2}) + QByteArray(251, '\0'));
    EXPECT_TRUE(mail.script->notices.empty());
}

TEST_F(TrapForwardingTest, ARefusalIsLoggedOncePerRecordAndRunAndTheTrapMailedWhenAccepted)
{
    const QByteArray first = trap(0, "dispecink@example.org\nPorucha\nLinka 21");
    const QByteArray second = trap(1, "sklad@example.org\nSklad\nDvere");
    settings.logFlags.Com_PureIn = false;
    // Any nonzero result makes the fixture refuse the mail; 28 is simply the code carried into the
    // log line.
    mail.script->sendResult = 28;  // a full disk, say
    log.takeLines();

    // Each record's first try says everything; its retries say nothing,
    // however long the refusals last.
    for (int turn = 0; turn < 200; ++turn) {
        forwarding->HandleTrapReply(first);
        forwarding->HandleTrapReply(second);
    }
    // Three lines per record, once each, although 400 mails were tried.
    EXPECT_EQ(log.takeLines(), (QStringList{
                                   "<COM TRAP: Internet to dispecink@example.org",
                                   ">602 Mail: Porucha to dispecink@example.org",
                                   "!Err 602 Chyba PosliStavovouZpravu : 28",
                                   "<COM TRAP: Internet to sklad@example.org",
                                   ">602 Mail: Sklad to sklad@example.org",
                                   "!Err 602 Chyba PosliStavovouZpravu : 28",
                               }));
    EXPECT_EQ(mail.script->notices.size(), 400u) << "every turn tries again";
    // Without an acknowledgement the exchange keeps the record, so the next read brings the TRAP
    // back.
    EXPECT_TRUE(port.packets.empty()) << "a refused TRAP stays in the exchange";

    // Accepted at last: said once, emptied once, mailed no more.
    mail.script->sendResult = 0;
    forwarding->HandleTrapReply(first);
    EXPECT_EQ(log.takeLines(), (QStringList{">602 Mail: Porucha to dispecink@example.org"}));
    EXPECT_EQ(acknowledgements(0), 1);
    answerLastAcknowledgement();
    // The next read finds record 0 empty, ending its handover; 200 refused tries plus the accepted
    // one make 201.
    forwarding->HandleTrapReply(bytes({0, 1, 0, 0}));
    EXPECT_EQ(mailsTo("dispecink@example.org"), 201u);

    // A new TRAP in a record, or a new run of refusals, is news again.
    mail.script->sendResult = 28;
    forwarding->HandleTrapReply(trap(0, "dispecink@example.org\nJina porucha\nLinka 22"));
    EXPECT_EQ(log.takeLines().size(), 3);
    // Seeing record 1 empty ends its run of refusals, so its next refusal is logged in full again.
    forwarding->HandleTrapReply(bytes({0, 1, 1, 0}));  // the second record was emptied elsewhere
    forwarding->HandleTrapReply(second);
    EXPECT_EQ(log.takeLines().size(), 3);
}

TEST_F(TrapForwardingTest, AHandedOverTrapIsNotMailedAgainUntilTheExchangeConfirmsItEmpty)
{
    const QByteArray record = trap(2, "dispecink@example.org\nPorucha\nLinka 21");
    forwarding->HandleTrapReply(record);
    ASSERT_EQ(mail.script->notices.size(), 1u);
    ASSERT_EQ(acknowledgements(2), 1);

    // Killed before the exchange's answer: the next run reads the record again.
    startRun();
    EXPECT_EQ(log.lines.last(), "-OK- Načtení stavu TRAPů " + handoverPath());
    log.takeLines();
    for (int turn = 0; turn < 3; ++turn)
        forwarding->HandleTrapReply(record);
    EXPECT_EQ(mail.script->notices.size(), 1u) << "the same bytes are not mailed again";
    // One acknowledgement from the first run plus one for each of the three reads.
    EXPECT_EQ(acknowledgements(2), 4) << "but emptied again at every turn";
    EXPECT_EQ(
        log.takeLines(), (QStringList{"<COM TRAP již předán poště, jen potvrzen: Porucha to dispecink@example.org"}));

    // The exchange refuses to empty it: it is still the TRAP handed over.
    answerLastAcknowledgement(7);
    forwarding->HandleTrapReply(record);
    EXPECT_EQ(mail.script->notices.size(), 1u);

    // A late read's reply under the acknowledgement's number is no confirmation.
    forwarding->HandleUnmatchedReply(port.packets.back().number, record);
    EXPECT_EQ(forwarding->handover().count(), 1);
    forwarding->HandleTrapReply(record);  // read again, emptied again

    // Confirmed empty: the same text in that record later is a new TRAP.
    answerLastAcknowledgement();
    EXPECT_EQ(forwarding->handover().count(), 0);
    startRun();
    EXPECT_TRUE(log.lines.filter("stavu TRAPů").isEmpty()) << "nothing handed over is left";
    forwarding->HandleTrapReply(record);
    EXPECT_EQ(mail.script->notices.size(), 2u);
}

TEST_F(TrapForwardingTest, WhatARecordHoldsNowEndsTheHandoverOfAnEarlierTrap)
{
    const QByteArray record = trap(1, "a@b\nPorucha\nText");
    const QByteArray other = trap(1, "a@b\nPorucha\nJiny text");
    const struct {
        const char *what;
        QByteArray next;  // what the record holds at the next read, the answer lost
        std::size_t mails;
    } cases[] = {
        {"emptied", bytes({0, 1, 1, 0}), 1},
        {"another TRAP", other, 2},
        {"the same TRAP", record, 1},
    };
    for (const auto &c : cases) {
        // Each case starts with no handover file and no mail, and runs twice: once to hand the
        // TRAP over, once to see what the record holds next.
        QFile::remove(handoverPath());
        mail.script->notices.clear();
        startRun();
        forwarding->HandleTrapReply(record);
        startRun();
        forwarding->HandleTrapReply(c.next);
        EXPECT_EQ(mail.script->notices.size(), c.mails) << c.what;
        // Then the record holds the first TRAP again: is it new?
        mail.script->notices.clear();
        forwarding->HandleTrapReply(record);
        // Only when the record still held the same TRAP is the handover kept, so the first TRAP is
        // no mail; otherwise it counts as new and is mailed once.
        EXPECT_EQ(mail.script->notices.size(), c.next == record ? 0u : 1u) << c.what;
    }
}

TEST_F(TrapForwardingTest, TheHandoverFileSurvivesNoTearAndNoEditAndAnyBytes)
{
    TrapHandover::Records records;
    // NUL, CR, LF and high bytes, and a record of the largest allowed size, must all come back
    // unchanged.
    records[0] = QByteArray("I\x00\r\n\x9a\xff end", 11);
    records[3] = QByteArray(TrapHandover::MaxRecordBytes, 'x');
    const QByteArray encoded = TrapHandover::encode(records);
    QString reason;
    const auto decoded = TrapHandover::decode(encoded, &reason);
    ASSERT_TRUE(decoded) << reason.toStdString();
    EXPECT_EQ(*decoded, records);
    EXPECT_EQ(TrapHandover::decode(TrapHandover::encode({}), &reason), TrapHandover::Records{});

    // Every damaged copy of a valid encoding must be rejected, as must input longer than MaxBytes.
    for (const QByteArray &damaged : damagedCopies(TrapHandover::encode({QByteArray("I a\nb\nc")})))
        EXPECT_FALSE(TrapHandover::decode(damaged, &reason)) << damaged.toHex().toStdString();
    EXPECT_FALSE(TrapHandover::decode(QByteArray(TrapHandover::MaxBytes + 1, 'x'), &reason));
}

TEST_F(TrapForwardingTest, ADamagedOrUnwritableHandoverFileIsReportedAndNoTrapWaitsForIt)
{
    // A file whose checksum does not match is reported as unusable and ignored, so the TRAP in
    // record 0 is mailed.
    dir.write(TrapHandover::FileName, "TarvoAgent TRAP handover 1\ntrap 0 49\nsum 0000\n");
    log.takeLines();
    startRun();
    EXPECT_EQ(log.takeLines(), (QStringList{"!Err Stav TRAPů " + handoverPath() +
                                            " nelze použít: checksum does not match; TRAPy v něm uvedené mohou "
                                            "odejít znovu"}));
    forwarding->HandleTrapReply(trap(0, ""));
    EXPECT_EQ(mail.script->notices.size(), 1u);

    // A folder in the file's place: TRAPs still go and are emptied; the log
    // says it once, and once more when the file can be written again.
    QFile::remove(handoverPath());
    // A folder at the .tmp path makes opening the file for writing fail, while mailing and
    // acknowledging go on.
    ASSERT_TRUE(QDir().mkdir(handoverPath() + ".tmp"));
    log.takeLines();
    for (int index = 1; index < 4; ++index)
        forwarding->HandleTrapReply(trap(index, "a@b\ns\nt"));
    EXPECT_EQ(mail.script->notices.size(), 4u);
    EXPECT_EQ(acknowledgements(3), 1);
    // The write failure is logged once over three TRAPs, not once per TRAP.
    const QStringList failing = log.takeLines().filter("!Err");
    ASSERT_EQ(failing.size(), 1);
    EXPECT_TRUE(failing[0].startsWith("!Err Chyba zápisu stavu TRAPů do " + handoverPath() + ": open: "))
        << failing[0].toStdString();
    ASSERT_TRUE(QDir().rmdir(handoverPath() + ".tmp"));
    forwarding->HandleTrapReply(trap(0, "a@b\ns\nu"));
    // Once the folder is gone, the next write succeeds and logs the recovery once.
    EXPECT_EQ(log.takeLines().filter("TRAPů"), (QStringList{"-OK- Stav TRAPů opět uložen do " + handoverPath()}));
    // No record was ever confirmed empty, so all four records are still handed over.
    EXPECT_EQ(forwarding->handover().count(), 4);
}

TEST_F(TrapForwardingTest, EveryKnownTypeIsMailedWithItsLetterAndLoggedByItsName)
{
    const struct {
        char letter;
        bool comIn;
        QStringList lines;
    } cases[] = {
        // A fax TRAP goes out although the settings dialog offers no fax type.
        {'F', true, {"<COM TRAP: FAX to a@b", ">602 Mail: s to a@b"}},
        {'I', true, {"<COM TRAP: Internet to a@b", ">602 Mail: s to a@b"}},
        {'L', true, {"<COM TRAP: M602-Lokální to a@b", ">602 Mail: s to a@b"}},
        {'Q', true, {"<COM TRAP: SMS to a@b", ">602 Mail: s to a@b"}},
        {'V', true, {"<COM TRAP: M602-Vnější to a@b", ">602 Mail: s to a@b"}},
        {'Z', true, {"<COM TRAP: ZModem to a@b", ">602 Mail: s to a@b"}},
        // Com_In gates the "TRAP:" line only; the mail is always logged.
        {'F', false, {">602 Mail: s to a@b"}},
        {'Z', false, {">602 Mail: s to a@b"}},
    };
    // The record cycles through 1, 2, 3, 0 and on, so each TRAP lands in a different record from
    // the one before.
    int record = 0;  // each TRAP in another record, acknowledged by its index
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(1, c.letter) + (c.comIn ? " Com_In" : ""));
        settings.logFlags.Com_In = c.comIn;
        log.lines.clear();
        mail.script->notices.clear();
        port.packets.clear();
        record = (record + 1) % 4;
        forwarding->HandleTrapReply(bytes({0, 1, record, c.letter}) + "a@b\ns\nt");
        EXPECT_EQ(log.lines, c.lines);
        ASSERT_EQ(mail.script->notices.size(), 1u);
        EXPECT_EQ(mail.script->notices[0].addressType, c.letter);
        EXPECT_EQ(mail.script->notices[0].text, "t");
        ASSERT_EQ(port.sent().size(), 1u);
        // The acknowledgement is 1, 1, the record index and 251 zero bytes.
        EXPECT_EQ(port.sent()[0], bytes({1, 1, record}) + QByteArray(251, '\0'));
    }
}

}  // namespace
