#include "core/AgentSettings.h"

#include "common/ProfileFile.h"

#include <limits>
#include <optional>

namespace {

constexpr int Day = 24 * 60 * 60 * 1000;

// An integer key and the values that mean what it says. A period of 0 or
// less is a way to switch its timer off (checkAgentSettings names it); a
// larger value than any of these has no use and stalls what it drives.
struct IntegerKey {
    const QString &section;
    const QString &key;
    int AgentSettings::*field;
    qint64 least;
    qint64 most;
};

// The settings file's name, the first parameter of every event about a
// key, is put in by who reports it.
LogEvent outOfRange(const IntegerKey &key, const QString &text, int defaultValue)
{
    if (&key.key == &IniKey::StatusPort)
        return LogEvent(Event::StatusPortOutOfRange, {text});
    if (key.least <= std::numeric_limits<int>::min())
        return LogEvent(Event::SettingAboveMost, {key.key, text, key.most, qint64(defaultValue)});
    return LogEvent(Event::SettingOutOfRange, {key.key, text, key.least, key.most, qint64(defaultValue)});
}

}  // namespace

AgentSettings readAgentSettings(const ProfileFile &profile, QList<LogEvent> *problems)
{
    using namespace IniKey;
    AgentSettings s;
    const auto text = [&](const QString &section, const QString &key, QString &value) {
        value = profile.readString(section, key, value);
    };
    const auto boolean = [&](const QString &section, const QString &key, bool &value) {
        value = profile.readBool(section, key, value);
    };
    // A value that is no number takes the default silently, as it always
    // did; a number the key cannot mean is named.
    const auto integer = [&](const IntegerKey &key) {
        const std::optional<QString> stored = profile.readValue(key.section, key.key);
        const std::optional<qint64> number = stored ? parseProfileNumber(*stored) : std::nullopt;
        if (!number)
            return;
        if (*number >= key.least && *number <= key.most)
            s.*key.field = int(*number);
        else if (problems)
            *problems << outOfRange(key, *stored, s.*key.field);
    };
    const qint64 intLeast = std::numeric_limits<int>::min();

    text(SectionSet, Port, s.Port);
    boolean(SectionLog, Com_In, s.logFlags.Com_In);
    boolean(SectionLog, Com_PureIn, s.logFlags.Com_PureIn);
    boolean(SectionLog, Com_Out, s.logFlags.Com_Out);
    boolean(SectionLog, Com_LocOut, s.logFlags.Com_LocOut);
    boolean(SectionLog, TCP_IP_In, s.logFlags.TCP_IP_In);
    boolean(SectionLog, TCP_IP_Out, s.logFlags.TCP_IP_Out);
    boolean(SectionLog, Extent, s.logFlags.Extent);
    integer({SectionTimer, Interval, &AgentSettings::Interval, intLeast, 60000});
    integer({SectionTimer, ANInterval, &AgentSettings::ANInterval, intLeast, Day});
    integer({SectionTimer, ANTimeOut, &AgentSettings::ANTimeOut, 0, 24 * 60 * 60});
    integer({SectionTimer, TrapInterval, &AgentSettings::TrapInterval, intLeast, Day});
    integer({SectionTimer, MSGInterval, &AgentSettings::MSGInterval, intLeast, Day});
    integer({SectionTimer, URInterval, &AgentSettings::URInterval, intLeast, Day});
    integer({SectionTimer, MaxTick, &AgentSettings::MaxTick, 1, 100000});
    integer({SectionTimer, MaxError, &AgentSettings::MaxError, 1, 100000});
    integer({SectionTimer, MaxErrorTick, &AgentSettings::MaxErrorTick, 1, 1000000});
    // Above the limit it is cut to the limit (checkAgentSettings).
    integer({SectionSet, MaxCache, &AgentSettings::MaxCache, 0, std::numeric_limits<int>::max()});
    boolean(SectionSet, ReadUct, s.ReadUct);
    boolean(SectionSet, SendUct, s.SendUct);
    text(SectionSet, UctFile, s.UctFile);
    text(SectionSet, ListenAddress, s.ListenAddress);
    text(SectionSet, ListenPort, s.ListenPort);
    text(SectionSet, AllowedClients, s.AllowedClients);
    text(SectionSet, MaxClients, s.MaxClients);
    text(SectionSet, ClientCommands, s.ClientCommands);
    integer({SectionSet, StatusPort, &AgentSettings::StatusPort, 0, 65535});
    text(SectionSet, StatusAddress, s.StatusAddress);
    text(SectionSet, StatusClients, s.StatusClients);
    return s;
}

QList<LogEvent> checkAgentSettings(AgentSettings &settings)
{
    QList<LogEvent> problems;
    // A period of 0 or less never fires: what the timer drives stops silently.
    const struct {
        int period;
        Event off;
    } periods[] = {
        {settings.Interval, Event::IntervalOff},
        {settings.TrapInterval, Event::TrapIntervalOff},
        {settings.MSGInterval, Event::MSGIntervalOff},
        {settings.URInterval, Event::URIntervalOff},
        {settings.ANInterval, Event::ANIntervalOff},
    };
    for (const auto &timer : periods)
        if (timer.period <= 0)
            problems << LogEvent(timer.off, {qint64(timer.period)});
    if (settings.MaxCache > MaxCacheLimit) {
        problems << LogEvent(Event::MaxCacheTooMany, {qint64(settings.MaxCache), qint64(MaxCacheLimit)});
        settings.MaxCache = MaxCacheLimit;
    }
    return problems;
}

void writeLogFlags(ProfileFile &profile, const LogFlags &flags)
{
    using namespace IniKey;
    profile.writeBool(SectionLog, Com_In, flags.Com_In);
    profile.writeBool(SectionLog, Com_PureIn, flags.Com_PureIn);
    profile.writeBool(SectionLog, Com_Out, flags.Com_Out);
    profile.writeBool(SectionLog, Com_LocOut, flags.Com_LocOut);
    profile.writeBool(SectionLog, TCP_IP_In, flags.TCP_IP_In);
    profile.writeBool(SectionLog, TCP_IP_Out, flags.TCP_IP_Out);
}

void writeAccountingSettings(ProfileFile &profile, const AgentSettings &settings)
{
    using namespace IniKey;
    profile.writeBool(SectionSet, ReadUct, settings.ReadUct);
    profile.writeBool(SectionSet, SendUct, settings.SendUct);
    profile.writeString(SectionSet, UctFile, settings.UctFile);
}

void writePort(ProfileFile &profile, const QString &port)
{
    profile.writeString(IniKey::SectionSet, IniKey::Port, port);
}

LogEvent inSettingsFile(const QString &fileName, LogEvent problem)
{
    problem.args.insert(problem.args.begin(), fileName);
    return problem;
}
