#pragma once

#include <QByteArray>

#include <functional>
#include <vector>

// Every copy of a state file that a crash while writing it (cut short) or a
// hand or a disk (one bit changed) could leave; a reader must refuse each.
inline std::vector<QByteArray> damagedCopies(const QByteArray &whole)
{
    std::vector<QByteArray> copies;
    for (qsizetype length = 0; length < whole.size(); ++length)
        copies.push_back(whole.first(length));
    for (qsizetype at = 0; at < whole.size(); ++at) {
        QByteArray edited = whole;
        edited[at] = char(edited[at] ^ 0x01);
        copies.push_back(edited);
    }
    return copies;
}
