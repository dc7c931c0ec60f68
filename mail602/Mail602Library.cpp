/*
 * Loads the mail library with QLibrary and binds its entry points to the public function pointers.
 * The pointers are only looked up once a load succeeded, and the optional health call only once
 * all ten others were found. The library is unloaded when the object goes, which leaves every
 * pointer dangling.
 */
#include "mail602/Mail602Library.h"

#include <QCoreApplication>
#include <QDir>

#include <type_traits>

const QString Mail602Library::BareName = QStringLiteral("agentkv");

Mail602Library::Mail602Library(const QString &fileName)
{
    bool found = false;
    if (!fileName.isEmpty()) {
        found = load(fileName);
    } else {
        const QString besideExecutable = QCoreApplication::applicationDirPath();
        // Tried in order, and the second try only runs when the first fails; an empty application
        // directory skips the first.
        found = (!besideExecutable.isEmpty() && load(QDir(besideExecutable).filePath(BareName))) || load(BareName);
    }
    if (found)
        m_complete = resolveAll();
    // An incomplete library therefore never exposes a health call.
    if (m_complete)
        StavKnihovny = reinterpret_cast<StavKnihovnyFn>(m_library.resolve("StavKnihovny"));
}

Mail602Library::~Mail602Library()
{
    if (m_library.isLoaded())
        m_library.unload();
}

bool Mail602Library::load(const QString &fileName)
{
    m_library.setFileName(fileName);
    if (m_library.load())
        return true;
    // Overwritten on each failed try, so after both fail it holds the bare name's error.
    m_loadError = m_library.errorString();
    return false;
}

bool Mail602Library::resolveAll()
{
    // The order in which the names are looked up; the first missing one ends it.
    const auto look = [this](const char *name, auto &entry) {
        // decltype(entry) is a reference to a pointer, so the reference is removed to get the
        // function-pointer type for the cast.
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(m_library.resolve(name));
        if (entry)
            return true;
        m_missingEntryPoint = QString::fromLatin1(name);
        return false;
    };
    return look("NactiZmenyVeSchrance", NactiZmenyVeSchrance)
           && look("PotvrdPreneseniZmenVeSchrance", PotvrdPreneseniZmenVeSchrance)
           && look("RychlyTestZmenVeSchrankach", RychlyTestZmenVeSchrankach)
           && look("NactiZmenyVeSchrankach", NactiZmenyVeSchrankach)
           && look("PotvrdPreneseniZmenVeSchrankach", PotvrdPreneseniZmenVeSchrankach)
           && look("PosliStavovouZpravu", PosliStavovouZpravu)
           && look("InicializaceKVKomunikace", InicializaceKVKomunikace)
           && look("DeInicializaceKVKomunikace", DeInicializaceKVKomunikace)
           && look("SetDebugLevel", SetDebugLevel)
           && look("ZastavAkci", ZastavAkci);
}
