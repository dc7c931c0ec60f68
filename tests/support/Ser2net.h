#pragma once

#include "support/TempDir.h"

#include <QProcess>
#include <QString>

// ser2net (Debian's package) as the terminal server in front of a device
// (the exchange simulator's pseudo-terminal): one TCP port on loopback,
// raw or Telnet with the COM port control of RFC 2217. A new client kicks
// the old one off, as a terminal server is set up for a client that
// reconnects (a half-open connection would hold the port otherwise).
class Ser2net {
public:
    enum class Mode { Raw, Rfc2217 };

    Ser2net(const QString &device, quint16 port, Mode mode);
    ~Ser2net();
    Ser2net(const Ser2net &) = delete;
    Ser2net &operator=(const Ser2net &) = delete;

    // Starts it and waits until it listens.
    bool start();
    // SIGTERM, and waits until it has gone.
    void stop();
    // SIGSTOP and SIGCONT: a server that stops answering, and comes back.
    void freeze();
    void thaw();
    QString output();

    // The Port of Agent.ini that reaches it.
    QString agentPort(const QString &mode) const;
    quint16 port() const { return m_port; }

private:
    TempDir m_dir;
    const QString m_device;
    const quint16 m_port;
    const Mode m_mode;
    QProcess m_process;
    QByteArray m_output;
};

// Whether some process of this network namespace listens on the TCP port.
bool listensOn(quint16 port);

// A firewall rule of this namespace that drops every packet to and from a
// TCP port while it exists: the cable pulled, no FIN and no reset.
class DroppedPort {
public:
    explicit DroppedPort(quint16 port);
    ~DroppedPort();
    DroppedPort(const DroppedPort &) = delete;
    DroppedPort &operator=(const DroppedPort &) = delete;

    bool active() const { return m_active; }
    void lift();

private:
    bool rules(const char *action);

    const quint16 m_port;
    bool m_active = false;
};
