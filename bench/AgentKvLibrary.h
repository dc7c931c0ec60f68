#pragma once

// Our mail library loaded as the agent loads it: by path, its entry points
// looked up by name. For the benchmarks of the library, which must measure
// the library as built, not its parts linked into themselves.

#include "mail602/AgentKvAbi.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace bench {

struct AgentKvLibrary {
    void *handle = nullptr;
    SetDebugLevelFn SetDebugLevel = nullptr;
    InicializaceKVKomunikaceFn InicializaceKVKomunikace = nullptr;
    RychlyTestZmenVeSchrankachFn RychlyTestZmenVeSchrankach = nullptr;
    NactiZmenyVeSchrankachFn NactiZmenyVeSchrankach = nullptr;
    PotvrdPreneseniZmenVeSchrankachFn PotvrdPreneseniZmenVeSchrankach = nullptr;
    PosliStavovouZpravuFn PosliStavovouZpravu = nullptr;
    ZastavAkciFn ZastavAkci = nullptr;
    DeInicializaceKVKomunikaceFn DeInicializaceKVKomunikace = nullptr;
};

template <typename Fn>
Fn agentKvEntry(void *handle, const char *name, const char *program)
{
    auto fn = reinterpret_cast<Fn>(dlsym(handle, name));
    if (!fn) {
        std::fprintf(stderr, "%s: %s missing\n", program, name);
        std::exit(1);
    }
    return fn;
}

// Loads the library or ends the program with the reason.
inline AgentKvLibrary loadAgentKv(const char *path, const char *program)
{
    AgentKvLibrary lib;
    lib.handle = dlopen(path, RTLD_NOW);
    if (!lib.handle) {
        std::fprintf(stderr, "%s: %s\n", program, dlerror());
        std::exit(1);
    }
    lib.SetDebugLevel = agentKvEntry<SetDebugLevelFn>(lib.handle, "SetDebugLevel", program);
    lib.InicializaceKVKomunikace =
        agentKvEntry<InicializaceKVKomunikaceFn>(lib.handle, "InicializaceKVKomunikace", program);
    lib.RychlyTestZmenVeSchrankach =
        agentKvEntry<RychlyTestZmenVeSchrankachFn>(lib.handle, "RychlyTestZmenVeSchrankach", program);
    lib.NactiZmenyVeSchrankach = agentKvEntry<NactiZmenyVeSchrankachFn>(lib.handle, "NactiZmenyVeSchrankach", program);
    lib.PotvrdPreneseniZmenVeSchrankach =
        agentKvEntry<PotvrdPreneseniZmenVeSchrankachFn>(lib.handle, "PotvrdPreneseniZmenVeSchrankach", program);
    lib.PosliStavovouZpravu = agentKvEntry<PosliStavovouZpravuFn>(lib.handle, "PosliStavovouZpravu", program);
    lib.ZastavAkci = agentKvEntry<ZastavAkciFn>(lib.handle, "ZastavAkci", program);
    lib.DeInicializaceKVKomunikace =
        agentKvEntry<DeInicializaceKVKomunikaceFn>(lib.handle, "DeInicializaceKVKomunikace", program);
    return lib;
}

}  // namespace bench
