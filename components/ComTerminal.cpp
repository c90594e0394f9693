// Placeholder pane until the terminal lands: it keeps the settings and shows nothing.
#include "components/ComTerminal.h"

#include "components/ComPort.h"

TComTerminal::TComTerminal(QWidget *parent)
    : QAbstractScrollArea(parent)
{
}

TComTerminal::~TComTerminal() = default;

void TComTerminal::setComPort(TComPort *port)
{
    // Stores the pointer without connecting any signal or taking ownership.
    m_port = port;
}

void TComTerminal::setWrapLines(bool v) { m_wrapLines = v; }
void TComTerminal::setCaret(TTermCaret v) { m_caret = v; }
void TComTerminal::setEmulation(TTermEmulation v) { m_emulation = v; }
void TComTerminal::setColumns(int v) { m_columns = v; }
void TComTerminal::setRows(int v) { m_rows = v; }
// The base call is qualified because this method hides it; unqualified, it would recurse without
// end.
void TComTerminal::setFont(const QFont &f) { QAbstractScrollArea::setFont(f); }
void TComTerminal::setColor(const QColor &c) { m_color = c; }
void TComTerminal::ClearDisplay() {}
void TComTerminal::ShowTerminalSetup() {}

void TComTerminal::receiveBlock(const QByteArray &data)
{
    // Slots get a non-const reference and may edit this copy; its shared bytes detach on the first
    // write, so data stays intact.
    QByteArray str = data;
    emit StrRecieved(str);
}
