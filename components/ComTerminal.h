#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QColor>
#include <QFont>

class TComPort;

enum class TTermEmulation { teVT100orANSI, teVT52, teNone };
enum class TTermCaret { tcBlock, tcUnderline };
enum class TArrowKeys { akTerminal, akWindows };

// A character terminal bound to a serial port: shows what the port receives,
// sends what the operator types.
class TComTerminal : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TComTerminal(QWidget *parent = nullptr);
    ~TComTerminal() override;

    TComPort *ComPort() const { return m_port; }
    void setComPort(TComPort *port);

    bool LocalEcho() const { return m_localEcho; }
    void setLocalEcho(bool v) { m_localEcho = v; }
    bool SendLF() const { return m_sendLF; }
    void setSendLF(bool v) { m_sendLF = v; }
    bool AppendLF() const { return m_appendLF; }
    void setAppendLF(bool v) { m_appendLF = v; }
    bool WrapLines() const { return m_wrapLines; }
    void setWrapLines(bool v);
    bool Force7Bit() const { return m_force7Bit; }
    void setForce7Bit(bool v) { m_force7Bit = v; }
    TTermCaret Caret() const { return m_caret; }
    void setCaret(TTermCaret v);
    TTermEmulation Emulation() const { return m_emulation; }
    void setEmulation(TTermEmulation v);
    int Columns() const { return m_columns; }
    void setColumns(int v);
    int Rows() const { return m_rows; }
    void setRows(int v);
    TArrowKeys ArrowKeys() const { return m_arrowKeys; }
    void setArrowKeys(TArrowKeys v) { m_arrowKeys = v; }
    QFont Font() const { return font(); }
    void setFont(const QFont &f);
    QColor Color() const { return m_color; }
    void setColor(const QColor &c);

    // While false, typed characters are dropped (a transfer owns the line).
    void setTypingAllowed(bool allowed) { m_typingAllowed = allowed; }

    // Empties every cell, puts the caret top left, repaints.
    void ClearDisplay();
    // The modal setup form; "OK" applies all its choices.
    void ShowTerminalSetup();

    // A block of received bytes, as the bound port delivers it.
    void receiveBlock(const QByteArray &data);

signals:
    // Raised once per received block, after the line-feed insertion and before
    // the block is shown; the block is shown as the handler leaves it.
    void StrRecieved(QByteArray &str);

private:
    TComPort *m_port = nullptr;
    bool m_localEcho = true;
    bool m_sendLF = true;
    bool m_appendLF = true;
    bool m_wrapLines = true;
    bool m_force7Bit = false;
    TTermCaret m_caret = TTermCaret::tcBlock;
    TTermEmulation m_emulation = TTermEmulation::teVT100orANSI;
    int m_columns = 64;
    int m_rows = 100;
    TArrowKeys m_arrowKeys = TArrowKeys::akTerminal;
    QColor m_color = Qt::black;
    bool m_typingAllowed = true;
};
