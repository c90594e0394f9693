#include "seriallink/PortControl.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTime>
#include <QTimer>

#include "components/controls/ComLed.h"
#include "components/serialport/ComPort.h"
#include "components/serialport/PortList.h"
#include "components/serialport/PortNames.h"
#include "components/serialport/net/NetPortName.h"
#include "components/sessionlog/SessionLog.h"
#include "components/terminal/TerminalSession.h"
#include "components/terminalview/ComTerminal.h"
#include "seriallink/AnswerQueue.h"
#include "seriallink/portlog/PortLog.h"
#include "util/Guard.h"
#include "util/Numbers.h"

namespace {

// Changes in a watched folder come in bursts (a device node, its links, its
// permissions): one look after the burst.
constexpr int kSettleMs = 50;
// For what the folders do not show; slow enough to cost nothing.
constexpr int kFallbackMs = 1000;

bool isCharacterDevice(const QString &path)
{
    return !path.isEmpty() && PortList::leadsToDevice(path, nullptr);
}

// The folder that will hold path, or the nearest one above it that exists now.
QString nearestFolder(const QString &path)
{
    QDir dir = QFileInfo(path).absoluteDir();
    while (!dir.exists() && !dir.isRoot())
        dir.setPath(QFileInfo(dir.path()).absolutePath());
    return dir.path();
}

} // namespace

struct PortControl::Wait {
    QString name;            // the port's name when its device was lost
    QStringList stableNames; // those that led to it
    QFileSystemWatcher watcher;
    QTimer settle;
    QTimer fallback;
    bool checking = false;
};

// The port as the session's line; its answers never wait for the port.
struct PortControl::Line : TerminalLine {
    explicit Line(TComPort &port)
        : port(port)
        , answers(port, [this] { return session && session->typingAllowed(); })
    {
    }
    ~Line() override
    {
        QObject::disconnect(received);
        QObject::disconnect(answered);
        if (session)
            session->setLine(nullptr);
    }
    bool isOpen() const override { return port.Connected(); }
    void send(const QByteArray &bytes) override { port.SendString(bytes); }

    TComPort &port;
    QPointer<TerminalSession> session;
    AnswerQueue answers;
    QMetaObject::Connection received;
    QMetaObject::Connection answered;
};

PortControl::PortControl(TComPort &port, QObject *parent)
    : QObject(parent)
    , m_port(port)
{
    connect(&m_port, &TComPort::ledSignal, this, [this](TLedSignal s, bool on) {
        if (s != TLedSignal::lsConn)
            return;
        if (on)
            opened();
        else {
            if (m_line) // those of the line just closed
                m_line->answers.clear();
            if (!m_wait) // closed, and no lost device awaited
                endLog();
        }
    });
    // Queued: the loss is reported from the middle of the port's event handling.
    connect(&m_port, &TComPort::deviceGone, this, &PortControl::deviceGone, Qt::QueuedConnection);
}

PortControl::~PortControl()
{
    endLog();
}

void PortControl::open(const FrameFields &fields)
{
    // Each field is given to the port as soon as it is read, so the time-outs and the
    // buffer are set twice: a field that fails to convert leaves those before it set.
    TComTimeouts timeouts = m_port.Timeouts();
    timeouts.ReadTotalMultiplier = Numbers::StrToInt(fields.readMultiplier);
    m_port.setTimeouts(timeouts);
    timeouts.WriteTotalMultiplier = Numbers::StrToInt(fields.writeMultiplier);
    m_port.setTimeouts(timeouts);
    TComBuffer buffer = m_port.Buffer();
    buffer.InputSize = Numbers::StrToInt(fields.inputSize);
    m_port.setBuffer(buffer);
    buffer.OutputSize = Numbers::StrToInt(fields.outputSize);
    m_port.setBuffer(buffer);
    m_port.setConnected(true);
}

void PortControl::close()
{
    stopWaiting();
    setHint({});
    m_port.setConnected(false);
    if (!m_port.Connected())
        endLog();
}

bool PortControl::isOpen() const
{
    return m_port.Connected() || m_wait;
}

void PortControl::bindSession(TerminalSession &session)
{
    m_line.reset();
    m_line = std::make_unique<Line>(m_port);
    m_line->session = &session;
    session.setLine(m_line.get());
    m_line->received =
        connect(&m_port, &TComPort::rxBlock, &session, &TerminalSession::receiveBlock);
    m_line->answered =
        connect(&session, &TerminalSession::answer, &m_line->answers, &AnswerQueue::push);
}

const AnswerQueue *PortControl::answers() const
{
    return m_line ? &m_line->answers : nullptr;
}

void PortControl::bindTerminal(TComTerminal &terminal)
{
    bindSession(terminal.session());
}

void PortControl::bindLamps(TComLed &connected, TComLed &transmit, TComLed &receive, TComLed &cts)
{
    const struct {
        TComLed &led;
        TLedSignal signal;
        TLedKind kind;
    } lamps[] = {{connected, TLedSignal::lsConn, TLedKind::lkRedLight},
                 {transmit, TLedSignal::lsTx, TLedKind::lkGreenLight},
                 {receive, TLedSignal::lsRx, TLedKind::lkYellowLight},
                 {cts, TLedSignal::lsCTS, TLedKind::lkYellowLight}};
    for (const auto &l : lamps) {
        l.led.setKind(l.kind);
        bindLamp(l.led, l.signal);
    }
    m_connLamp = &connected;
    m_designHint = connected.toolTip();
}

QMetaObject::Connection PortControl::bindLamp(TComLed &lamp, TLedSignal signal)
{
    return connect(&m_port, &TComPort::ledSignal, &lamp, [&lamp, signal](TLedSignal s, bool on) {
        if (s == signal)
            lamp.setState(on);
    });
}

void PortControl::opened()
{
    if (m_wait) {
        // The lost device is back: the same log goes on.
        if (m_log)
            m_log->log().event(SessionLog::Event::Back);
    } else {
        startLog();
    }
    // Known only while the owner lives: a lost virtual port is awaited as one,
    // never taken for the serial device of the same name.
    m_openedVirtual = !PortNames::virtualPortTarget(m_port.Port()).isEmpty();
    // Noted at every opening: Reconnect may be ticked while the port is open.
    m_stableNames.clear();
    if (!m_openedVirtual && NetPortName::kindOf(m_port.Port()) == NetPortName::Kind::None)
        m_stableNames = PortList::stableNamesOf(PortNames::devicePath(m_port.Port()));
}

void PortControl::deviceGone()
{
    if (m_log)
        m_log->log().event(SessionLog::Event::Lost);
    if (!m_port.Reconnect() || !m_port.Connected() || m_wait)
        return;
    // A server is not watched for: each look would be a connection attempt,
    // holding the window up to the write time-out while its host is silent.
    if (NetPortName::kindOf(m_port.Port()) != NetPortName::Kind::None)
        return;
    m_wait = std::make_unique<Wait>();
    m_wait->name = m_port.Port();
    m_wait->stableNames = m_stableNames;
    connect(&m_wait->watcher, &QFileSystemWatcher::directoryChanged, &m_wait->settle,
            qOverload<>(&QTimer::start));
    m_wait->settle.setSingleShot(true);
    m_wait->settle.setInterval(kSettleMs);
    connect(&m_wait->settle, &QTimer::timeout, this, &PortControl::check);
    m_wait->fallback.setInterval(kFallbackMs);
    connect(&m_wait->fallback, &QTimer::timeout, this, &PortControl::check);
    m_wait->fallback.start();
    setHint(tr("Device lost: waiting for %1 to come back").arg(m_wait->name));

    // Frees the device, its lock file and the watching thread while it is away.
    Guard::guarded([this] { m_port.Close(); });
    // The lamp's slot ran pending events: the operator may have closed the port meanwhile.
    if (m_wait)
        check();
}

void PortControl::stopWaiting()
{
    m_wait.reset();
}

QString PortControl::awaitedDevice() const
{
    return m_openedVirtual ? PortNames::virtualPortTarget(m_wait->name)
                           : PortNames::devicePath(m_wait->name);
}

void PortControl::check()
{
    if (!m_wait || m_wait->checking)
        return;
    // Opened by other means meanwhile: nothing left to wait for.
    if (m_port.Connected()) {
        stopWaiting();
        return;
    }
    // Another name or Reconnect turned off: this device is no longer wanted.
    if (m_port.Port() != m_wait->name || !m_port.Reconnect()) {
        stopWaiting();
        endLog();
        setHint({});
        return;
    }
    m_wait->checking = true;
    const QString name = m_wait->name;
    const QString device = awaitedDevice();
    // The name wins: the adapter is looked for elsewhere only while it leads to no
    // device. Anything but a device node (a file or folder in its place) is not opened.
    const QString openAs = isCharacterDevice(device) ? name : followedName();
    bool back = false;
    if (!openAs.isEmpty()) {
        m_port.setPort(openAs);
        try {
            m_port.Open();
        } catch (const std::exception &) {
            // Not ready yet (still being set up, or not a terminal): the next change tells.
        }
        back = m_port.Connected();
        // Still awaited under its own name.
        if (!back && m_port.Port() == openAs)
            m_port.setPort(name);
    }
    if (!m_wait) // the operator closed the port while the lamp ran pending events
        return;
    m_wait->checking = false;
    if (back) {
        stopWaiting();
        const QString at = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
        setHint(
            openAs == name
                ? tr("Reconnected to %1 at %2").arg(name, at)
                : tr("Reconnected to %1 (the adapter that was %2) at %3").arg(openAs, name, at));
        emit reconnected();
    } else {
        const QStringList folders = watchedFolders(device);
        if (m_wait->watcher.directories() != folders) {
            if (!m_wait->watcher.directories().isEmpty())
                m_wait->watcher.removePaths(m_wait->watcher.directories());
            m_wait->watcher.addPaths(folders);
        }
    }
    emit reconnectChecked();
}

// The lost adapter's device under another kernel name, named as the operator named
// the lost one where that name opens it; empty while none of its stable names leads
// to another device.
QString PortControl::followedName() const
{
    if (m_openedVirtual)
        return {};
    const QString lost = PortNames::devicePath(m_wait->name);
    for (const QString &stable : m_wait->stableNames) {
        const QString node = PortList::stableTarget(stable);
        if (node.isEmpty() || node == lost || !isCharacterDevice(node))
            continue;
        const QString kernelName = QFileInfo(node).fileName();
        if (!m_wait->name.contains(QLatin1Char('/')) && PortNames::devicePath(kernelName) == node)
            return kernelName;
        return node;
    }
    return {};
}

// Where the name, and the stable names, will appear (or the nearest folders above that
// exist now), sorted as the watcher keeps them.
QStringList PortControl::watchedFolders(const QString &device) const
{
    QStringList folders{nearestFolder(
        m_openedVirtual ? QDir(PortNames::virtualPortDir()).filePath(m_wait->name) : device)};
    for (const QString &stable : m_wait->stableNames)
        folders << nearestFolder(PortList::stableLink(stable));
    folders.sort();
    folders.removeDuplicates();
    return folders;
}

void PortControl::setHint(const QString &text)
{
    if (m_connLamp)
        m_connLamp->setToolTip(text.isEmpty() ? m_designHint : text);
}

void PortControl::startLog()
{
    endLog();
    if (!m_port.Log())
        return;
    m_log = new PortLog(m_port, m_logSystem, this);
    // Once per log; the port and the capture go on.
    connect(&m_log->log(), &SessionLog::stopped, this,
            [](const QString &message) { Guard::showError(message); });
    m_log->openInFolder();
}

void PortControl::endLog()
{
    // Its thread finishes the files; the window does not wait for the disk.
    if (!m_log)
        return;
    PortLog *log = std::exchange(m_log, nullptr);
    connect(&log->log(), &SessionLog::finished, log, &QObject::deleteLater);
    log->finish();
}
