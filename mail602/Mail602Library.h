#pragma once

#include "mail602/AgentKvAbi.h"

#include <QLibrary>
#include <QString>

// The mail system's interface library, loaded at run time, with its ten
// entry points. Loading stops at the first name the library lacks; then no
// entry point may be called. The health call is looked up after the ten and
// may be missing.
class Mail602Library {
public:
    // The library by its bare name beside the executable first, then where
    // the system looks (LD_LIBRARY_PATH among it). `fileName` overrides both.
    explicit Mail602Library(const QString &fileName = {});
    ~Mail602Library();
    Mail602Library(const Mail602Library &) = delete;
    Mail602Library &operator=(const Mail602Library &) = delete;

    static const QString BareName;

    // All ten entry points were found.
    bool complete() const { return m_complete; }
    bool loaded() const { return m_library.isLoaded(); }
    // Why it is not complete: the system's reason the library did not load,
    // or the first entry point it lacks.
    const QString &loadError() const { return m_loadError; }
    const QString &missingEntryPoint() const { return m_missingEntryPoint; }

    SetDebugLevelFn SetDebugLevel = nullptr;
    InicializaceKVKomunikaceFn InicializaceKVKomunikace = nullptr;
    RychlyTestZmenVeSchrankachFn RychlyTestZmenVeSchrankach = nullptr;
    NactiZmenyVeSchrankachFn NactiZmenyVeSchrankach = nullptr;
    NactiZmenyVeSchranceFn NactiZmenyVeSchrance = nullptr;
    PotvrdPreneseniZmenVeSchranceFn PotvrdPreneseniZmenVeSchrance = nullptr;
    PotvrdPreneseniZmenVeSchrankachFn PotvrdPreneseniZmenVeSchrankach = nullptr;
    PosliStavovouZpravuFn PosliStavovouZpravu = nullptr;
    ZastavAkciFn ZastavAkci = nullptr;
    DeInicializaceKVKomunikaceFn DeInicializaceKVKomunikace = nullptr;
    StavKnihovnyFn StavKnihovny = nullptr;  // optional

private:
    bool load(const QString &fileName);
    bool resolveAll();

    QLibrary m_library;
    bool m_complete = false;
    QString m_loadError;
    QString m_missingEntryPoint;
};
