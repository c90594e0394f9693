#pragma once

#include <QByteArray>
#include <QObject>

#include "components/terminal/TerminalParser.h"
#include "components/terminal/TerminalScreen.h"
#include "components/terminal/TerminalTypes.h"

// The line a session types to, given by whatever binds it to a port.
class TerminalLine {
public:
    virtual ~TerminalLine() = default;
    virtual bool isOpen() const = 0;
    // Returns once the bytes are written; throws when they cannot be.
    virtual void send(const QByteArray &bytes) = 0;
};

// A character terminal without its window: the screen, the parser over it,
// the steps a received block goes through before it is shown, and typing.
// Its view draws the screen when told that it changed and hands it keys.
class TerminalSession : public QObject {
    Q_OBJECT

public:
    explicit TerminalSession(QObject *parent = nullptr);
    ~TerminalSession() override;

    // Not owned; nullptr while unbound (typing does nothing then).
    void setLine(TerminalLine *line) { m_line = line; }

    bool LocalEcho() const { return m_localEcho; }
    void setLocalEcho(bool v) { m_localEcho = v; }
    bool SendLF() const { return m_sendLF; }
    void setSendLF(bool v) { m_sendLF = v; }
    bool AppendLF() const { return m_appendLF; }
    void setAppendLF(bool v) { m_appendLF = v; }
    bool WrapLines() const { return m_screen.wrapLines(); }
    void setWrapLines(bool v);
    bool Force7Bit() const { return m_parser.force7Bit(); }
    void setForce7Bit(bool v) { m_parser.setForce7Bit(v); }
    TTermEmulation Emulation() const { return m_parser.emulation(); }
    void setEmulation(TTermEmulation v);
    // Clamped to the screen's limits; a change empties the screen, the same
    // size keeps it (unless the peer's 132 columns are in force).
    void setGridSize(int columns, int rows);

    // While false, typed characters are dropped and requests from the peer go
    // unanswered (a transfer owns the line).
    void setTypingAllowed(bool allowed) { m_typingAllowed = allowed; }
    bool typingAllowed() const { return m_typingAllowed; }

    // A block of received bytes, as the port delivers it.
    void receiveBlock(const QByteArray &data);
    // Typed bytes: each sent while the line is open, echoed with LocalEcho,
    // a CR followed by LF with SendLF.
    void type(const QByteArray &bytes);
    // Sent as they are while the line is open (a cursor key's sequence).
    void sendKeys(const QByteArray &bytes);

    TerminalScreen &screen() { return m_screen; }
    const TerminalScreen &screen() const { return m_screen; }
    const TerminalParser &parser() const { return m_parser; }

signals:
    // Raised once per received block, after the line-feed insertion and before
    // the block is shown; the block is shown as the handler leaves it.
    void StrRecieved(QByteArray &str);
    // What the peer asked to be answered; to be sent without holding anyone up.
    void answer(const QByteArray &bytes);
    // The screen's content or caret changed.
    void screenChanged();
    void bell();

private:
    // Bytes onto the screen; returns what the peer asked to be answered.
    QByteArray show(const QByteArray &bytes);
    bool canType() const;
    void sendTyped(char byte);

    TerminalScreen m_screen;
    TerminalParser m_parser{m_screen};
    TerminalLine *m_line = nullptr;
    bool m_localEcho = true;
    bool m_sendLF = true;
    bool m_appendLF = true;
    bool m_typingAllowed = true;
    QByteArray m_lineFeedBuffer; // memory for the next block with line feeds added
};
