#pragma once

#include <QWidget>

#include "components/serialport/ComPort.h"

enum class TLedKind { lkRedLight, lkGreenLight, lkYellowLight, lkBlueLight };

// A signal lamp bound to a port: lit while its signal is active.
class TComLed : public QWidget {
    Q_OBJECT

public:
    explicit TComLed(QWidget *parent = nullptr);

    TComPort *ComPort() const { return m_port; }
    void setComPort(TComPort *port);
    TLedSignal LedSignal() const { return m_signal; }
    void setLedSignal(TLedSignal s) { m_signal = s; }
    TLedKind Kind() const { return m_kind; }
    void setKind(TLedKind k);

    bool isLit() const { return m_lit; }
    // Shows the state, then lets the window handle its pending events, so that
    // a handler that writes byte by byte keeps the window alive.
    void setState(bool lit);

    QSize sizeHint() const override { return {25, 17}; }
    // Where the lamp's picture lies in it: a neighbour may come up to that, not further.
    static QRect lampRect();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void portSignal(TLedSignal s, bool on);

    TComPort *m_port = nullptr;
    QMetaObject::Connection m_connection;
    TLedSignal m_signal = TLedSignal::lsConn;
    TLedKind m_kind = TLedKind::lkRedLight;
    bool m_lit = false;
};
