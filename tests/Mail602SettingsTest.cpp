/*
 * Tests the settings of the mail bridge: the password scrambler with its two alphabets, hex
 * parsing of the debug level, and reading of the [M602] and [Trapy] sections of Agent.ini with
 * their defaults, length limits and saving. Files go through ProfileFile over a temporary folder.
 * The scrambler is checked alone and as the step between the stored and the plain password.
 */
#include "common/Cp1250.h"
#include "common/ProfileFile.h"
#include "mail602/Mail602Settings.h"
#include "mail602/ScramblePassword.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

// Both tables hold the same 118 distinct bytes, so scrambling is a permutation that reading can
// undo. Space is not in them, so it passes through unchanged.
TEST(ScramblePasswordTest, KeyIsAPermutationOfTheAlphabet)
{
    const std::set<char> plain(PasswordAlphabet::Plain, PasswordAlphabet::Plain + PasswordAlphabet::Size);
    const std::set<char> key(PasswordAlphabet::Key, PasswordAlphabet::Key + PasswordAlphabet::Size);
    EXPECT_EQ(plain.size(), 118u) << "118 distinct symbols";
    EXPECT_EQ(plain, key);
    EXPECT_EQ(std::strlen(PasswordAlphabet::Plain), 118u);
    EXPECT_EQ(std::strlen(PasswordAlphabet::Key), 118u);
    EXPECT_FALSE(plain.count(' '));
    EXPECT_TRUE(plain.count(toCp1250(QStringLiteral("ž"))[0])) << "Czech letters are scrambled too";
}

TEST(ScramblePasswordTest, DirectionsUndoEachOtherAndLeaveOtherBytes)
{
    // The cases include quote and backslash characters and the empty password.
    for (const QString &password : {QStringLiteral("Heslo 1"), QStringLiteral("žluťoučký kůň"), QStringLiteral("a\"b\\c"),
                                    QString()}) {
        SCOPED_TRACE(password.toStdString());
        const QByteArray plain = toCp1250(password);
        QByteArray text = plain;
        ScramblePassword(text, ScrambleDirection::Storing);
        // Only a non-empty password must change; the empty one stays empty.
        if (!plain.isEmpty()) {
            EXPECT_NE(text, plain);
        }
        for (qsizetype k = 0; k < plain.size(); ++k) {
            // The search is bounded by Size, so the terminating zero of the table is not treated
            // as part of the alphabet.
            const bool inAlphabet = std::memchr(PasswordAlphabet::Plain, plain[k], PasswordAlphabet::Size) != nullptr;
            if (!inAlphabet) {
                EXPECT_EQ(text[k], plain[k]) << "a byte outside the alphabet stays";
            }
        }
        // The call both changes its argument in place and returns the result, which is why the
        // call above can ignore its return value.
        EXPECT_EQ(ScramblePassword(text, ScrambleDirection::Reading), plain);
    }
    // Storing maps the key's i-th symbol to the alphabet's i-th; reading back.
    QByteArray first(1, PasswordAlphabet::Key[0]);
    EXPECT_EQ(ScramblePassword(first, ScrambleDirection::Storing), QByteArray(1, PasswordAlphabet::Plain[0]));
    // `first` was changed in place by the call above, so reading starts from Plain[0] and leads
    // back to Key[0].
    EXPECT_EQ(ScramblePassword(first, ScrambleDirection::Reading), QByteArray(1, PasswordAlphabet::Key[0]));
}

// Leading spaces and a 0x prefix are accepted, and parsing stops at the first bad character:
// "12g4" gives 0x12. Text with no digits gives 0, while both overflow and "-1" give 0xFFFFFFFF.
TEST(Mail602SettingsTest, DebugLevelReadsAsHexadecimal)
{
    const struct {
        const char *text;
        std::uint32_t level;
    } cases[] = {
        {"1F", 31}, {"0", 0}, {"", 0}, {"zz", 0}, {"0x10", 16}, {"  a", 10}, {"12g4", 0x12}, {"FFFFFFFFF", 0xFFFFFFFF},
        {"-1", 0xFFFFFFFF},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseHexLevel(QString::fromLatin1(c.text)), c.level) << c.text;
}

// With no file at all, every key takes its default. The working directory defaults to the system
// temporary folder with native separators, in Cp1250.
TEST(Mail602SettingsTest, DefaultsWithoutTheKeys)
{
    TempDir dir;
    const Mail602Settings s = readMail602Settings(ProfileFile(dir.path("Agent.ini")));
    EXPECT_EQ(s.configurationPath, "");
    EXPECT_EQ(s.user, "");
    EXPECT_EQ(s.password, "");
    EXPECT_EQ(s.workingDirectory, toCp1250(QDir::toNativeSeparators(QDir::tempPath())));
    EXPECT_FALSE(s.workingDirectory.endsWith('/')) << "no trailing separator";
    EXPECT_EQ(s.recipient, "");
    EXPECT_EQ(s.addressType, 0);
    EXPECT_EQ(s.subject, "");
    EXPECT_EQ(fromCp1250(s.linkRestoredText), "Obnovena komunikace s ústřednou");
    EXPECT_EQ(fromCp1250(s.linkLostText), "Chyba komunikace s ústřednou");
    EXPECT_EQ(s.debugLevel, 0u);
}

// The temporary folder is the default working directory only while it is at most 100 characters
// long; longer folders give an empty default.
TEST(Mail602SettingsTest, TemporaryFolderTooLongForTheSettingIsNoDefault)
{
    TempDir dir;
    const QString base = dir.path("w");
    // The base must be shorter than 99 characters, so that folders of every tested length can be
    // built from it.
    ASSERT_LT(base.size(), 100);
    const QByteArray tmpdir = qgetenv("TMPDIR");
    // TMPDIR is restored, or unset if it was absent, even when an assertion ends the test early.
    const auto restore = qScopeGuard([&]() {
        if (tmpdir.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", tmpdir);
    });
    // 101 to 259 characters would reach the library cut to 100: another folder.
    for (const int length : {99, 100, 101, 259}) {
        // Pads the base with 'w' to exactly `length` characters.
        const QString folder = base + QString(length - base.size(), u'w');
        ASSERT_TRUE(QDir().mkpath(folder));
        qputenv("TMPDIR", QFile::encodeName(folder));
        const QByteArray expected = length <= 100 ? toCp1250(folder) : QByteArray();
        EXPECT_EQ(Mail602Settings::defaultWorkingDirectory(), expected) << length;
        EXPECT_EQ(readMail602Settings(ProfileFile(dir.path("Agent.ini"))).workingDirectory, expected) << length;
    }
}

TEST(Mail602SettingsTest, ReadsTheKeysWithTheirLimits)
{
    TempDir dir;
    // The é is stored as a single Cp1250 byte.
    QByteArray stored = "tajn\xE9 heslo";
    ScramblePassword(stored, ScrambleDirection::Storing);
    // The 150-character configuration path, the two-character address type and the empty
    // ZpravaComOn test one limit each.
    dir.write("Agent.ini", "[M602]\r\nCestaKeKonfiguraciMail602=" + QByteArray(150, 'c') + "\r\nUzivatel=Spr\xE1vce\r\n"
                           "Heslo=" + stored + "\r\nCestaKPracovnimuAdresari=/var/spool\r\nDebug=1F\r\n"
                           "[Trapy]\r\nAdresaPrijemce=dispecink@example.org\r\nTypAdresyPrijemce=IQ\r\n"
                           "Subject=Ústředna\r\nZpravaComOn=\r\nZpravaComOff=V\xFDpadek\r\n");
    const Mail602Settings s = readMail602Settings(ProfileFile(dir.path("Agent.ini")));
    EXPECT_EQ(s.configurationPath, QByteArray(100, 'c')) << "cut to 100 characters";
    EXPECT_EQ(s.user, "Spr\xE1vce");
    EXPECT_EQ(s.password, "tajn\xE9 heslo");
    EXPECT_EQ(s.workingDirectory, "/var/spool");
    EXPECT_EQ(s.recipient, "dispecink@example.org");
    EXPECT_EQ(s.addressType, 'I') << "the first character counts";
    EXPECT_EQ(s.linkRestoredText, "") << "an empty value switches the notice off";
    EXPECT_EQ(s.linkLostText, "V\xFDpadek");
    EXPECT_EQ(s.debugLevel, 31u);
}

// Each section is written in its fixed key order, with the password scrambled. The debug level is
// not written, and an address type of 0 is written as an empty value.
TEST(Mail602SettingsTest, SavesEachSectionInItsOrderWithThePasswordScrambled)
{
    TempDir dir;
    ProfileFile profile(dir.path("Agent.ini"));
    Mail602Settings s;
    s.configurationPath = "/etc/mail.conf";
    s.workingDirectory = "/tmp";
    s.user = "agent";
    s.password = "Heslo 1";
    s.recipient = "a@b";
    s.addressType = 0;
    s.subject = QByteArray(30, 's');
    s.linkRestoredText = "on";
    s.linkLostText = "off";
    s.debugLevel = 5;
    SaveMail602Settings(s, profile);
    SaveTrapSettings(s, profile);
    const QByteArray first = dir.read("Agent.ini");
    QByteArray scrambled = "Heslo 1";
    ScramblePassword(scrambled, ScrambleDirection::Storing);
    EXPECT_EQ(first, "[M602]\r\nCestaKeKonfiguraciMail602=/etc/mail.conf\r\nCestaKPracovnimuAdresari=/tmp\r\n"
                     "Uzivatel=agent\r\nHeslo=" + scrambled + "\r\n\r\n"
                     "[Trapy]\r\nAdresaPrijemce=a@b\r\nTypAdresyPrijemce=\r\nSubject=" + QByteArray(30, 's') + "\r\n"
                     "ZpravaComOn=on\r\nZpravaComOff=off\r\n");
    // Saving scrambles a copy, never the settings themselves.
    EXPECT_EQ(s.password, "Heslo 1") << "the bridge keeps the plain password";

    // Because the plain password is left unchanged, a second save writes the same scrambled value.
    SaveMail602Settings(s, profile);
    EXPECT_EQ(dir.read("Agent.ini"), first) << "saving twice stores the same value";
    EXPECT_EQ(readMail602Settings(ProfileFile(dir.path("Agent.ini"))).password, "Heslo 1");
}

}  // namespace
