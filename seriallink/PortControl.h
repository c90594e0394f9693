#pragma once

#include <QObject>
#include <QString>

class TComLed;
class TComPort;
class TComTerminal;

// The port frame's side of the serial port: what the frame's edits give the
// port at opening, and the binding of the terminal pane and the lamps.
class PortControl : public QObject {
    Q_OBJECT

public:
    explicit PortControl(TComPort &port, QObject *parent = nullptr);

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
    void close();

    // The pane shows what the port receives and types to it.
    void bindTerminal(TComTerminal &terminal);
    // The four lamps of the port frame, each given its signal and colour,
    // follow the port by themselves.
    void bindLamps(TComLed &connected, TComLed &transmit, TComLed &receive, TComLed &cts);

private:
    TComPort &m_port;
};
