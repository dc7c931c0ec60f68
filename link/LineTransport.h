#pragma once

#include "link/LineSettings.h"

#include <QByteArrayView>
#include <QObject>
#include <QString>

// What carries the bytes of the line to the exchange: a serial device
// (SerialLine) or a terminal server's TCP port (NetworkLine). TComm owns
// one per opening and sees nothing else of it. Nothing here waits, but
// waitForBytesWritten, which the shut-down alone uses.
class LineTransport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens the line with the settings; ECommError when it cannot. True when
    // it is open now; false when the opening goes on in the event loop and
    // ends with opened() or failed().
    virtual bool open(const LineSettings &settings) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Received and not read yet.
    virtual qint64 bytesAvailable() const = 0;
    // Up to count of them; -1 when the line failed.
    virtual qint64 read(char *data, qint64 count) = 0;
    // Handed over and not sent yet.
    virtual qint64 bytesToWrite() const = 0;
    // Takes all of data or fails.
    virtual bool write(QByteArrayView data) = 0;
    virtual bool waitForBytesWritten(int timeoutMs) = 0;
    // Applies a changed setting to the open line; false when it refuses it.
    virtual bool apply(const LineSettings &settings, LineSetting changed) = 0;
    // Why the last operation failed, and its QSerialPort::SerialPortError.
    virtual QString errorString() const = 0;
    virtual int errorCode() const = 0;

signals:
    void readyRead();
    // An opening that went on in the loop has ended: the line is open.
    void opened();
    // The line failed, while open or while opening, with the reason and a
    // QSerialPort::SerialPortError value; it takes no more bytes.
    void failed(const QString &reason, int errorCode);
    // The line is open, but the settings could not be given to it (a
    // terminal server without the COM port control); why.
    void settingsNotApplied(const QString &reason);
};
