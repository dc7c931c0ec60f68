/*
 * Lists the Agent.ini sections the agent reads and checks a loaded profile in order: a missing
 * file first, then a read error, then whether any known section is present.
 */
#include "engine/SettingsFile.h"

#include "common/ProfileFile.h"
#include "core/AgentSettings.h"
#include "mail602/Mail602Settings.h"

QList<KnownSection> knownSections()
{
    return {
        {IniKey::SectionSet, IniKey::SetKeys},
        {IniKey::SectionLog, IniKey::LogKeys},
        {IniKey::SectionTimer, IniKey::TimerKeys},
        {Mail602Key::SectionM602, Mail602Key::M602Keys},
        {Mail602Key::SectionTrapy, Mail602Key::TrapyKeys},
    };
}

QString unusableSettingsReason(const ProfileFile &profile)
{
    if (!profile.exists())
        return QStringLiteral("soubor neexistuje");
    if (!profile.readError().isEmpty())
        return profile.readError();
    if (holdsKnownSection(profile, knownSections()))
        return {};
    QString reason = QStringLiteral("neobsahuje žádnou ze sekcí [Set], [Log], [Timer], [M602], [Trapy]");
    // This is reached only when no known section was found; a UTF-16 file also gets the advice to
    // save it as Windows-1250 text.
    if (profile.looksLikeUtf16())
        reason += QStringLiteral(" (je v kódování UTF-16; uložte ho jako text ve Windows-1250)");
    return reason;
}
