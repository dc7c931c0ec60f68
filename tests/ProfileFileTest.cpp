/*
 * Tests ProfileFile, which reads and writes INI-style profiles, always against files in a TempDir.
 * Parameterised read cases pin down how keys are found: case folding, trimming, quote removal, the
 * first duplicate winning, the 2047-character cut, code page 1250 and byte-order marks. Write
 * cases compare the exact bytes on disk after writeString, then read the value back twice: once
 * through the same object and once through a fresh one. The failure and guard tests check that a
 * failed write leaves the old file whole, that only regular files of bounded size are read or
 * written, and that owner, inode and symlinks survive a rewrite.
 */
#include "common/ProfileFile.h"
#include "support/FileSizeLimit.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>


namespace {

// One read scenario: raw file bytes, the section and key asked for, and the text readString must
// return.
struct ReadCase {
    const char *name;
    QByteArray content;
    const char *section;
    const char *key;
    QString expected;  // the text read, with "<default>" as default
};

// The fixture has no state of its own; each case builds its own directory from GetParam().
class ProfileReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileReadTest, ReadsAsTheProfileFunctionsDo)
{
    const ReadCase &c = GetParam();
    TempDir dir;
    dir.write("Agent.ini", c.content);
    const ProfileFile profile(dir.path("Agent.ini"));
    // The default is "<default>" rather than an empty string, so that a missing key ("missing
    // key") can be told apart from a present but empty value ("empty value", which expects "").
    EXPECT_EQ(profile.readString(c.section, c.key, "<default>"), c.expected) << c.name;
}

// 3000 characters, longer than the 2047-character limit, so that the "value cut" case expects
// exactly 2047 'a's.
const QByteArray kLong = QByteArray(3000, 'a');

INSTANTIATE_TEST_SUITE_P(Cases, ProfileReadTest,
    ::testing::Values(
        ReadCase{"section and key fold case", "[SET]\r\nport=COM1:9600,N,8,1\r\n", "Set", "Port", "COM1:9600,N,8,1"},
        ReadCase{"slash in a key", "[Log]\nTCP/IP_In=0\n", "Log", "TCP/IP_In", "0"},
        ReadCase{"spaces around key and value", "[Set]\n  Port  =  COM3  \n", "Set", "Port", "COM3"},
        ReadCase{"quotes are removed", "[Set]\nUctFile=\"C:\\uct\\DATA.NEW\"\n", "Set", "UctFile", "C:\\uct\\DATA.NEW"},
        ReadCase{"missing key", "[Set]\nPort=x\n", "Set", "UctFile", "<default>"},
        ReadCase{"missing section", "[Log]\nPort=x\n", "Set", "Port", "<default>"},
        ReadCase{"key before any section", "Port=x\n[Set]\n", "Set", "Port", "<default>"},
        ReadCase{"key without equals sign", "[Set]\nPort\n", "Set", "Port", "<default>"},
        ReadCase{"commented key", "[Set]\n;Port=x\n", "Set", "Port", "<default>"},
        ReadCase{"first duplicate key counts", "[Set]\nPort=first\nPort=second\n", "Set", "Port", "first"},
        ReadCase{"first duplicate section counts", "[Set]\nA=1\n[Set]\nPort=second\n", "Set", "Port", "<default>"},
        ReadCase{"empty value", "[Set]\nPort=\n", "Set", "Port", ""},
        ReadCase{"value cut to 2047 characters", "[Set]\nPort=" + kLong + "\n", "Set", "Port", QString(2047, u'a')},
        ReadCase{"code page 1250",
            "[Trapy]\nZpravaComOn=Obnovena komunikace s \xfast\xf8"
            "ednou\n",
            "Trapy", "ZpravaComOn", QStringLiteral("Obnovena komunikace s ústřednou")},
        ReadCase{"binary bytes around",
            QByteArray("\x00\xff\x01\n", 4) + "[Set]\n" + QByteArray("\x00\x02\n\xfe=\n", 6) + "Port=ok\n", "Set",
            "Port", "ok"},
        ReadCase{"broken section header", "[Set\nPort=x\n", "Set", "Port", "<default>"},
        ReadCase{
            "a UTF-8 byte-order mark is read as nothing", "\xEF\xBB\xBF[Set]\r\nPort=COM4\r\n", "Set", "Port", "COM4"},
        ReadCase{"UTF-16 is no profile", QByteArray("\xFF\xFE[\0S\0e\0t\0]\0\r\0\n\0P\0o\0r\0t\0=\0x\0", 26), "Set",
            "Port", "<default>"}),
    [](const auto &info) {
        // Test parameter names may hold only letters, digits and underscores, so every other
        // character becomes '_', e.g. "slash in a key" becomes "slash_in_a_key". The cast to
        // unsigned char keeps isalnum defined for bytes above 0x7F.
        std::string name = info.param.name;
        for (char &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// The cases pin the accepted forms: an optional sign with decimal digits, or 0x/0X with up to
// eight hex digits read as 32 bits, so 0xFFFFFFFF gives -1. Nine hex digits, 2147483648, trailing
// text, spaces, "$", "." and the empty string all give nullopt, while -2147483648 still fits.
TEST(ProfileIntegerTest, DecimalHexadecimalOrNothing)
{
    const struct {
        const char *text;
        std::optional<int> expected;
    } cases[] = {
        {"100", 100},        {"-5", -5},          {"+7", 7},           {"0", 0},
        {"0x1F", 31},        {"0X10", 16},        {"0xFFFFFFFF", -1},  {"0x7fffffff", 2147483647},
        {"0x", std::nullopt}, {"0xZZ", std::nullopt}, {"0x-1", std::nullopt}, {"0x123456789", std::nullopt},
        {"", std::nullopt},   {"12abc", std::nullopt}, {"1 2", std::nullopt}, {"2147483648", std::nullopt},
        {"-2147483648", std::numeric_limits<int>::min()}, {"$10", std::nullopt}, {"1.5", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseProfileInteger(QString::fromLatin1(c.text)), c.expected) << c.text;
}

// Values that do not parse fall back to the caller's default. "0x0A" replaces the default 9 with
// 10, but "lots" keeps 6. For booleans, 2 reads as true and 0 as false, while "yes" returns
// whichever default is passed, as the last two checks show.
TEST(ProfileIntegerTest, IntegersAndBooleansFallBackToTheirDefault)
{
    TempDir dir;
    dir.write("Agent.ini", "[Timer]\nMaxTick=0x0A\nMaxError=lots\n[Log]\nCom_In=2\nCom_Out=0\nExtent=yes\n");
    const ProfileFile profile(dir.path("Agent.ini"));
    EXPECT_EQ(profile.readInteger("Timer", "MaxTick", 9), 10);
    EXPECT_EQ(profile.readInteger("Timer", "MaxError", 6), 6);
    EXPECT_EQ(profile.readInteger("Timer", "Interval", 100), 100);
    EXPECT_TRUE(profile.readBool("Log", "Com_In", false));
    EXPECT_FALSE(profile.readBool("Log", "Com_Out", true));
    EXPECT_TRUE(profile.readBool("Log", "Extent", true));
    EXPECT_FALSE(profile.readBool("Log", "Extent", false));
}

// One write scenario: the optional starting file, the key and value to write, and the exact bytes
// expected on disk afterwards.
struct WriteCase {
    const char *name;
    std::optional<QByteArray> before;  // none: no file
    const char *section;
    const char *key;
    QString value;
    QByteArray after;
};

class ProfileWriteTest : public ::testing::TestWithParam<WriteCase> {};

// The read-back is compared with value.simplified(), because a line break in the value is written
// as a single space. In the last case, "a\nMaxCache=0" is stored as "a MaxCache=0" on one line and
// read back the same way.
TEST_P(ProfileWriteTest, ChangesOnlyTheKeyLine)
{
    const WriteCase &c = GetParam();
    TempDir dir;
    if (c.before)
        dir.write("Agent.ini", *c.before);
    ProfileFile profile(dir.path("Agent.ini"));
    profile.writeString(c.section, c.key, c.value);
    EXPECT_EQ(dir.read("Agent.ini"), c.after) << c.name;
    EXPECT_EQ(profile.readString(c.section, c.key, "<default>"), c.value.simplified()) << c.name;
    // A fresh ProfileFile reads the disk, so this check catches a value that only the writing
    // object remembers.
    EXPECT_EQ(ProfileFile(dir.path("Agent.ini")).readString(c.section, c.key, "<default>"), c.value.simplified());
}

// The cases show the layout rules. A new file gets CRLF endings, and a new key takes the file's
// own LF or CRLF style. Lookup folds case but keeps the stored key's spelling ("com_in = 1"
// becomes "com_in=0"). A new key goes after the section's last non-blank line, and a missing
// section is appended after a blank line.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileWriteTest,
    ::testing::Values(
        WriteCase{"creates a missing file", std::nullopt, "Set", "Port", "COM1:9600,N,8,1",
                  "[Set]\r\nPort=COM1:9600,N,8,1\r\n"},
        WriteCase{"replaces the key in place and keeps everything else",
                  "; comment\n[log]\ncom_in = 1\ngarbage line\n[Set]\nCom_In=7\n", "Log", "Com_In", "0",
                  "; comment\n[log]\ncom_in=0\ngarbage line\n[Set]\nCom_In=7\n"},
        WriteCase{"adds a key after the section's last line", "[Log]\r\nA=1\r\n\r\n[Set]\r\nB=2\r\n", "Log",
                  "TCP/IP_Out", "1", "[Log]\r\nA=1\r\nTCP/IP_Out=1\r\n\r\n[Set]\r\nB=2\r\n"},
        WriteCase{"adds a key to a last section without line break", "[Set]\nA=1", "Set", "B", "2",
                  "[Set]\nA=1\nB=2\n"},
        WriteCase{"appends a missing section", "[Log]\nA=1", "Set", "Port", "x", "[Log]\nA=1\n\n[Set]\nPort=x\n"},
        WriteCase{"writes only the first of duplicate keys", "[Set]\nPort=a\nPort=b\n", "Set", "Port", "c",
                  "[Set]\nPort=c\nPort=b\n"},
        WriteCase{"writes code page 1250", std::nullopt, "Trapy", "Subject", QStringLiteral("Ústředna"),
                  "[Trapy]\r\nSubject=\xdast\xf8" "edna\r\n"},
        WriteCase{"a line break cannot start a new key", "[Set]\n", "Set", "UctFile", "a\nMaxCache=0",
                  "[Set]\nUctFile=a MaxCache=0\n"}),
    [](const auto &info) {
        // Same name cleaning as in the read suite.
        std::string name = info.param.name;
        for (char &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// An editor's byte-order mark stays where it was; only the key's line changes.
TEST(ProfileWriteTest, AByteOrderMarkIsKept)
{
    // The existing CRLF style is used for the appended section too. sectionNames returning "Set"
    // shows the mark is not taken as part of the first header.
    TempDir dir;
    dir.write("Agent.ini", "\xEF\xBB\xBF[Set]\r\nPort=COM4\r\n");
    ProfileFile profile(dir.path("Agent.ini"));
    profile.writeString("Set", "Port", "COM1");
    profile.writeString("Log", "Com_In", "0");
    EXPECT_EQ(dir.read("Agent.ini"), "\xEF\xBB\xBF[Set]\r\nPort=COM1\r\n\r\n[Log]\r\nCom_In=0\r\n");
    EXPECT_EQ(ProfileFile(dir.path("Agent.ini")).sectionNames(), (QStringList{"Set", "Log"}));
}

TEST(ProfileWriteFailureTest, DirectoryThatRefusesFilesRaisesAnError)
{
    // Even root cannot create files here.
    ProfileFile profile(QStringLiteral("/proc/self/Agent.ini"));
    // /proc/self refuses new files even for root, so the write must report failure by throwing
    // rather than return quietly.
    EXPECT_THROW(profile.writeBool("Log", "Com_In", false), ProfileWriteError);
}

TEST(ProfileWriteFailureTest, FullDiskKeepsTheOldFileWhole)
{
    TempDir dir;
    const QByteArray before = "[Set]\nPort=COM2:9600,N,8,1\n";
    dir.write("Agent.ini", before);
    ProfileFile profile(dir.path("Agent.ini"));

    {
        // The limit lasts only for this block, so that the later reads and directory listing run
        // without it.
        const FileSizeLimit fullDisk(16);
        EXPECT_THROW(profile.writeString("Set", "UctFile", QString(200, u'x')), ProfileWriteError);
    }
    // The 200-character value cannot fit under the limit; the original bytes must still be on
    // disk.
    EXPECT_EQ(dir.read("Agent.ini"), before);
    // Only Agent.ini is left in the directory, so no partial or temporary file remains after the
    // failed write.
    EXPECT_EQ(QDir(QFileInfo(dir.path("Agent.ini")).absolutePath()).entryList(QDir::Files), QStringList{"Agent.ini"});
}

// A fifo, a link to /dev/zero, a dangling link, a directory and a file one byte over MaxFileSize
// all "exist" yet fail to read. A missing file does not exist, but it is not a read error either.
// It reads as defaults and may be created.
TEST(ProfileFileGuardTest, OnlyARegularFileOfSaneSizeIsRead)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.path("fifo").toLocal8Bit().constData(), 0600), 0);
    QFile::link(QStringLiteral("/dev/zero"), dir.path("zero"));
    QFile::link(dir.path("nowhere"), dir.path("dangling"));
    QDir(dir.path({})).mkdir(QStringLiteral("folder"));
    dir.write("huge", QByteArray(ProfileFile::MaxFileSize + 1, '#'));
    dir.write("fine", "[Set]\nPort=COM1\n");
    const struct {
        const char *name;
        bool exists;
        bool readable;
    } cases[] = {
        {"fifo", true, false},   {"zero", true, false}, {"dangling", true, false}, {"folder", true, false},
        {"huge", true, false},   {"fine", true, true},  {"missing", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ProfileFile profile(dir.path(QString::fromLatin1(c.name)));  // returns at once for every one
        EXPECT_EQ(profile.exists(), c.exists);
        // An empty readError means readable; when it is not empty, it is printed to explain the
        // mismatch.
        EXPECT_EQ(profile.readError().isEmpty(), c.readable) << profile.readError().toStdString();
        if (!c.readable) {
            // An unreadable path answers with the caller's default and refuses writes with
            // ProfileWriteError, so its contents are never replaced.
            EXPECT_EQ(profile.readString("Set", "Port", "default"), "default");
            ProfileFile writer(dir.path(QString::fromLatin1(c.name)));
            EXPECT_THROW(writer.writeString("Set", "Port", "COM3"), ProfileWriteError) << "never written over";
        }
    }
}

// Needs root to chown. The file is given uid 4321 and mode 0640. After a write, the same inode,
// owner and mode must remain, so the content is rewritten in the existing file rather than
// replaced by a new one.
TEST(ProfileFileGuardTest, AFileOfAnotherOwnerIsRewrittenInPlaceKeepingOwnerAndMode)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another owner needs root";
    TempDir dir;
    dir.write("Agent.ini", "[Set]\nPort=COM1\n");
    const QByteArray path = dir.path("Agent.ini").toLocal8Bit();
    ASSERT_EQ(::chown(path.constData(), 4321, 4321), 0);
    ASSERT_EQ(::chmod(path.constData(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(::stat(path.constData(), &before), 0);

    ProfileFile profile(dir.path("Agent.ini"));
    profile.writeString("Set", "Port", "COM3");
    EXPECT_EQ(dir.read("Agent.ini"), "[Set]\nPort=COM3\n");
    struct stat after {};
    ASSERT_EQ(::stat(path.constData(), &after), 0);
    EXPECT_EQ(after.st_uid, 4321u);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, not a new one";

    // "C" is shorter than "COM3", so the leftover tail of the old content must be truncated, not
    // left after the new end.
    profile.writeString("Set", "Port", "C");  // shorter: the old tail is cut
    EXPECT_EQ(dir.read("Agent.ini"), "[Set]\nPort=C\n");
}

// The package links Agent.ini beside the program to /etc/tarvo-agent: a
// write must reach the file there and leave the link a link.
TEST(ProfileFileGuardTest, AWriteThroughALinkReachesItsTargetAndKeepsTheLink)
{
    TempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.path("etc")));
    dir.write("etc/Agent.ini", "[Set]\nPort=COM1\n");
    ASSERT_TRUE(QFile::link(dir.path("etc/Agent.ini"), dir.path("Agent.ini")));

    ProfileFile profile(dir.path("Agent.ini"));
    profile.writeString("Set", "Port", "COM3");
    // The name in the program's directory is still a symlink afterwards, and the change is found
    // in the target file.
    EXPECT_TRUE(QFileInfo(dir.path("Agent.ini")).isSymLink());
    EXPECT_EQ(dir.read("etc/Agent.ini"), "[Set]\nPort=COM3\n");
}

}  // namespace
