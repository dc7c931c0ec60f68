// A mail interface library for the tests: every entry point does what the
// test scripted in FixtureControl and records its call. Variants built with
// FIXTURE_WITHOUT_SEND lack PosliStavovouZpravu, with FIXTURE_WITHOUT_HEALTH
// the optional health call. A program started as a process (the service's
// tests) loads it beside itself as libagentkv.so.

#define AGENTKV_DECLARE_ENTRY_POINTS
#include "FixtureControl.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include <unistd.h>

#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

FixtureControl control;

// A call that does not return, as a hung library's would: while the file
// named by FIXTURE_AGENTKV_HANG_FILE exists, every call waits for it to go.
// A call that hangs makes the file FIXTURE_AGENTKV_HANG_FILE.held, so a test
// knows the caller is held from then on.
void hangWhileAsked()
{
    const char *file = std::getenv("FIXTURE_AGENTKV_HANG_FILE");
    if (!file || ::access(file, F_OK) != 0)
        return;
    const std::string held = std::string(file) + ".held";
    if (FILE *marker = std::fopen(held.c_str(), "w"))
        std::fclose(marker);
    while (::access(file, F_OK) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::remove(held.c_str());
}

void recordCall(std::string call)
{
    hangWhileAsked();
    control.calls.push_back(std::move(call));
    if (control.onCall)
        control.onCall(control.calls.back());
}

std::string mode(const ReadRequest *request)
{
    // Appended rather than " " + text: g++ 12 at -O3 warns falsely (-Wrestrict) on that.
    std::string text(" ");
    text += request ? std::to_string(request->mode) : std::string("-");
    return text;
}

}  // namespace

FIXTURE_EXPORT FixtureControl *fixtureControl()
{
    return &control;
}

FIXTURE_EXPORT int32_t SetDebugLevel(uint32_t level)
{
    recordCall("SetDebugLevel");
    control.debugLevel = level;
    return 0;
}

FIXTURE_EXPORT int32_t InicializaceKVKomunikace(const char *configurationPath, const char *user,
                                                const char *workingDirectory, const char *password)
{
    recordCall("InicializaceKVKomunikace");
    control.initArguments = {configurationPath, user, workingDirectory, password};
    return control.initResult;
}

FIXTURE_EXPORT int32_t RychlyTestZmenVeSchrankach(void)
{
    recordCall("RychlyTestZmenVeSchrankach");
    return control.quickTestResult;
}

FIXTURE_EXPORT int32_t NactiZmenyVeSchrankach(MailboxRecord **list, ReadRequest *request)
{
    recordCall("NactiZmenyVeSchrankach" + mode(request));
    *list = control.listResult == 0 ? control.list : nullptr;
    return control.listResult;
}

FIXTURE_EXPORT int32_t NactiZmenyVeSchrance(MailboxRecord **record, ReadRequest *request, MailboxRecord *)
{
    recordCall("NactiZmenyVeSchrance" + mode(request));
    if (control.replaceReadAgain)
        *record = control.replacement;
    return control.singleResult;
}

FIXTURE_EXPORT int32_t PotvrdPreneseniZmenVeSchrance(MailboxRecord **record)
{
    recordCall("PotvrdPreneseniZmenVeSchrance");
    control.confirmedRecords.push_back(*record);
    return 0;
}

FIXTURE_EXPORT int32_t PotvrdPreneseniZmenVeSchrankach(MailboxRecord **list)
{
    recordCall("PotvrdPreneseniZmenVeSchrankach");
    control.confirmedLists.push_back(*list);
    return 0;
}

#ifndef FIXTURE_WITHOUT_SEND
FIXTURE_EXPORT int32_t PosliStavovouZpravu(const char *recipient, uint8_t addressType, const char *subject,
                                           const char *text, uint8_t mark)
{
    recordCall("PosliStavovouZpravu");
    control.notices.push_back({recipient, addressType, subject, text, mark});
    return control.sendResult;
}
#endif

FIXTURE_EXPORT int32_t ZastavAkci(void)
{
    recordCall("ZastavAkci");
    return 0;
}

FIXTURE_EXPORT int32_t DeInicializaceKVKomunikace(void)
{
    recordCall("DeInicializaceKVKomunikace");
    return 0;
}

#ifndef FIXTURE_WITHOUT_HEALTH
FIXTURE_EXPORT int32_t StavKnihovny(AgentKvHealth *health)
{
    ++control.healthCalls;
    control.healthStructSize = health->structSize;
    if (control.healthResult != 0)
        return control.healthResult;
    // No more than the caller has room for, as an older caller may have less.
    const std::size_t size = std::min<std::size_t>(health->structSize, sizeof *health);
    const std::uint32_t structSize = health->structSize;
    std::memcpy(health, &control.health, size);
    health->structSize = structSize;
    return 0;
}
#endif
