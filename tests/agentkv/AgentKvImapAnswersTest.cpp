// What the library reads from an IMAP server's answers, including answers no
// honest server gives.
#include "agentkv/ImapResponses.h"

#include <gtest/gtest.h>

namespace {

using agentkv::PartTypes;

TEST(ImapAnswers, UidValidityAndSearchResults)
{
    EXPECT_EQ(agentkv::uidValidityOf("* 1 EXISTS\r\n* OK [UIDVALIDITY 3857529045] UIDs valid\r\n"), 3857529045u);
    EXPECT_EQ(agentkv::uidValidityOf("* OK [UIDVALIDITY 99999999999] x\r\n"), std::nullopt);
    EXPECT_EQ(agentkv::uidValidityOf("* OK [UIDVALIDITY ] x\r\n"), std::nullopt);
    EXPECT_EQ(agentkv::uidValidityOf(""), std::nullopt);

    EXPECT_EQ(agentkv::searchResultOf("* SEARCH 2 84 882\r\n", 10), (std::vector<std::uint32_t>{2, 84, 882}));
    EXPECT_EQ(agentkv::searchResultOf("* SEARCH\r\n", 10), std::vector<std::uint32_t>());
    EXPECT_EQ(agentkv::searchResultOf("* SEARCH 1 2 3 4\r\n", 2), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(agentkv::searchResultOf("* SEARCH 7 x 9\r\n", 10), (std::vector<std::uint32_t>{7}));
    EXPECT_EQ(agentkv::searchResultOf("* 3 EXISTS\r\n", 10), std::nullopt) << "no SEARCH line is no answer";
}

TEST(ImapAnswers, BodyStructuresGiveEveryPartsType)
{
    const struct {
        const char *what;
        std::string answer;
        std::map<std::uint32_t, PartTypes> expected;
    } cases[] = {
        {"single part",
            "* 1 FETCH (UID 5 BODYSTRUCTURE (\"TEXT\" \"PLAIN\" (\"charset\" \"utf-8\") NIL NIL \"7bit\" 13 1))\r\n",
            {{5, {{"text", "plain"}}}}},
        {"multipart",
            "* 2 FETCH (BODYSTRUCTURE ((\"text\" \"plain\" NIL NIL NIL \"7bit\" 1 1)(\"audio\" \"x-wav\" "
            "(\"name\" \"a \\\"b\\\".wav\") NIL NIL \"base64\" 8) \"mixed\" (\"boundary\" \"b1\")) UID 6)\r\n",
            {{6, {{"text", "plain"}, {"audio", "x-wav"}}}}},
        {"two messages",
            "* 1 FETCH (UID 1 BODYSTRUCTURE (\"image\" \"tiff\" NIL NIL NIL \"base64\" 8))\r\n"
            "* 2 FETCH (UID 2 BODYSTRUCTURE (\"text\" \"html\" NIL NIL NIL \"7bit\" 8 1))\r\n",
            {{1, {{"image", "tiff"}}}, {2, {{"text", "html"}}}}},
        {"unterminated quote", "* 1 FETCH (UID 1 BODYSTRUCTURE (\"text\" \"pla", {}},
        {"unbalanced", "* 1 FETCH (UID 1 BODYSTRUCTURE ((((\r\n", {}},
        {"too deep", "* 1 FETCH (UID 1 BODYSTRUCTURE " + std::string(5000, '(') + std::string(5000, ')') + ")\r\n", {}},
        {"no uid", "* 1 FETCH (BODYSTRUCTURE (\"text\" \"plain\"))\r\n", {}},
        {"uid not a number", "* 1 FETCH (UID x BODYSTRUCTURE (\"text\" \"plain\"))\r\n", {}},
        {"odd items", "* 1 FETCH (UID)\r\n", {}},
        {"literal marker left by libcurl", "* 1 FETCH (UID 3 BODYSTRUCTURE ({4}\r\n", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(agentkv::bodyStructuresOf(c.answer), c.expected) << c.what;
}

}  // namespace
