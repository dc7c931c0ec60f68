// The bounded reader of a message's MIME structure: the part types and the
// headers it finds, the limits it stops at, and the same answer however the
// bytes are cut into pieces.
#include "agentkv/MessageOutline.h"

#include "MaildirTree.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using agentkv::MessageOutline;
using agentkv::OutlineLimits;
using agentkv::PartTypes;

std::string nested(int depth)
{
    std::string message = "Subject: deep\n";
    for (int i = 0; i < depth; ++i)
        message +=
            "Content-Type: multipart/mixed; boundary=\"d" + std::to_string(i) + "\"\n\n--d" + std::to_string(i) + "\n";
    return message + "Content-Type: audio/wav\n\nx\n";
}

std::string manyParts(int parts)
{
    std::string message = "Content-Type: multipart/mixed; boundary=p\n\n";
    for (int i = 0; i < parts; ++i)
        message += "--p\n\nx\n";
    return message + "--p--\n";
}

PartTypes manyPartTypes(int parts)
{
    PartTypes types(static_cast<std::size_t>(parts) + 1, {"text", "plain"});
    types[0] = {"multipart", "mixed"};
    return types;
}

std::string manyHeaders(std::size_t lines)
{
    std::string message;
    for (std::size_t i = 0; i < lines; ++i)
        message += "X-A: 12\n";
    return message + "\nbody\n";
}

struct Case {
    const char *what;
    std::string message;
    PartTypes parts;
    std::map<std::string, std::string> headers;
    std::string overLimit;
};

std::vector<Case> cases()
{
    const OutlineLimits limits;
    return {
        {"plain text", mail::plain("X-Fax: yes\n"), {{"text", "plain"}}, {{"x-fax", "yes"}}, ""},
        {"attachment", mail::withAttachment("audio/x-wav"),
            {{"multipart", "mixed"}, {"text", "plain"}, {"audio", "x-wav"}}, {}, ""},
        {"no content type", "Subject: x\n\nbody\n", {{"text", "plain"}}, {}, ""},
        {"crlf, folded header, upper case",
            "X-Fax:\r\n  yes\r\nContent-Type: Multipart/Mixed;\r\n\tboundary=\"a b\"\r\n\r\n--a b\r\n"
            "Content-Type: IMAGE/TIFF\r\n\r\nx\r\n--a b--\r\n",
            {{"multipart", "mixed"}, {"image", "tiff"}}, {{"x-fax", "yes"}}, ""},
        {"first header wins, only the message's own",
            "X-Fax: 1\nX-Fax: 2\nContent-Type: multipart/mixed; boundary=b\n\n--b\nX-Type: inner\n\n--b--\n",
            {{"multipart", "mixed"}, {"text", "plain"}}, {{"x-fax", "1"}}, ""},
        {"digest parts are messages",
            "Content-Type: multipart/digest; boundary=d\n\n--d\n\nFrom: a\n\n--d\nContent-Type: text/plain\n\n--d--\n",
            {{"multipart", "digest"}, {"message", "rfc822"}, {"text", "plain"}}, {}, ""},
        {"an outer boundary ends the inner multipart",
            "Content-Type: multipart/mixed; boundary=o\n\n--o\nContent-Type: multipart/alternative; boundary=o1\n\n"
            "--o1\n\n--o\nContent-Type: audio/ogg\n\n--o--\n",
            {{"multipart", "mixed"}, {"multipart", "alternative"}, {"text", "plain"}, {"audio", "ogg"}}, {}, ""},
        {"a line that only starts like the boundary",
            "Content-Type: multipart/mixed; boundary=b\n\n--b\n\n--bx\n--b--\n",
            {{"multipart", "mixed"}, {"text", "plain"}}, {}, ""},
        {"parts after the end are not parts",
            "Content-Type: multipart/mixed; boundary=b\n\n--b\n\n--b--\n--b\nContent-Type: audio/x\n\n",
            {{"multipart", "mixed"}, {"text", "plain"}}, {}, ""},
        {"no empty line before the body", "Subject: x\nnot a header\n", {{"text", "plain"}}, {}, ""},
        {"garbage", std::string("\0\xff\x01--\n\n\n--", 10), {{"text", "plain"}}, {}, ""},
        {"multipart without a boundary", "Content-Type: multipart/mixed\n\n--x\nContent-Type: audio/x\n\n",
            {{"multipart", "mixed"}}, {}, ""},
        {"1000 parts are read", manyParts(999), manyPartTypes(999), {}, ""},
        {"1001 parts are too many", manyParts(1000), {}, {}, "more than 1000 MIME parts"},
        {"nested 31 deep", nested(31), {}, {}, ""},
        {"nested 33 deep", nested(33), {}, {}, "MIME parts nested more than 32 deep"},
        {"one huge header", "Subject: " + std::string(limits.maxHeaderBytes, 'x') + "\n\nbody\n", {}, {},
            "a header block larger than 65536 bytes"},
        {"a huge header block of short lines", manyHeaders(limits.maxHeaderBytes / 8 + 1), {}, {},
            "a header block larger than 65536 bytes"},
        {"a huge header that never ends", "Subject: " + std::string(4 * limits.maxHeaderBytes, 'x'), {}, {},
            "a header block larger than 65536 bytes"},
        {"long body lines are skipped",
            "Content-Type: multipart/mixed; boundary=b\n\n--b\n\n" + std::string(1 << 20, '-') + "\n--b\n" +
                "Content-Type: audio/x\n\n--b--\n",
            {{"multipart", "mixed"}, {"text", "plain"}, {"audio", "x"}}, {}, ""},
    };
}

MessageOutline inPieces(const std::string &message, std::mt19937 &random, std::size_t largest)
{
    agentkv::OutlineReader reader({"x-fax"});
    std::size_t at = 0;
    while (at < message.size()) {
        const std::size_t n = std::uniform_int_distribution<std::size_t>(1, largest)(random);
        if (!reader.feed(std::string_view(message).substr(at, n)))
            break;
        at += n;
    }
    return reader.finish();
}

TEST(MessageOutline, PartTypesHeadersAndLimits)
{
    for (const Case &c : cases()) {
        const MessageOutline outline = agentkv::outlineOf(c.message, {"x-fax"});
        EXPECT_EQ(outline.overLimit, c.overLimit) << c.what;
        if (!c.overLimit.empty())
            continue;
        if (!c.parts.empty()) {
            EXPECT_EQ(outline.parts, c.parts) << c.what;
        }
        EXPECT_EQ(outline.headers, c.headers) << c.what;
    }
    const MessageOutline deep = agentkv::outlineOf(nested(31), {});
    ASSERT_EQ(deep.parts.size(), 32u);
    EXPECT_EQ(deep.parts.back(), (std::pair<std::string, std::string>("audio", "wav")));
}

TEST(MessageOutline, TheAnswerDoesNotDependOnHowTheBytesArrive)
{
    std::mt19937 random(20);
    for (const Case &c : cases()) {
        const MessageOutline whole = agentkv::outlineOf(c.message, {"x-fax"});
        for (const std::size_t largest : {std::size_t(1), std::size_t(7), std::size_t(4096)}) {
            if (largest == 1 && c.message.size() > 100000)
                continue;  // byte by byte through a megabyte is slow under the sanitizers, and adds nothing
            const MessageOutline pieces = inPieces(c.message, random, largest);
            EXPECT_EQ(pieces.parts, whole.parts) << c.what << ", pieces up to " << largest;
            EXPECT_EQ(pieces.headers, whole.headers) << c.what << ", pieces up to " << largest;
            EXPECT_EQ(pieces.overLimit, whole.overLimit) << c.what << ", pieces up to " << largest;
        }
    }
}

TEST(MessageOutline, ReadingStopsWhereNothingMoreCanBeFound)
{
    // After the headers of a single-part message no line can start a part,
    // and after a limit nothing more is needed: the rest is never fed.
    agentkv::OutlineReader single({});
    EXPECT_FALSE(single.feed("Content-Type: text/plain\n\nbody\n"));
    agentkv::OutlineReader many({});
    EXPECT_FALSE(many.feed(manyParts(5000)));
    EXPECT_EQ(many.finish().parts.size(), 1000u);
    agentkv::OutlineReader open({});
    EXPECT_TRUE(open.feed("Content-Type: multipart/mixed; boundary=b\n\n--b\n\n"));
}

}  // namespace
