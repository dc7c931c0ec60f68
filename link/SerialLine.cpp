#include "link/SerialLine.h"

#include "link/Comm.h"
#include "platform/SerialDevice.h"

namespace {

// Indexed by TParity, TStopbits and TFlowControl.
constexpr QSerialPort::Parity kQtParity[] = {
    QSerialPort::NoParity, QSerialPort::OddParity, QSerialPort::EvenParity, QSerialPort::MarkParity};
constexpr QSerialPort::StopBits kQtStopBits[] = {
    QSerialPort::OneStop, QSerialPort::OneAndHalfStop, QSerialPort::TwoStop};
constexpr QSerialPort::FlowControl kQtFlowControl[] = {
    QSerialPort::NoFlowControl, QSerialPort::SoftwareControl, QSerialPort::HardwareControl};

QSerialPort::Parity qtParity(TParity parity)
{
    return kQtParity[static_cast<int>(parity)];
}

QSerialPort::StopBits qtStopBits(TStopbits stopbits)
{
    return kQtStopBits[static_cast<int>(stopbits)];
}

QSerialPort::FlowControl qtFlowControl(TFlowControl flowControl)
{
    return kQtFlowControl[static_cast<int>(flowControl)];
}

// Qt knows no 4-bit characters; the port refuses them like a driver would.
bool qtDataBits(TDatabits databits, QSerialPort::DataBits &bits)
{
    if (databits == TDatabits::da4)
        return false;
    bits = static_cast<QSerialPort::DataBits>(static_cast<int>(databits));
    return true;
}

}  // namespace

SerialLine::SerialLine(const QString &deviceName, int readBufferSize, QObject *parent)
    : LineTransport(parent)
    , m_deviceName(deviceName)
    , m_readBufferSize(readBufferSize)
{
    connect(&m_port, &QSerialPort::readyRead, this, &LineTransport::readyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialLine::portError);
}

SerialLine::~SerialLine()
{
    // Closing must not call back into what is being destroyed.
    QObject::disconnect(&m_port, nullptr, this, nullptr);
    close();
}

bool SerialLine::open(const LineSettings &settings)
{
    const QString location = serialDeviceLocation(m_deviceName);
    if (location.isEmpty() || !isCharacterDevice(location))
        throw ECommError(m_deviceName + QStringLiteral(": no such serial device"), QSerialPort::DeviceNotFoundError);
    QSerialPort::DataBits bits = QSerialPort::Data8;
    if (!qtDataBits(settings.databits, bits))
        throw ECommError(
            m_deviceName + QStringLiteral(": data bits not supported"), QSerialPort::UnsupportedOperationError);

    // QSerialPort applies what it holds when it opens and fails the opening
    // if the device refuses any of it.
    m_port.setPortName(location);
    m_port.setBaudRate(static_cast<qint32>(settings.baudRate));
    m_port.setParity(qtParity(settings.parity));
    m_port.setStopBits(qtStopBits(settings.stopbits));
    m_port.setDataBits(bits);
    m_port.setFlowControl(qtFlowControl(settings.flowControl));
    m_port.setReadBufferSize(m_readBufferSize);
    if (!m_port.open(QIODevice::ReadWrite))
        throw ECommError(location + QStringLiteral(": ") + m_port.errorString(), m_port.error());
    if (!lockDeviceExclusively(m_port.handle())) {
        m_port.close();
        throw ECommError(location + QStringLiteral(": in use"), QSerialPort::PermissionError);
    }
    // What waits in the device came before this opening: the exchange's
    // answers to a run that is gone (the shut-down's last message, a killed
    // agent's request). Numbered as this run's first requests will be, one
    // could pass for the answer to the line-number request.
    m_port.clear(QSerialPort::Input);
    m_failed = false;
    return true;
}

void SerialLine::close()
{
    if (m_port.isOpen())
        m_port.close();
}

bool SerialLine::write(QByteArrayView data)
{
    return m_port.write(data.data(), data.size()) == data.size();
}

bool SerialLine::apply(const LineSettings &settings, LineSetting changed)
{
    switch (changed) {
    case LineSetting::BaudRate:
        return m_port.setBaudRate(static_cast<qint32>(settings.baudRate));
    case LineSetting::Parity:
        return m_port.setParity(qtParity(settings.parity));
    case LineSetting::Stopbits:
        return m_port.setStopBits(qtStopBits(settings.stopbits));
    case LineSetting::Databits: {
        QSerialPort::DataBits bits = QSerialPort::Data8;
        return qtDataBits(settings.databits, bits) && m_port.setDataBits(bits);
    }
    case LineSetting::FlowControl:
        return m_port.setFlowControl(qtFlowControl(settings.flowControl));
    }
    return false;
}

void SerialLine::portError(QSerialPort::SerialPortError error)
{
    // The device is gone or keeps failing: without closing, its descriptor
    // would wake the loop again and again (TComm closes it from the loop).
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError && error != QSerialPort::WriteError &&
        error != QSerialPort::DeviceNotFoundError)
        return;
    if (m_failed || !m_port.isOpen())
        return;
    m_failed = true;
    // Qt's text for these is whatever the last system call left in errno
    // ("Argument list too long" for a terminal that hung up): say what
    // happened instead.
    const QString reason = error == QSerialPort::ReadError ? QStringLiteral("reading failed, device removed or hung up")
                           : error == QSerialPort::WriteError
                               ? QStringLiteral("writing failed, device removed or hung up")
                               : QStringLiteral("device removed or hung up");
    emit failed(reason, error);
}
