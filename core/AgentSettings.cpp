#include "core/AgentSettings.h"

#include "common/ProfileFile.h"

AgentSettings readAgentSettings(const ProfileFile &profile)
{
    using namespace IniKey;
    AgentSettings s;
    const auto text = [&](const QString &section, const QString &key, QString &value) {
        value = profile.readString(section, key, value);
    };
    const auto integer = [&](const QString &section, const QString &key, int &value) {
        value = profile.readInteger(section, key, value);
    };
    const auto boolean = [&](const QString &section, const QString &key, bool &value) {
        value = profile.readBool(section, key, value);
    };

    text(SectionSet, Port, s.Port);
    boolean(SectionLog, Com_In, s.logFlags.Com_In);
    boolean(SectionLog, Com_PureIn, s.logFlags.Com_PureIn);
    boolean(SectionLog, Com_Out, s.logFlags.Com_Out);
    boolean(SectionLog, Com_LocOut, s.logFlags.Com_LocOut);
    boolean(SectionLog, TCP_IP_In, s.logFlags.TCP_IP_In);
    boolean(SectionLog, TCP_IP_Out, s.logFlags.TCP_IP_Out);
    boolean(SectionLog, Extent, s.logFlags.Extent);
    integer(SectionTimer, Interval, s.Interval);
    integer(SectionTimer, ANInterval, s.ANInterval);
    integer(SectionTimer, ANTimeOut, s.ANTimeOut);
    integer(SectionTimer, TrapInterval, s.TrapInterval);
    integer(SectionTimer, MSGInterval, s.MSGInterval);
    integer(SectionTimer, URInterval, s.URInterval);
    integer(SectionTimer, MaxTick, s.MaxTick);
    integer(SectionTimer, MaxError, s.MaxError);
    integer(SectionTimer, MaxErrorTick, s.MaxErrorTick);
    integer(SectionSet, MaxCache, s.MaxCache);
    boolean(SectionSet, ReadUct, s.ReadUct);
    boolean(SectionSet, SendUct, s.SendUct);
    text(SectionSet, UctFile, s.UctFile);
    text(SectionSet, ListenAddress, s.ListenAddress);
    text(SectionSet, ListenPort, s.ListenPort);
    text(SectionSet, AllowedClients, s.AllowedClients);
    text(SectionSet, MaxClients, s.MaxClients);
    text(SectionSet, ClientCommands, s.ClientCommands);
    integer(SectionSet, StatusPort, s.StatusPort);
    text(SectionSet, StatusAddress, s.StatusAddress);
    text(SectionSet, StatusClients, s.StatusClients);
    return s;
}

QStringList checkAgentSettings(AgentSettings &settings)
{
    QStringList problems;
    // A period of 0 or less never fires: what the timer drives stops silently.
    const struct {
        const QString &key;
        int period;
        const char *consequence;  // UTF-8
    } periods[] = {
        {IniKey::Interval, settings.Interval, "ústředna se nebude dotazovat"},
        {IniKey::TrapInterval, settings.TrapInterval, "TRAPy se nebudou přeposílat"},
        {IniKey::MSGInterval, settings.MSGInterval, "počty zpráv ve schránkách se nebudou zapisovat"},
    };
    for (const auto &timer : periods)
        if (timer.period <= 0)
            problems << QStringLiteral("Agent.ini: %1=%2, %3")
                            .arg(timer.key, QString::number(timer.period), QString::fromUtf8(timer.consequence));
    if (settings.MaxCache > MaxCacheLimit) {
        problems << QStringLiteral("Agent.ini: %1=%2 je příliš mnoho, použito %3")
                        .arg(IniKey::MaxCache)
                        .arg(settings.MaxCache)
                        .arg(MaxCacheLimit);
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
