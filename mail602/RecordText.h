#pragma once

#include <QByteArray>

#include <cstddef>

// A text field of a record the mail library filled: up to its terminating
// zero, never past the field, whatever the library left in it.
template <std::size_t N>
QByteArray fieldText(const char (&field)[N])
{
    return QByteArray(field, static_cast<qsizetype>(qstrnlen(field, N)));
}
