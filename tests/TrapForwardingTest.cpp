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

TEST(TrapForwardingTest, RepliesWithoutATrapAreNeitherMailedNorAcknowledged)
{
    FixtureMail mail;
    RecordingLog log;
    AgentSettings settings;
    settings.logFlags.Com_PureIn = false;
    TData data;
    CapturingPort port;
    ManualClock clock;
    PollingCycle cycle(settings, log, data, port, clock);
    TMail602 bridge(log, settings, data, mail.path);
    bridge.Initialise();
    TrapForwarding forwarding(log, settings, bridge, cycle);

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

}  // namespace
