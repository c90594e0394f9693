#pragma once

#include <QWidget>

enum class TLedKind { lkRedLight, lkGreenLight, lkYellowLight, lkBlueLight };

// A signal lamp: lit or dark as its binding sets it.
class TComLed : public QWidget {
    Q_OBJECT

public:
    explicit TComLed(QWidget *parent = nullptr);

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
    TLedKind m_kind = TLedKind::lkRedLight;
    bool m_lit = false;
};
