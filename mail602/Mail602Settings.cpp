/*
 * Reads and writes the bridge's part of the profile. Each text is read as a string, converted to
 * code page 1250 and cut to its byte limit. The password is unscrambled after reading and
 * scrambled into a copy before writing. The debug level is read as hexadecimal and is not written
 * back.
 */
#include "mail602/Mail602Settings.h"

#include "common/Cp1250.h"
#include "common/ProfileFile.h"
#include "mail602/ScramblePassword.h"

#include <QDir>

#include <algorithm>

using namespace Mail602Key;

namespace {

QByteArray readText(const ProfileFile &profile, const QString &section, const QString &key,
                    const QByteArray &defaultValue, int limit)
{
    // The default goes through fromCp1250 because the profile deals in strings. The cut counts
    // bytes of the single-byte code page, so a 150-character value keeps its first 100.
    return toCp1250(profile.readString(section, key, fromCp1250(defaultValue))).left(limit);
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

}  // namespace

QByteArray Mail602Settings::defaultWorkingDirectory()
{
    QByteArray path = toCp1250(QDir::toNativeSeparators(QDir::tempPath()));
    const QByteArray separator = toCp1250(QString(QDir::separator()));
    // A lone separator such as "/" is kept, and "C:\Temp\" becomes "C:\Temp".
    if (path.size() > 1 && path.endsWith(separator))
        path.chop(1);
    // Cut to fit, it would name another folder: rather none.
    if (path.size() > TextLimit)
        return {};
    return path;
}

QByteArray Mail602Settings::defaultLinkRestoredText()
{
    return toCp1250(QStringLiteral("Obnovena komunikace s ústřednou"));
}

QByteArray Mail602Settings::defaultLinkLostText()
{
    return toCp1250(QStringLiteral("Chyba komunikace s ústřednou"));
}

// Examples: " 0x1F" gives 31, "-1" gives 0xFFFFFFFF through unsigned wrap-around, "zz" and a bare
// "0x" give 0, and "123456789" stops at 0xFFFFFFFF.
std::uint32_t parseHexLevel(QStringView text)
{
    qsizetype at = 0;
    while (at < text.size() && text[at].isSpace())
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-'))
        negative = text[at++] == u'-';
    if (at + 1 < text.size() && text[at] == u'0' && (text[at + 1] == u'x' || text[at + 1] == u'X'))
        at += 2;
    std::uint64_t value = 0;
    for (int digit; at < text.size() && (digit = hexDigit(text[at])) >= 0; ++at)
        value = std::min<std::uint64_t>(value * 16 + std::uint64_t(digit), 0xFFFFFFFFull);
    const auto level = static_cast<std::uint32_t>(value);
    return negative ? 0u - level : level;
}

Mail602Settings readMail602Settings(const ProfileFile &profile)
{
    const Mail602Settings defaults;
    Mail602Settings s;
    const int limit = Mail602Settings::TextLimit;
    s.configurationPath = readText(profile, SectionM602, CestaKeKonfiguraciMail602, {}, limit);
    s.user = readText(profile, SectionM602, Uzivatel, {}, limit);
    // Unscrambled before it is cut: the stored form is as long as the plain one.
    s.password = readText(profile, SectionM602, Heslo, {}, Mail602Settings::PasswordLimit);
    // The substitution is byte for byte, so the length is unchanged.
    ScramblePassword(s.password, ScrambleDirection::Reading);
    s.workingDirectory = readText(profile, SectionM602, CestaKPracovnimuAdresari, defaults.workingDirectory, limit);
    s.recipient = readText(profile, SectionTrapy, AdresaPrijemce, {}, limit);
    const QByteArray type = readText(profile, SectionTrapy, TypAdresyPrijemce, {}, 1);
    // Only the first byte of the value counts, and an empty value gives 0.
    s.addressType = type.isEmpty() ? 0 : static_cast<std::uint8_t>(type[0]);
    s.subject = readText(profile, SectionTrapy, Subject, {}, limit);
    s.linkRestoredText = readText(profile, SectionTrapy, ZpravaComOn, defaults.linkRestoredText, limit);
    s.linkLostText = readText(profile, SectionTrapy, ZpravaComOff, defaults.linkLostText, limit);
    // Parsed as hexadecimal, so a stored "10" becomes 16.
    s.debugLevel = parseHexLevel(profile.readString(SectionM602, Debug, QStringLiteral("0")));
    return s;
}

void SaveMail602Settings(const Mail602Settings &settings, ProfileFile &profile)
{
    profile.writeString(SectionM602, CestaKeKonfiguraciMail602, fromCp1250(settings.configurationPath));
    profile.writeString(SectionM602, CestaKPracovnimuAdresari, fromCp1250(settings.workingDirectory));
    profile.writeString(SectionM602, Uzivatel, fromCp1250(settings.user));
    // Scrambled from a copy: the bridge keeps the plain password.
    QByteArray stored = settings.password;
    // ScramblePassword returns its argument, so the scrambled copy is written directly.
    profile.writeString(SectionM602, Heslo, fromCp1250(ScramblePassword(stored, ScrambleDirection::Storing)));
}

void SaveTrapSettings(const Mail602Settings &settings, ProfileFile &profile)
{
    profile.writeString(SectionTrapy, AdresaPrijemce, fromCp1250(settings.recipient));
    // 0 is written as an empty value, which readMail602Settings turns back into 0.
    const QByteArray type = settings.addressType ? QByteArray(1, char(settings.addressType)) : QByteArray();
    profile.writeString(SectionTrapy, TypAdresyPrijemce, fromCp1250(type));
    profile.writeString(SectionTrapy, Subject, fromCp1250(settings.subject));
    profile.writeString(SectionTrapy, ZpravaComOn, fromCp1250(settings.linkRestoredText));
    profile.writeString(SectionTrapy, ZpravaComOff, fromCp1250(settings.linkLostText));
}
