#pragma once

#include "mailfixture/FixtureControl.h"

#include <QString>

#include <dlfcn.h>

#include <stdexcept>
#include <string>

// A test's handle on a fixture mail library: the path the agent is to load
// and the script, reset for the test. The handle holds a load of its own, so
// the script outlives the agent's load and unload.
class FixtureMail {
public:
    static QString pathOf(const char *name)
    {
        return QStringLiteral(FIXTURE_MAIL_DIR "/lib%1.so").arg(QLatin1String(name));
    }

    explicit FixtureMail(const char *name = "fixture_agentkv")
        : path(pathOf(name))
        , m_handle(::dlopen(path.toLocal8Bit().constData(), RTLD_NOW))
    {
        const auto control =
            m_handle ? reinterpret_cast<FixtureControlFn>(::dlsym(m_handle, "fixtureControl")) : nullptr;
        if (!control)
            throw std::runtime_error("fixture mail library not usable: " + path.toStdString());
        script = control();
        script->reset();
    }
    ~FixtureMail() { ::dlclose(m_handle); }
    FixtureMail(const FixtureMail &) = delete;
    FixtureMail &operator=(const FixtureMail &) = delete;

    const QString path;

private:
    void *m_handle;

public:
    FixtureControl *script = nullptr;
};
