#pragma once

#include "link/LineTransport.h"

#include <QSerialPort>

// The line on a serial device of this machine ("COM2", a path), opened
// exclusively for reading and writing; it opens at once or not at all.
class SerialLine final : public LineTransport {
    Q_OBJECT
public:
    SerialLine(const QString &deviceName, int readBufferSize, QObject *parent = nullptr);
    ~SerialLine() override;

    bool open(const LineSettings &settings) override;
    void close() override;
    bool isOpen() const override { return m_port.isOpen(); }
    qint64 bytesAvailable() const override { return m_port.bytesAvailable(); }
    qint64 read(char *data, qint64 count) override { return m_port.read(data, count); }
    qint64 bytesToWrite() const override { return m_port.bytesToWrite(); }
    bool write(QByteArrayView data) override;
    bool waitForBytesWritten(int timeoutMs) override { return m_port.waitForBytesWritten(timeoutMs); }
    bool apply(const LineSettings &settings, LineSetting changed) override;
    QString errorString() const override { return m_port.errorString(); }
    int errorCode() const override { return m_port.error(); }

private:
    void portError(QSerialPort::SerialPortError error);

    const QString m_deviceName;
    const int m_readBufferSize;
    QSerialPort m_port;
    bool m_failed = false;
};
