#pragma once

#include <QByteArray>

enum class ScrambleDirection {
    Storing,  // plain password -> the form kept in Agent.ini
    Reading,  // the form kept in Agent.ini -> plain password
};

// Turns a password (code page 1250 bytes) between its plain form and the form
// stored in Agent.ini, in place, by a substitution over 118 symbols; bytes
// outside them (a space, an unusual letter) stay as they are. The two
// directions undo each other.
QByteArray &ScramblePassword(QByteArray &text, ScrambleDirection direction);

namespace PasswordAlphabet {
inline constexpr int Size = 118;
// Digits, Latin letters, Czech accented letters, punctuation (no quotes or
// backslash, which an INI reader might strip or escape).
extern const char Plain[Size + 1];
// A permutation of the same symbols; a file written with another key does
// not read back.
extern const char Key[Size + 1];
}  // namespace PasswordAlphabet
