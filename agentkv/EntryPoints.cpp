// The ten entry points the agent loads by name, and the optional health
// call. They hold the one running Service; a mutex keeps calls from other
// threads one at a time, and no call waits for anything but that mutex. The
// health call does not take it: it answers even while a start or a stop runs.
#define AGENTKV_DECLARE_ENTRY_POINTS
#include "mail602/AgentKvAbi.h"

#include "agentkv/EntryPoints.h"
#include "agentkv/Health.h"
#include "agentkv/LibraryLog.h"
#include "agentkv/Service.h"

#include <curl/curl.h>
#include <gmime/gmime.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <type_traits>

#define AGENTKV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Library {
    std::mutex mutex;
    agentkv::LibraryLog log;
    agentkv::Health health;  // outlives every service, for before and after them
    std::unique_ptr<agentkv::Service> service;
};

Library &library()
{
    static Library instance;
    return instance;
}

// Runs the call on the running service, one call at a time; without one,
// answers what is given.
template <typename Call>
std::int32_t withService(std::int32_t whenStopped, Call &&call)
{
    Library &lib = library();
    std::lock_guard lock(lib.mutex);
    if (!lib.service)
        return whenStopped;
    if constexpr (std::is_void_v<decltype(call(*lib.service))>) {
        call(*lib.service);
        return 0;
    } else {
        return call(*lib.service);
    }
}

// GMime and libcurl keep process-wide tables that GMime cannot set up again
// once torn down, so both are set up once and left for the process's end.
void setUpMailLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] {
        g_mime_init();
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

}  // namespace

std::uint64_t agentkv::scanPasses()
{
    Library &lib = library();
    std::lock_guard lock(lib.mutex);
    return lib.service ? lib.service->scanPasses() : 0;
}

AGENTKV_EXPORT int32_t SetDebugLevel(uint32_t level)
{
    library().log.setLevel(level);
    return 0;
}

AGENTKV_EXPORT int32_t InicializaceKVKomunikace(
    const char *configurationPath, const char *user, const char *workingDirectory, const char *password)
{
    Library &lib = library();
    std::lock_guard lock(lib.mutex);
    lib.service.reset();  // a second start begins afresh
    lib.health.starting();
    setUpMailLibraries();
    std::int32_t result = 0;
    lib.service =
        agentkv::Service::start(configurationPath, user, workingDirectory, password, lib.health, lib.log, result);
    return result;
}

AGENTKV_EXPORT int32_t RychlyTestZmenVeSchrankach(void)
{
    return withService(0, [](agentkv::Service &service) { return service.changesWaiting() ? 1 : 0; });
}

AGENTKV_EXPORT int32_t NactiZmenyVeSchrankach(MailboxRecord **list, ReadRequest *request)
{
    if (!list || !request)
        return agentkv::BadArgument;
    *list = nullptr;
    return withService(agentkv::NotStarted, [&](agentkv::Service &service) { return service.read(list, *request); });
}

AGENTKV_EXPORT int32_t NactiZmenyVeSchrance(MailboxRecord **record, ReadRequest *, MailboxRecord *recordToRead)
{
    if (!record)
        return agentkv::BadArgument;
    return withService(
        agentkv::NotStarted, [&](agentkv::Service &service) { return service.readAgain(record, recordToRead); });
}

AGENTKV_EXPORT int32_t PotvrdPreneseniZmenVeSchrance(MailboxRecord **record)
{
    if (record)
        withService(0, [&](agentkv::Service &service) { service.confirmRecord(record); });
    return 0;
}

AGENTKV_EXPORT int32_t PotvrdPreneseniZmenVeSchrankach(MailboxRecord **list)
{
    if (list)
        withService(0, [&](agentkv::Service &service) { service.confirmList(list); });
    return 0;
}

AGENTKV_EXPORT int32_t PosliStavovouZpravu(
    const char *recipient, uint8_t addressType, const char *subject, const char *text, uint8_t mark)
{
    return withService(agentkv::NotStarted,
        [&](agentkv::Service &service) { return service.send(recipient, addressType, subject, text, mark); });
}

AGENTKV_EXPORT int32_t ZastavAkci(void)
{
    return withService(0, [](agentkv::Service &service) { service.stopAction(); });
}

AGENTKV_EXPORT int32_t DeInicializaceKVKomunikace(void)
{
    Library &lib = library();
    std::lock_guard lock(lib.mutex);
    lib.service.reset();
    return 0;
}

AGENTKV_EXPORT int32_t StavKnihovny(AgentKvHealth *health)
{
    if (!health || health->structSize < sizeof health->structSize)
        return agentkv::BadArgument;
    AgentKvHealth whole{};
    library().health.fill(whole);
    // No more than the caller's record holds: an older caller's is shorter.
    const std::size_t size = std::min<std::size_t>(health->structSize, sizeof whole);
    std::memcpy(reinterpret_cast<char *>(health) + sizeof whole.structSize,
        reinterpret_cast<const char *>(&whole) + sizeof whole.structSize, size - sizeof whole.structSize);
    return 0;
}
