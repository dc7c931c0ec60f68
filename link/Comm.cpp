/*
 * Puts a serial line or a terminal-server line behind one TComm object. Open builds a fresh
 * LineTransport for the device name, the setters keep a LineSettings copy that is applied to the
 * line while it is open or opening, and Read and Write pass bytes straight through. Each opening
 * gets a generation number, and the line's opened and failed signals act only while their
 * generation is current, so Close or a later Open silences them. Failures end as OnOpenFailed or
 * OnDeviceLost, and arriving bytes are announced by a queued OnRxChar.
 */
#include "link/Comm.h"

#include "link/LineAddress.h"
#include "link/NetworkLine.h"
#include "link/SerialLine.h"

#include <QDeadlineTimer>

ECommError::ECommError(const QString &text, int errorCode)
    : std::runtime_error(text.toStdString())
    , m_text(text)
    , m_errorCode(errorCode)
{
}

TComm::TComm(QObject *owner)
    : QObject(owner)
{
}

TComm::~TComm()
{
    Close();
}

void TComm::raise(const QString &what) const
{
    // The caller's text is followed by the line's own error string, and the exception carries the
    // line's error code.
    throw ECommError(what + QStringLiteral(": ") + m_line->errorString(), m_line->errorCode());
}

void TComm::requireOpen() const
{
    if (!IsOpen())
        throw ECommError(m_deviceName + QStringLiteral(": port not open"), QSerialPort::NotOpenError);
}

bool TComm::IsOpen() const
{
    return m_line && m_line->isOpen();
}

bool TComm::IsNetworkLine() const
{
    return isNetworkDevice(m_deviceName);
}

void TComm::SetDeviceName(const QString &name)
{
    if (name == m_deviceName)
        return;
    // Changing the device is refused while opening too, since the line being opened was built from
    // the current name.
    if (IsOpen() || m_opening)
        throw ECommError(
            m_deviceName + QStringLiteral(": device cannot change while the port is open"), QSerialPort::OpenError);
    m_deviceName = name;
}

template <typename Value>
void TComm::change(Value LineSettings::*field, Value value, LineSetting changed, const char *what)
{
    // Works on a copy, so a setting the line rejects is not kept: raise throws before m_settings
    // is updated. While closed, the value is only stored and is applied at the next Open.
    LineSettings next = m_settings;
    next.*field = value;
    if ((IsOpen() || m_opening) && !m_line->apply(next, changed))
        raise(m_deviceName + QStringLiteral(": ") + QLatin1String(what));
    m_settings = next;
}

void TComm::SetBaudRate(TBaudRate rate)
{
    change(&LineSettings::baudRate, rate, LineSetting::BaudRate, "baud rate");
}

void TComm::SetParity(TParity parity)
{
    change(&LineSettings::parity, parity, LineSetting::Parity, "parity");
}

void TComm::SetStopbits(TStopbits stopbits)
{
    change(&LineSettings::stopbits, stopbits, LineSetting::Stopbits, "stop bits");
}

void TComm::SetDatabits(TDatabits databits)
{
    change(&LineSettings::databits, databits, LineSetting::Databits, "data bits");
}

void TComm::SetFlowControl(TFlowControl flowControl)
{
    change(&LineSettings::flowControl, flowControl, LineSetting::FlowControl, "flow control");
}

void TComm::Open()
{
    if (IsOpen() || m_opening)
        return;
    // A new line for each opening: nothing of the last one (a half-read
    // Telnet command, a late signal) reaches this one.
    if (m_line) {
        // Not deleted here: this may run inside the old line's own signal.
        LineTransport *old = m_line.release();
        old->setParent(this);
        old->deleteLater();
    }
    // The generation captured by this line's handlers; any later Open or Close makes them stale.
    const unsigned generation = ++m_openGeneration;
    if (!isNetworkDevice(m_deviceName)) {
        m_line = std::make_unique<SerialLine>(m_deviceName, ReadBufSize);
    } else if (const std::optional<NetworkAddress> address = parseNetworkAddress(m_deviceName)) {
        m_line = std::make_unique<NetworkLine>(*address, ReadBufSize, m_silenceMs);
    } else {
        throw ECommError(QStringLiteral("neplatná adresa terminálového serveru (tcp://HOST:PORT, rfc2217://HOST:PORT)"),
            QSerialPort::DeviceNotFoundError);
    }
    connect(m_line.get(), &LineTransport::readyRead, this, &TComm::scheduleRxChar);
    // A line fails once. It is closed from the loop, not from inside its own notification.
    connect(m_line.get(), &LineTransport::failed, this, [this, generation](const QString &reason, int) {
        QMetaObject::invokeMethod(
            this, [this, reason, generation]() { lineFailed(reason, generation); }, Qt::QueuedConnection);
    });
    connect(m_line.get(), &LineTransport::opened, this, [this, generation]() {
        if (generation != m_openGeneration || !m_opening)
            return;
        m_opening = false;
        emit OnOpened();
    });
    connect(m_line.get(), &LineTransport::settingsNotApplied, this, &TComm::OnSettingsNotApplied);
    m_opening = true;
    try {
        // A true result ends the opening at once; false leaves it pending, unless the opened
        // handler already cleared m_opening during the call.
        m_opening = !m_line->open(m_settings) && m_opening;
    } catch (const ECommError &) {
        m_opening = false;
        throw;
    }
}

void TComm::Close()
{
    // What the line reports from now on is about an opening that is over.
    ++m_openGeneration;
    m_opening = false;
    if (m_line)
        m_line->close();
}

int TComm::InQueCount() const
{
    return IsOpen() ? static_cast<int>(m_line->bytesAvailable()) : 0;
}

int TComm::Write(const quint8 *data, int count)
{
    requireOpen();
    if (count <= 0)
        return 0;
    // All or nothing: a write that would push the queued bytes past WriteBufSize returns -1 and
    // queues none of them.
    if (m_line->bytesToWrite() + count > WriteBufSize)
        return -1;
    if (!m_line->write(QByteArrayView(reinterpret_cast<const char *>(data), count)))
        raise(m_deviceName);
    return count;
}

bool TComm::Drain(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (IsOpen() && m_line->bytesToWrite() > 0) {
        // Each wait gets only the time left, so the whole loop keeps within timeoutMs.
        if (deadline.hasExpired() || !m_line->waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
            break;
    }
    // A closed line counts as drained.
    return !IsOpen() || m_line->bytesToWrite() == 0;
}

int TComm::Read(quint8 *data, int count)
{
    requireOpen();
    if (count <= 0)
        return 0;
    const qint64 got = m_line->read(reinterpret_cast<char *>(data), count);
    if (got < 0)
        raise(m_deviceName);
    return static_cast<int>(got);
}

void TComm::lineFailed(const QString &reason, unsigned generation)
{
    // A failure from an earlier opening, or one queued before Close, is ignored.
    if (generation != m_openGeneration || !m_line)
        return;
    const bool wasOpening = m_opening;
    m_opening = false;
    m_line->close();
    // The same failure is reported as a failed open while opening, and as a lost device once the
    // line was open.
    if (wasOpening)
        emit OnOpenFailed(reason);
    else
        emit OnDeviceLost(reason);
}

void TComm::scheduleRxChar()
{
    // Delivered from the loop, so a handler never runs inside a write that
    // happened to read while it waited.
    if (m_rxScheduled)
        return;
    // The flag merges a burst of readyRead signals into one delivery until that delivery runs.
    m_rxScheduled = true;
    QMetaObject::invokeMethod(this, &TComm::deliverRxChar, Qt::QueuedConnection);
}

void TComm::deliverRxChar()
{
    m_rxScheduled = false;
    const int waiting = InQueCount();
    if (waiting <= 0)
        return;
    emit OnRxChar(this, waiting);
    // A handler that took only part (a packet ended early) is called again
    // for the rest; one that took nothing waits for the next bytes.
    const int left = InQueCount();
    // Rescheduled only when the handler took something, so a handler waiting for more bytes is not
    // called again and again over the same ones.
    if (left > 0 && left < waiting)
        scheduleRxChar();
}
