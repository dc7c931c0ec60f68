#pragma once

#include "link/LineSettings.h"

#include <QObject>
#include <QSerialPort>
#include <QString>

#include <memory>
#include <stdexcept>

class LineTransport;

// A failure of the serial port: its text and the port layer's error code
// (a QSerialPort::SerialPortError value).
class ECommError : public std::runtime_error {
public:
    ECommError(const QString &text, int errorCode);

    const QString &Text() const { return m_text; }
    int ErrorCode() const { return m_errorCode; }

private:
    QString m_text;
    int m_errorCode;
};

// The port layer of the line to the exchange. The device name says what
// carries it: a serial device of this machine ("COM2", a path), opened
// exclusively for reading and writing, or a terminal server on the network
// ("tcp://ts1:4001", "rfc2217://ts1:4001"; link/LineAddress.h), which opens
// in the event loop. Neither reads nor writes ever wait (the one event loop
// also answers network clients); arrived bytes are reported by OnRxChar on
// the main thread. Failures are raised as ECommError. A line that fails
// while open (adapter unplugged, pseudo-terminal gone, connection lost) is
// closed and reported by OnDeviceLost.
class TComm : public QObject {
    Q_OBJECT
public:
    static constexpr int ReadBufSize = 4096;   // input queue, bytes
    // What may wait to leave: a few frames. More means the exchange does not
    // drain the line, and what is queued then would be stale anyway.
    static constexpr int WriteBufSize = 8192;  // output queue, bytes

    explicit TComm(QObject *owner = nullptr);
    ~TComm() override;

    // Until set: "Com2", 9600 baud, no parity, 8 data bits, 1 stop bit.
    // The device name changes only while the port is closed; the others take
    // effect at once on an open port, else at the next opening.
    const QString &DeviceName() const { return m_deviceName; }
    void SetDeviceName(const QString &name);
    TBaudRate BaudRate() const { return m_settings.baudRate; }
    void SetBaudRate(TBaudRate rate);
    TParity Parity() const { return m_settings.parity; }
    void SetParity(TParity parity);
    TStopbits Stopbits() const { return m_settings.stopbits; }
    void SetStopbits(TStopbits stopbits);
    TDatabits Databits() const { return m_settings.databits; }
    void SetDatabits(TDatabits databits);
    TFlowControl FlowControl() const { return m_settings.flowControl; }
    void SetFlowControl(TFlowControl flowControl);
    // A network line that has sent and heard nothing back for this long
    // counts as lost; 0: never. Takes effect at the next opening.
    void SetSilenceTimeout(int ms) { m_silenceMs = ms; }

    // Opens the port; ECommError when it cannot. A device is open when this
    // returns; a network line is opening (IsOpening) and ends with OnOpened
    // or OnOpenFailed.
    void Open();
    void Close();
    bool IsOpen() const;
    bool IsOpening() const { return m_opening; }
    // Whether the device name names a terminal server (link/LineAddress.h).
    bool IsNetworkLine() const;
    // Bytes waiting in the input queue.
    int InQueCount() const;

    // Hands count bytes to the output queue without waiting; count, or -1
    // when the queue has no room for them (nothing is queued then).
    virtual int Write(const quint8 *data, int count);
    // Waits up to timeoutMs for the output queue to empty; whether it did.
    // For the last message before the port closes, never in normal work.
    bool Drain(int timeoutMs);
    // Up to count of the bytes that have arrived, at once; 0 if none.
    virtual int Read(quint8 *data, int count);

signals:
    // Bytes have arrived; Count of them wait in the input queue.
    void OnRxChar(TComm *Sender, int Count);
    // The line failed while open and the port was closed; the reason.
    void OnDeviceLost(const QString &reason);
    // A network line has opened, or failed to open and is closed.
    void OnOpened();
    void OnOpenFailed(const QString &reason);
    // A network line opened without taking the settings; why.
    void OnSettingsNotApplied(const QString &reason);

private:
    [[noreturn]] void raise(const QString &what) const;
    void requireOpen() const;
    // Sets one field of the settings, on the line first where it is open.
    template <typename Value>
    void change(Value LineSettings::*field, Value value, LineSetting changed, const char *what);
    void lineFailed(const QString &reason, unsigned generation);
    void scheduleRxChar();
    void deliverRxChar();

    std::unique_ptr<LineTransport> m_line;
    QString m_deviceName = QStringLiteral("Com2");
    LineSettings m_settings;
    int m_silenceMs = 0;
    bool m_opening = false;
    bool m_rxScheduled = false;
    // Counts openings, so a failure noticed on one opening never closes the next.
    unsigned m_openGeneration = 0;
};
