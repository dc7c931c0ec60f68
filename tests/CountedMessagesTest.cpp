#include "mail602/CountedMessages.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// What the bridge remembers of the messages it counted: each removal takes
// off exactly what was added for it, under the kind it was added with, and
// a message counted once is taken once.
TEST(CountedMessagesTest, EachMessageIsTakenAsOftenAsItWasCounted)
{
    struct Step {
        char op;  // 'a' append, 'o' append once, 't' take
        char kind;
        std::uint32_t id;
        std::optional<char> taken;  // what a take gives
    };
    const struct {
        const char *name;
        std::vector<Step> steps;
        std::size_t sizeAfter;
    } cases[] = {
        {"counted once, taken once", {{'a', 'T', 1, {}}, {'t', 0, 1, 'T'}, {'t', 0, 1, std::nullopt}}, 0},
        {"never counted", {{'t', 0, 7, std::nullopt}}, 0},
        {"counted twice under two kinds, taken in that order",
            {{'a', 'T', 1, {}}, {'a', 'F', 1, {}}, {'t', 0, 1, 'T'}, {'t', 0, 1, 'F'}, {'t', 0, 1, std::nullopt}}, 0},
        {"a full read counts what it sees again only once",
            {{'o', 'H', 3, {}}, {'o', 'H', 3, {}}, {'o', 'T', 3, {}}, {'t', 0, 3, 'H'}, {'t', 0, 3, std::nullopt}}, 0},
        {"once after a plain count adds nothing",
            {{'a', 'F', 4, {}}, {'o', 'T', 4, {}}, {'t', 0, 4, 'F'}, {'t', 0, 4, std::nullopt}}, 0},
        {"others stay counted", {{'a', 'T', 1, {}}, {'o', 'F', 2, {}}, {'a', 'H', 3, {}}, {'t', 0, 2, 'F'}}, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CountedMessages counted;
        for (const Step &step : c.steps) {
            if (step.op == 'a')
                counted.append(step.kind, step.id);
            else if (step.op == 'o')
                counted.appendOnce(step.kind, step.id);
            else
                EXPECT_EQ(counted.take(step.id), step.taken) << "take " << step.id;
        }
        EXPECT_EQ(counted.size(), c.sizeAfter);
    }
}

}  // namespace
