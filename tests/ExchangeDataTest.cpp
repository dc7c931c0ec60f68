/*
 * Tests the exchange message layer. DescribeMessage turns request or reply bytes into log text,
 * the Exchange tables give structure lifetimes and names, and TData builds the agent's requests
 * and keeps the line numbers, line status and mailbox counters taken from replies. In these tests
 * a request starts with a command byte, then a structure and a record index. A reply starts with
 * an error byte and is described with the command of its request, passed separately. Several cases
 * chain state on one TData, so their order matters.
 */
#include "data/Data.h"
#include "data/DescribeMessage.h"
#include "data/ExchangeTables.h"
#include "support/Bytes.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(DescribeMessageTest, RendersRequestsAndReplies)
{
    // Each case gives the direction, the bytes, the command byte for a reply and whether trailing
    // data bytes are printed. A nonzero reply error byte adds "Error N: ", unknown commands and
    // structures fall back to "Cmd:" and "Str:" forms, and data bytes print in decimal.
    const struct {
        bool asRequest;
        QByteArray message;
        int command;
        bool withData;
        const char *expected;
    } cases[] = {
        {true, bytes({0, 22, 0}), 0, false, "Čtení Stav linek"},
        {true, bytes({0, 14, 0}), 0, false, "Čtení Čísla linek"},
        {true, bytes({0, 1, 2}), 0, false, "Čtení SMS[2]"},
        {false, bytes({5, 1, 2}), 0, false, "SMS[2]Error 5: "},
        {true, bytes({4}), 0, false, "GetUCT"},
        {true, bytes({5, 9, 9}), 0, true, "RepUCT 9 9"},
        {false, bytes({3}), 4, false, "GetUCT Error 3: "},
        {false, bytes({0, 'a', 'b'}), 5, true, "RepUCT  97 98"},
        {true, bytes({9, 40, 0}), 0, false, "Cmd: 9 Str:40[0]"},
        {true, bytes({1, 17, 0, 2, 0, 1, 0}), 0, true, "Zápis Zprávy 2 0 1 0"},
        {true, bytes({0, 26, 0}), 0, false, "Čtení SYSProvoz"},
        {true, bytes({0, 27, 0}), 0, false, "Čtení Str:27[0]"},
        {true, bytes({0, 4, 7}), 0, false, "Čtení Oprávnění A[7]"},
        {true, bytes({0, 10, 0}), 0, false, "Čtení Oprávnění H"},
        {false, bytes({0, 14}), 0, false, "Čísla linek"},
        {false, bytes({0, 40}), 0, false, "Str:40"},
        {false, bytes({0, 40, 3}), 0, true, "Str:40[3]"},
        {false, bytes({0, 22, 0, 1, 2}), 0, true, "Stav linek 1 2"},
        {false, bytes({0}), 0, false, ""},
        {false, bytes({7}), 0, true, "Error 7: "},
        {false, bytes({2}), 2, false, "InfoError 2: "},
        {false, bytes({0, 5}), 3, true, "SaveEPROM 5"},
        {false, bytes({0}), 6, false, "SmažVolby"},
        {false, bytes({0, 1, 0, 255}), 200, true, "SMS 255"},
        // Header bytes a short request lacks count as 0.
        {true, bytes({0}), 0, true, "Čtení Global"},
        {true, bytes({1, 3}), 0, true, "Zápis Trasa"},
        {true, QByteArray(), 0, true, "Čtení Global"},
        {false, QByteArray(), 0, true, ""},
    };
    // On failure the message is printed in hex.
    for (const auto &c : cases)
        EXPECT_EQ(DescribeMessage(c.asRequest, c.message, std::uint8_t(c.command), c.withData), QString::fromUtf8(c.expected))
            << c.message.toHex(' ').toStdString();
}

TEST(StructureTableTest, LifetimesAndNames)
{
    // Lifetimes are in milliseconds, and structures outside the table (27, 255) get the 10 ms of
    // the table's default.
    EXPECT_EQ(Exchange::structureLifetimeMs(0), 3600000);
    EXPECT_EQ(Exchange::structureLifetimeMs(22), 300);
    EXPECT_EQ(Exchange::structureLifetimeMs(11), 5000);
    EXPECT_EQ(Exchange::structureLifetimeMs(26), 60000);
    EXPECT_EQ(Exchange::structureLifetimeMs(27), 10);
    EXPECT_EQ(Exchange::structureLifetimeMs(255), 10);
    EXPECT_EQ(Exchange::structureName(10), "Oprávnění H");
    EXPECT_EQ(Exchange::structureName(23), "Masky zkr.voleb");
    EXPECT_EQ(Exchange::commandName(6), "SmažVolby");
}

TEST(RequestBuilderTest, OwnRequests)
{
    TData data;
    EXPECT_EQ(data.BuildLineStatusRequest(), bytes({0, 22, 0}));
    EXPECT_EQ(data.BuildLineNumbersRequest(), bytes({0, 14, 0}));
    EXPECT_EQ(data.BuildMailboxRequest(), bytes({1, 17, 0}));

    // Each call moves to the next of the four TRAP records, so the fifth call is back at record 0.
    for (const int index : {0, 1, 2, 3, 0})
        EXPECT_EQ(data.BuildTrapRequest(), bytes({0, 1, index}));

    EXPECT_EQ(data.BuildAccountingRequest(), bytes({4}));
    data.RepeatAccounting = true;
    // With RepeatAccounting set the request is 5 (RepUCT) instead of 4 (GetUCT).
    EXPECT_EQ(data.BuildAccountingRequest(), bytes({5}));

    // A write of record 3 of structure 1 followed by 251 zero bytes, 254 bytes in all.
    const QByteArray acknowledgement = TData::BuildTrapAcknowledgement(3);
    EXPECT_EQ(acknowledgement.size(), 254);
    EXPECT_EQ(acknowledgement.left(3), bytes({1, 1, 3}));
    EXPECT_EQ(acknowledgement.mid(3), QByteArray(251, '\0'));
}

TEST(LineNumbersTest, DecodesTheExchangeDigits)
{
    TData data;
    // After the 3-byte header each line takes three codes. Digits 1 to 9 stand for themselves, 10
    // is '0', 11 '*', 12 '#', and 0 ends a number early: {1,0,2} gives "1", {10,10,10} "000",
    // {11,12,0} "*#".
    data.LoadLineNumbers(bytes({0, 14, 0, 1, 0, 2, 10, 10, 10, 11, 12, 0}));
    ASSERT_EQ(data.LineCount(), 3);
    EXPECT_EQ(data.Lines()[0].Number, "1");
    EXPECT_EQ(data.Lines()[1].Number, "000");
    EXPECT_EQ(data.Lines()[2].Number, "*#");

    const struct {
        QByteArray codes;
        int count;
        const char *expected;
    } numbers[] = {
        {bytes({13, 14, 15}), 3, "FPS"},
        {bytes({16, 17, 18, 19}), 4, "ABCD"},
        {bytes({1, 20, 3}), 3, "1"},       // code 20 ends the number like code 0
        {bytes({1, 21, 255}), 3, "1??"},   // outside the table: matches no real line
        {bytes({9, 8, 7}), 2, "98"},
        {bytes({5}), 3, "5"},
    };
    // count limits how many codes are read ({9,8,7},2 gives "98") and the data's end also stops it
    // ({5},3 gives "5").
    for (const auto &n : numbers)
        EXPECT_EQ(TData::DecodeNumber(n.codes, n.count), QByteArray(n.expected));
}

TEST(LineNumbersTest, ReplyShapes)
{
    TData data;
    // Five bytes after the header make one full line, and the two left over are ignored.
    data.LoadLineNumbers(bytes({0, 14, 0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(data.LineCount(), 1) << "trailing bytes short of a number are ignored";

    // A nonzero error byte leaves the table as it was. A reply with no record byte (438) empties
    // it.
    data.LoadLineNumbers(bytes({7, 14, 0}));
    EXPECT_EQ(data.LineCount(), 1) << "an error reply keeps the table";

    data.LoadLineNumbers(bytes({0, 14}));
    EXPECT_EQ(data.LineCount(), 0);

    QByteArray many = bytes({0, 14, 0});
    for (int line = 0; line < 60; ++line)
        many += bytes({1 + line % 9, 1 + line / 9, 0});
    data.LoadLineNumbers(many);
    EXPECT_EQ(data.LineCount(), TData::MaxLines);
    EXPECT_EQ(data.Lines()[55].Number, "27");
    EXPECT_EQ(data.BuildMailboxRequest().size(), 3 + 4 * TData::MaxLines);
}

TEST(LineStatusTest, StoresTheWholeReply)
{
    TData data;
    EXPECT_EQ(data.LineStatusLength(), 0);
    // The reply is stored as it came, error byte included, and a 603-byte reply is not shortened.
    data.StoreLineStatus(bytes({4, 22, 0}));
    EXPECT_EQ(data.LineStatus(), bytes({4, 22, 0}));

    const QByteArray longReply = bytes({0, 22, 0}) + QByteArray(600, 'x');
    data.StoreLineStatus(longReply);
    EXPECT_EQ(data.LineStatusLength(), 603);
    EXPECT_EQ(data.LineStatus(), longReply);
}

TEST(MailboxTest, CountersPerLine)
{
    TData data;
    // The table has lines "1", "2" and a second "1".
    data.LoadLineNumbers(bytes({0, 14, 0, 1, 0, 0, 2, 0, 0, 1, 0, 0}));
    // Arguments come as text, fax, voice, but each line's four bytes are written as text, voice,
    // fax and a spare byte. So line "2"'s one voice item lands in its second byte.
    data.SetMailbox("1", 2, 1, 0, 0);
    data.SetMailbox("2", 0, 0, 1, 0);
    // "3" matches no line (FindLine gives NoLine), so its counters go nowhere. Only the first line
    // "1" takes counters, and the duplicate keeps zeros.
    data.SetMailbox("3", 9, 9, 9, 0);
    EXPECT_EQ(data.BuildMailboxRequest(), bytes({1, 17, 0, 2, 0, 1, 0, 0, 1, 0, 0}).append(4, '\0'));
    EXPECT_EQ(data.FindLine("1"), 0);
    EXPECT_EQ(data.FindLine("3"), TData::NoLine);

    data.ClearMailboxes();
    // Clearing zeroes every line but keeps all three, so 12 zero bytes follow the header.
    EXPECT_EQ(data.BuildMailboxRequest(), bytes({1, 17, 0}).append(12, '\0'));
}

TEST(MailboxTest, CountersSaturateAtTheByteAndAreExactBelowIt)
{
    TData data;
    data.LoadLineNumbers(bytes({0, 14, 0, 1, 0, 0, 2, 0, 0}));
    // Line 2's counters through a run of cycles: a full read sets, a
    // changes-only read adds. The exchange gets each count capped at 255;
    // its lamp goes off only when nothing waits.
    const struct {
        const char *what;
        bool full;
        int text, fax, voice;
        std::array<qint64, 4> waiting;
        std::array<std::uint8_t, 4> written;  // text, voice, fax, spare
    } steps[] = {
        {"two texts, one fax", true, 2, 1, 0, {2, 0, 1, 0}, {2, 0, 1, 0}},
        {"up to 255 texts", false, 253, 0, 0, {255, 0, 1, 0}, {255, 0, 1, 0}},
        {"the 256th text", false, 1, 0, 0, {256, 0, 1, 0}, {255, 0, 1, 0}},
        {"100,000 of each", true, 100000, 100000, 100000, {100000, 100000, 100000, 0}, {255, 255, 255, 0}},
        {"all but 254 read", false, -99746, -99999, -100000, {254, 0, 1, 0}, {254, 0, 1, 0}},
        {"one more read", false, -1, 0, 0, {253, 0, 1, 0}, {253, 0, 1, 0}},
        {"all read", false, -253, -1, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"a removal from nothing", false, -1, 0, -1, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"then one new", false, 1, 0, 0, {1, 0, 0, 0}, {1, 0, 0, 0}},
        {"257 in a full read", true, 257, 0, 0, {257, 0, 0, 0}, {255, 0, 0, 0}},
    };
    // SetMailbox replaces the waiting counts and AddMailbox adds to them. Waiting keeps the exact
    // 64-bit count, never falls below 0, and is capped at 255 only in the written bytes.
    for (const auto &step : steps) {
        if (step.full)
            data.SetMailbox("2", step.text, step.fax, step.voice, 0);
        else
            data.AddMailbox("2", step.text, step.fax, step.voice, 0);
        EXPECT_EQ(data.Lines()[1].Waiting, step.waiting) << step.what;
        EXPECT_EQ(data.Lines()[1].Mailbox, step.written) << step.what;
        const QByteArray written(reinterpret_cast<const char *>(step.written.data()), 4);
        // Line "1"'s four zero bytes come first, then line "2"'s.
        EXPECT_EQ(data.BuildMailboxRequest(), bytes({1, 17, 0, 0, 0, 0, 0}) + written) << step.what;
    }
    data.ClearMailboxes();
    EXPECT_EQ(data.Lines()[1].Waiting, (std::array<qint64, 4>{}));
    EXPECT_EQ(data.BuildMailboxRequest(), bytes({1, 17, 0}).append(8, '\0'));
}

}  // namespace
