/*
 * Scrambles a password by a byte substitution. Two tables are built once from the two alphabets,
 * one in each direction. Storing maps a byte equal to Key[k] to Plain[k], and reading maps
 * Plain[k] to Key[k].
 */
#include "mail602/ScramblePassword.h"

#include <array>
#include <cstdint>

namespace PasswordAlphabet {
const char Plain[Size + 1] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                             "\xC1\xC8\xCF\xC9\xCC\xCD\xD2\xD3\xD8\x8A\x8D\xDA\xDD\x8E"
                             "\xE1\xE8\xEF\xE9\xEC\xED\xF2\xF3\xF8\x9A\x9D\xFA\xFD\x9E"
                             "!#$%&()*+,-./:;<=>?@[]^_{|}~";
const char Key[Size + 1] = "re\xF3"
                           "9\xD2\xCF|]3sl=\x8E\xFAO6L\x8DJZp/u4%z*7\xE9!j\x9DV,;wN}5$\xCD\xEC"
                           "SPQvHFo\xE1\xE8"
                           "2\x9A+f\xCCWi?yn<Rq^EX>:D0UI.)h8M\x8A"
                           "B#\xDA"
                           "dg~\xF8\x9E@\xD8t\xC9{\xDD"
                           "bm\xC8&Tx(kGA1-[\xEF\xD3\xED\xC1\xF2\xFDK_CacY";
}  // namespace PasswordAlphabet

namespace {

using Table = std::array<std::uint8_t, 256>;

// Maps each symbol of `from` to the symbol at the same place in `to`; every
// other byte to itself.
Table substitution(const char *from, const char *to)
{
    Table table{};
    for (int byte = 0; byte < 256; ++byte)
        table[byte] = static_cast<std::uint8_t>(byte);
    // The later entries overwrite the identity; the unsigned casts keep bytes of 0x80 and above
    // from indexing below zero.
    for (int k = 0; k < PasswordAlphabet::Size; ++k)
        table[static_cast<std::uint8_t>(from[k])] = static_cast<std::uint8_t>(to[k]);
    return table;
}

}  // namespace

QByteArray &ScramblePassword(QByteArray &text, ScrambleDirection direction)
{
    // Function-local statics, so each table is built on first use and kept.
    static const Table storing = substitution(PasswordAlphabet::Key, PasswordAlphabet::Plain);
    static const Table reading = substitution(PasswordAlphabet::Plain, PasswordAlphabet::Key);
    const Table &table = direction == ScrambleDirection::Storing ? storing : reading;
    for (char &byte : text)
        byte = static_cast<char>(table[static_cast<std::uint8_t>(byte)]);
    return text;
}
