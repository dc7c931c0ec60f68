#pragma once

#include "link/CommPack.h"

#include <QByteArray>

// The packet link over two byte buffers instead of a device: Input holds
// what the far side sent and is still to be read, Output what this side has
// written. Tests drive the link's reading and writing with it.
class TMemoryCommPack final : public TCommPack {
    Q_OBJECT
public:
    using TCommPack::TCommPack;

    int Write(const quint8 *data, int count) override;
    int Read(quint8 *data, int count) override;

    QByteArray Input;
    QByteArray Output;
};
