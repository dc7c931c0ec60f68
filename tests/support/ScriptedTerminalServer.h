#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <memory>

class QSocketNotifier;
class QTcpSocket;

// A terminal server of the test's own, for what ser2net never does: it
// bridges one TCP client at a time (a new one replaces the old) to a
// device, the exchange simulator's pseudo-terminal, and speaks Telnet as
// its script says. It reads the client's Telnet with a decoder of its own
// and keeps what the client negotiated.
class ScriptedTerminalServer : public QObject {
    Q_OBJECT
public:
    enum class Negotiation {
        Agree,                  // DO COM-PORT-OPTION, and every other offer agreed
        RefuseComPort,          // DONT COM-PORT-OPTION
        IgnoreComPort,          // answers the other offers, never that one
        Silent,                 // no Telnet at all, not a byte of it
        EndlessSubnegotiation,  // agrees, then opens a subnegotiation it never ends: the data is lost in it
    };
    struct Script {
        Negotiation negotiation = Negotiation::Agree;
        // Before every byte from the device: a burst of commands (NOP, GA,
        // requests for unknown options, long subnegotiations with 0xFF).
        bool flood = false;
        // Reads nothing the client sends (its data waits in the system).
        bool deaf = false;
    };

    ScriptedTerminalServer(const QString &device, const Script &script);
    ~ScriptedTerminalServer() override;

    bool listen(const QString &address = QStringLiteral("127.0.0.1"));
    // Resets the client's connection: a server that restarted.
    void dropClient();
    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return m_connections; }
    // What the clients sent: each subnegotiation's bytes after its option
    // 44 (undoubled), and the number of bytes of Telnet commands in all.
    const QList<QByteArray> &comPortCommands() const { return m_comPortCommands; }
    qint64 commandBytes() const { return m_commandBytes; }
    // Bytes of flood sent so far.
    qint64 floodBytes() const { return m_floodBytes; }

private:
    enum class State { Data, Iac, Verb, SbOption, Sb, SbIac };
    void accept();
    void fromClient();
    void clientCommand(quint8 verb, quint8 option);
    void fromDevice();
    void send(const QByteArray &bytes);

    const QString m_device;
    const Script m_script;
    QTcpServer m_server;
    std::unique_ptr<QTcpSocket> m_client;
    int m_deviceFd = -1;
    QSocketNotifier *m_deviceNotifier = nullptr;
    int m_connections = 0;
    State m_state = State::Data;
    quint8 m_verb = 0;
    quint8 m_option = 0;
    QByteArray m_subnegotiation;
    QList<QByteArray> m_comPortCommands;
    qint64 m_commandBytes = 0;
    qint64 m_floodBytes = 0;
};
