/*
 * Write appends the bytes to Output; Read moves at most count bytes off the front of Input and
 * returns 0 when Input is empty or count is negative.
 */
#include "support/MemoryCommPack.h"

#include <algorithm>

int TMemoryCommPack::Write(const quint8 *data, int count)
{
    if (count <= 0)
        return 0;
    Output.append(reinterpret_cast<const char *>(data), count);
    return count;
}

int TMemoryCommPack::Read(quint8 *data, int count)
{
    const int taken = std::clamp(count, 0, static_cast<int>(Input.size()));
    std::copy_n(Input.constData(), taken, reinterpret_cast<char *>(data));
    Input.remove(0, taken);
    return taken;
}
