/*
 * Reads a two-pedal foot switch through the modem status lines of a serial port, and decides which
 * device name each switch port uses. SerialFootSwitch holds at most one open QSerialPort, and
 * pedals() polls its CTS and DSR lines on each call. FootSwitchPorts maps port number 1 or 2 to a
 * device named in a file in the application folder. When the file names none, it falls back to a
 * platform default chosen from the ports the system lists.
 */
#include "footswitch.h"

#include "wire/wirecodec.h"

#include <QDir>
#include <QFile>
#include <QSerialPort>
#include <QSerialPortInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

SerialFootSwitch::SerialFootSwitch() = default;

SerialFootSwitch::~SerialFootSwitch()
{
    close();
}

bool SerialFootSwitch::open(const QString &device, QString *error)
{
    // Reopening closes the previous port first, so only one port is ever held.
    close();
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(device);
    if (!port->open(QIODevice::ReadWrite)) {
        if (error)
            *error = port->errorString();
        return false;
    }
    port->setBaudRate(QSerialPort::Baud9600);
    port->setParity(QSerialPort::NoParity);
    port->setDataBits(QSerialPort::Data8);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    // Foot switches take their supply from DTR and RTS and switch it back on CTS and DSR.
    port->setDataTerminalReady(true);
    port->setRequestToSend(true);
    // Leftover errors from configuring are cleared, so pedals() later sees only errors raised by
    // reading the lines.
    port->clearError();
    // m_port is set only after a successful open, so a failed open leaves the object closed.
    m_port = std::move(port);
    return true;
}

void SerialFootSwitch::close()
{
    if (m_port) {
        m_port->close();
        m_port.reset();
    }
}

bool SerialFootSwitch::isOpen() const
{
    return m_port && m_port->isOpen();
}

FootSwitch::Pedals SerialFootSwitch::pedals()
{
    if (!isOpen())
        return {};
    const QSerialPort::PinoutSignals lines = m_port->pinoutSignals();
    // A port that cannot report its lines (a pseudo-terminal, a pulled adapter) reads as pedals up.
    if (m_port->error() != QSerialPort::NoError) {
        m_port->clearError();
        return {};
    }
    // CTS gives the first pedal and DSR the second.
    return {lines.testFlag(QSerialPort::ClearToSendSignal), lines.testFlag(QSerialPort::DataSetReadySignal)};
}

namespace FootSwitchPorts {

QString device(const QString &appFolder, int port)
{
    QFile file(QDir(appFolder).filePath(FileName.toString()));
    if (file.open(QIODevice::ReadOnly)) {
        for (int line = 1; line <= 2 && !file.atEnd(); ++line) {
            const QString name = WireCodec::decode(file.readLine()).trimmed();
            if (line == port && !name.isEmpty())
                return name;
        }
    }
    return defaultDevice(port, available());
}

QString defaultDevice(int port, const QStringList &ports)
{
#ifdef Q_OS_WIN
    Q_UNUSED(ports);
    // Port n is always COMn, whether or not that port exists.
    return u"COM"_s + QString::number(port);
#else
    // Port 1 maps to /dev/ttyS0 and port 2 to /dev/ttyS1.
    const QString fixed = u"/dev/ttyS"_s + QString::number(port - 1);
    if (ports.contains(fixed))
        return fixed;
    QStringList adapters;
    for (const QString &p : ports) {
        if (p.startsWith(u"/dev/ttyUSB"_s) || p.startsWith(u"/dev/ttyACM"_s))
            adapters.append(p);
    }
    std::sort(adapters.begin(), adapters.end(), [](const QString &a, const QString &b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b; // ttyUSB2 before ttyUSB10
    });
    // For example, with /dev/ttyUSB0 and /dev/ttyACM0 listed, port 1 gets ttyACM0 and port 2 gets
    // ttyUSB0. With no adapters, the fixed name is returned even if it is absent.
    return port >= 1 && port <= adapters.size() ? adapters.at(port - 1) : fixed;
#endif
}

QStringList available()
{
    QStringList names;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        names.append(info.systemLocation());
    return names;
}

} // namespace FootSwitchPorts
