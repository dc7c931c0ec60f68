// A mail interface library for the tests: every entry point does what the
// test scripted in FixtureControl and records its call. Variants built with
// FIXTURE_WITHOUT_SEND lack PosliStavovouZpravu.

#define AGENTKV_DECLARE_ENTRY_POINTS
#include "FixtureControl.h"

#include <string>
#include <utility>

#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

FixtureControl control;

void recordCall(std::string call)
{
    control.calls.push_back(std::move(call));
    if (control.onCall)
        control.onCall(control.calls.back());
}

std::string mode(const ReadRequest *request)
{
    // Appended, not "literal" + string: GCC 12 at -O3 warns falsely (-Wrestrict) on that.
    return request ? std::string(" ").append(std::to_string(request->mode)) : std::string(" -");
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
