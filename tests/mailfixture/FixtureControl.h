#pragma once

#include "mail602/AgentKvAbi.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// The script of the fixture mail library: what each entry point answers and
// what it was called with. The test that loaded the library reaches it
// through the exported function fixtureControl().
struct FixtureControl {
    struct Notice {
        std::string recipient;
        std::uint8_t addressType = 0;
        std::string subject;
        std::string text;
        std::uint8_t mark = 0;
    };

    // Answers.
    std::int32_t initResult = 0;
    std::int32_t quickTestResult = 0;
    std::int32_t listResult = 0;
    std::int32_t singleResult = 0;
    std::int32_t sendResult = 0;
    MailboxRecord *list = nullptr;         // the list the next read returns
    bool replaceReadAgain = false;         // a single read puts `replacement` in the record's place
    MailboxRecord *replacement = nullptr;
    // What the health call reports (structSize is the caller's), and its result.
    AgentKvHealth health{};
    std::int32_t healthResult = 0;

    // Calls, in order: the entry point's name, for reads with the mode.
    std::vector<std::string> calls;
    // Runs at each call, after it is recorded: a test looks at the agent then.
    std::function<void(const std::string &call)> onCall;
    std::uint32_t debugLevel = 0;
    std::vector<std::string> initArguments;
    std::vector<Notice> notices;
    std::vector<const void *> confirmedLists;
    std::vector<const void *> confirmedRecords;
    // Health calls are counted apart from `calls`: they come with every mailbox timer.
    int healthCalls = 0;
    std::uint32_t healthStructSize = 0;  // as the last caller gave it

    void reset() { *this = FixtureControl(); }
    // A text of the health record, cut to its field.
    static void setText(char (&field)[AGENTKV_HEALTH_TEXT], const char *text)
    {
        std::strncpy(field, text, AGENTKV_HEALTH_TEXT - 1);
        field[AGENTKV_HEALTH_TEXT - 1] = '\0';
    }
};

extern "C" FixtureControl *fixtureControl();
using FixtureControlFn = FixtureControl *(*)();
