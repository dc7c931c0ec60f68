#pragma once

#include <QByteArrayView>

// Writes all bytes to a descriptor, going on after interruptions and short
// writes; how many went out (fewer when the descriptor failed).
qsizetype writeAll(int fd, QByteArrayView bytes);
