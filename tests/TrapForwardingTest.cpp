#include "core/AgentSettings.h"
#include "core/PollingCycle.h"
#include "data/Data.h"
#include "mail602/Mail602.h"
#include "mail602/TrapForwarding.h"
#include "support/Bytes.h"
#include "support/FixtureMail.h"
#include "support/ManualClock.h"
#include "support/QtPrinters.h"
#include "support/RecordingLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TrapTextTest, SplitsWithinItsWindows)
{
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

class CapturingPort final : public PacketPort {
public:
    bool isPortOpen() const override { return true; }
    void sendPacket(std::uint8_t, QByteArrayView message) override { sent.push_back(message.toByteArray()); }
    std::vector<QByteArray> sent;
};

// The forwarding over a ready bridge on the fixture library, its
// acknowledgements captured.
class TrapForwardingTest : public ::testing::Test {
protected:
    TrapForwardingTest() { bridge.Initialise(); }

    FixtureMail mail;
    RecordingLog log;
    AgentSettings settings;
    TData data;
    CapturingPort port;
    ManualClock clock;
    PollingCycle cycle{settings, log, data, port, clock};
    TMail602 bridge{log, settings, data, mail.path};
    TrapForwarding forwarding{log, settings, bridge, cycle};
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
        forwarding.HandleTrapReply(c.reply);
        EXPECT_EQ(log.lines, c.lines) << c.reply.toHex().toStdString();
        if (c.lines.isEmpty()) {
            EXPECT_TRUE(log.status.endsWith("Žádný TRAP"));
        }
    }
    EXPECT_TRUE(port.sent.empty());
    EXPECT_TRUE(mail.script->notices.empty());

    settings.logFlags.Com_PureIn = true;
    forwarding.HandleTrapReply(bytes({0, 1, 0, 0}));
    EXPECT_EQ(log.lines.last(), "<COM Žádný TRAP");

    forwarding.HandleTrapReply(QByteArray("\x00\x01\x02X", 4) + "a\nb\nc");
    ASSERT_EQ(port.sent.size(), 1u) << "an unknown type is emptied without a mail";
    EXPECT_EQ(port.sent[0], bytes({1, 1, 2}) + QByteArray(251, '\0'));
    EXPECT_TRUE(mail.script->notices.empty());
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
    int record = 0;  // each TRAP in another record, acknowledged by its index
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(1, c.letter) + (c.comIn ? " Com_In" : ""));
        settings.logFlags.Com_In = c.comIn;
        log.lines.clear();
        mail.script->notices.clear();
        port.sent.clear();
        record = (record + 1) % 4;
        forwarding.HandleTrapReply(bytes({0, 1, record, c.letter}) + "a@b\ns\nt");
        EXPECT_EQ(log.lines, c.lines);
        ASSERT_EQ(mail.script->notices.size(), 1u);
        EXPECT_EQ(mail.script->notices[0].addressType, c.letter);
        EXPECT_EQ(mail.script->notices[0].text, "t");
        ASSERT_EQ(port.sent.size(), 1u);
        EXPECT_EQ(port.sent[0], bytes({1, 1, record}) + QByteArray(251, '\0'));
    }
}

}  // namespace
