#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

class ProfileFile;

// Section and key names of the mail bridge's part of Agent.ini.
namespace Mail602Key {
inline const QString SectionM602 = QStringLiteral("M602");
inline const QString SectionTrapy = QStringLiteral("Trapy");

inline const QString CestaKeKonfiguraciMail602 = QStringLiteral("CestaKeKonfiguraciMail602");
inline const QString Uzivatel = QStringLiteral("Uzivatel");
inline const QString Heslo = QStringLiteral("Heslo");
inline const QString CestaKPracovnimuAdresari = QStringLiteral("CestaKPracovnimuAdresari");
inline const QString Debug = QStringLiteral("Debug");

inline const QString AdresaPrijemce = QStringLiteral("AdresaPrijemce");
inline const QString TypAdresyPrijemce = QStringLiteral("TypAdresyPrijemce");
inline const QString Subject = QStringLiteral("Subject");
inline const QString ZpravaComOn = QStringLiteral("ZpravaComOn");
inline const QString ZpravaComOff = QStringLiteral("ZpravaComOff");

// Every key the bridge reads in each of its sections.
inline const QStringList M602Keys{CestaKeKonfiguraciMail602, Uzivatel, Heslo, CestaKPracovnimuAdresari, Debug};
inline const QStringList TrapyKeys{AdresaPrijemce, TypAdresyPrijemce, Subject, ZpravaComOn, ZpravaComOff};
}  // namespace Mail602Key

// What the bridge hands the mail library: texts in code page 1250, each cut
// to the length the library is given room for.
struct Mail602Settings {
    static constexpr int TextLimit = 100;
    static constexpr int PasswordLimit = 20;

    QByteArray configurationPath;
    QByteArray user;
    QByteArray password;  // plain; Agent.ini holds it scrambled
    QByteArray workingDirectory = defaultWorkingDirectory();
    QByteArray recipient;
    std::uint8_t addressType = 0;  // a letter of the address types, or 0
    QByteArray subject;
    QByteArray linkRestoredText = defaultLinkRestoredText();
    QByteArray linkLostText = defaultLinkLostText();
    std::uint32_t debugLevel = 0;

    // The system's directory for temporary files without a trailing
    // separator; empty when it is longer than TextLimit.
    static QByteArray defaultWorkingDirectory();
    static QByteArray defaultLinkRestoredText();
    static QByteArray defaultLinkLostText();
};

// Reads the keys in the order of the start-up: CestaKeKonfiguraciMail602,
// Uzivatel, Heslo, CestaKPracovnimuAdresari, AdresaPrijemce,
// TypAdresyPrijemce, Subject, ZpravaComOn, ZpravaComOff, Debug.
Mail602Settings readMail602Settings(const ProfileFile &profile);

// The dialogs' writes: section M602 (Debug is never written) and section Trapy.
void SaveMail602Settings(const Mail602Settings &settings, ProfileFile &profile);
void SaveTrapSettings(const Mail602Settings &settings, ProfileFile &profile);

// A number in the manner of the C format "%lx": leading blanks, an optional
// sign and "0x", hexadecimal digits up to the first other character; no digit
// gives 0, a number too large gives the largest.
std::uint32_t parseHexLevel(QStringView text);
