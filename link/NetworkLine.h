#pragma once

#include "link/LineAddress.h"
#include "link/LineTransport.h"
#include "link/TelnetCodec.h"
#include "link/TelnetOptions.h"

#include <QTcpSocket>
#include <QTimer>

// The line on a terminal server's TCP port, raw or with the Telnet COM port
// control of RFC 2217, which sets the server's serial line from the
// settings. Everything runs in the event loop: the name is looked up and the
// connection made without waiting, and the opening ends with opened() or
// failed(). The connection is the line: its loss is the line's loss. A peer
// that vanished without a word is found by TCP keepalive and by the line's
// own silence: when what was sent stays unanswered for silenceMs, the line
// counts as lost.
class NetworkLine final : public LineTransport {
    Q_OBJECT
public:
    // Name lookup and connecting, and then the Telnet negotiation: a server
    // that has negotiated, but not answered our offer of the COM port
    // control by then, keeps its settings; one that has said nothing fails
    // the opening.
    static constexpr int ConnectTimeoutMs = 10000;
    static constexpr int NegotiationTimeoutMs = 5000;

    // silenceMs 0: no silence detection.
    NetworkLine(const NetworkAddress &address, int readBufferSize, int silenceMs, QObject *parent = nullptr);
    ~NetworkLine() override;

    bool open(const LineSettings &settings) override;
    void close() override;
    bool isOpen() const override { return m_phase == Phase::Open; }
    qint64 bytesAvailable() const override { return m_in.size(); }
    qint64 read(char *data, qint64 count) override;
    qint64 bytesToWrite() const override { return m_socket.bytesToWrite(); }
    bool write(QByteArrayView data) override;
    bool waitForBytesWritten(int timeoutMs) override { return m_socket.waitForBytesWritten(timeoutMs); }
    bool apply(const LineSettings &settings, LineSetting changed) override;
    QString errorString() const override { return m_error; }
    int errorCode() const override { return m_errorCode; }

private:
    enum class Phase { Closed, Connecting, Negotiating, Open };

    void connected();
    void socketError(QAbstractSocket::SocketError error);
    void timedOut();
    void silent();
    void pullIn();
    void command(const Telnet::Command &command);
    void negotiationEnded(const QString &settingsNotApplied);
    void sendRaw(const QByteArray &bytes);
    void fail(const QString &reason, int errorCode);

    const NetworkAddress m_address;
    const int m_readBufferSize;
    const int m_silenceMs;
    LineSettings m_settings;
    Phase m_phase = Phase::Closed;
    // Telnet on this line: RFC 2217 lines have it, raw lines never.
    bool m_telnet = false;
    bool m_comPortControl = false;
    QTcpSocket m_socket;
    QTimer m_deadline;
    QTimer m_silence;
    Telnet::Receiver m_receiver;
    TelnetOptions m_options;
    QByteArray m_in;
    QString m_error;
    int m_errorCode = 0;
};
