#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

#include "components/serialport/PortSettings.h"

class AnswerQueue;
class TComLed;
class TComPort;
class TComTerminal;
class TerminalSession;

// The port frame's side of the serial port: what the frame's edits give the
// port at opening, the binding of the terminal pane and the lamps, and the
// reopening of a lost device when the port's Reconnect is on.
//
// Reconnecting: when the open port's device vanishes, the port is closed and
// its name is watched (inotify on the folder that will hold it, and a slow
// timer for what inotify does not see, such as a virtual port's owner taking
// its lock). Once the name leads to a terminal device again (a virtual port
// to a live owner's), the port is opened on it with the same settings, and
// the connection lamp and its hint say so. The wait ends when the operator
// closes the port, changes its name or turns Reconnect off.
class PortControl : public QObject {
    Q_OBJECT

public:
    explicit PortControl(TComPort &port, QObject *parent = nullptr);
    ~PortControl() override;

    TComPort &port() const { return m_port; }

    // The texts of the port frame's edits, read at each opening.
    struct FrameFields {
        QString readMultiplier;  // edRTO
        QString writeMultiplier; // edWTO
        QString inputSize;       // edInBuff
        QString outputSize;      // edOutBuff
    };
    // Converts each field in turn and gives it to the port, then opens it. A
    // field that is no integer ends the opening; those before it stay given.
    void open(const FrameFields &fields);
    // Closes the port, and ends a wait for a lost device.
    void close();
    // Open as the operator sees it: the port is open, or its lost device is awaited.
    bool isOpen() const;
    bool reconnecting() const { return m_wait != nullptr; }

    // The session takes what the port receives, and types and answers to it.
    // Its answers never hold the window (AnswerQueue).
    void bindSession(TerminalSession &session);
    // The bound session's answers; nullptr while none is bound.
    const AnswerQueue *answers() const;
    // The pane's session, bound as above.
    void bindTerminal(TComTerminal &terminal);
    // The four lamps of the port frame, each given its signal and colour,
    // follow the port by themselves; the connection lamp's hint tells of a
    // lost device and its return.
    void bindLamps(TComLed &connected, TComLed &transmit, TComLed &receive, TComLed &cts);
    // One lamp lit while the port's signal is on.
    QMetaObject::Connection bindLamp(TComLed &lamp, TLedSignal signal);

signals:
    // The lost device is back and the port open on it, maybe under another name.
    void reconnected();
    // One look for the lost device has been made, whatever it found.
    void reconnectChecked();

private:
    struct Wait;
    struct Line;
    void opened();
    void deviceGone();
    void stopWaiting();
    void check();
    QString awaitedDevice() const;
    QString followedName() const;
    QStringList watchedFolders(const QString &device) const;
    // The connection lamp's hint; an empty text gives back the lamp's own.
    void setHint(const QString &text);

    TComPort &m_port;
    QPointer<TComLed> m_connLamp;
    QString m_designHint;
    // What the name led to when the port last opened.
    bool m_openedVirtual = false;
    QStringList m_stableNames;
    std::unique_ptr<Wait> m_wait;
    std::unique_ptr<Line> m_line;
};
