// Reads any Agent.ini: every setting of the agent, then a probe section
// appended after the fuzzed text, which must read back as written whatever
// came before it.

#include "FuzzCheck.h"

#include "common/ProfileFile.h"
#include "core/AgentSettings.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

namespace {

const QString &scratchPath()
{
    static const QString path =
        QDir::tempPath() + QStringLiteral("/profile_fuzz_%1.ini").arg(QCoreApplication::applicationPid());
    return path;
}

bool writeScratch(const QByteArray &content)
{
    QFile file(scratchPath());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    if (!writeScratch(input + "\n[FuzzProbe]\nProbe = \"a=b\"\n"))
        return 0;
    const ProfileFile profile(scratchPath());
    readAgentSettings(profile);

    const QString missing = QStringLiteral("\x01missing");
    require(profile.readString(QStringLiteral("Set"), QStringLiteral("NoSuchKey"), missing) == missing);
    require(profile.readString(QStringLiteral("Set"), QStringLiteral("Port"), QString()).size() <=
            ProfileFile::MaxTextLength);
    // The fuzzed text may hold a probe section of its own, which then counts first.
    if (!input.toLower().contains("probe"))
        require(profile.readString(QStringLiteral("fuzzprobe"), QStringLiteral("PROBE"), QString()) ==
                QStringLiteral("a=b"));
    return 0;
}
