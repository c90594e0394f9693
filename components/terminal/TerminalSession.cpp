#include "components/terminal/TerminalSession.h"

#include <algorithm>
#include <cstring>

TerminalSession::TerminalSession(QObject *parent)
    : QObject(parent)
{
}

TerminalSession::~TerminalSession() = default;

void TerminalSession::setWrapLines(bool v)
{
    m_screen.setWrapLines(v);
    emit screenChanged();
}

void TerminalSession::setEmulation(TTermEmulation v)
{
    // Choosing the one in force again keeps a half-read sequence; a choice
    // also ends a VT52 mode that the peer chose.
    if (v != m_parser.emulation() || v != m_parser.activeEmulation())
        m_parser.setEmulation(v);
}

void TerminalSession::setGridSize(int columns, int rows)
{
    columns = std::clamp(columns, 1, TerminalScreen::MaxColumns);
    rows = std::clamp(rows, 1, TerminalScreen::MaxRows);
    if (columns == m_screen.configuredColumns() && columns == m_screen.columns() &&
        rows == m_screen.rows())
        return;
    m_screen.resize(columns, rows);
    emit screenChanged();
}

void TerminalSession::receiveBlock(const QByteArray &data)
{
    const qsizetype crs = m_appendLF ? std::count(data.cbegin(), data.cend(), '\r') : 0;
    QByteArray str;
    if (crs == 0) {
        str = data;
    } else {
        // Into the buffer of the block before: no new memory for every block.
        str.swap(m_lineFeedBuffer);
        str.resize(data.size() + crs);
        const char *from = data.constData();
        const char *const end = from + data.size();
        char *to = str.data();
        while (const void *hit = std::memchr(from, '\r', size_t(end - from))) {
            const size_t n = size_t(static_cast<const char *>(hit) + 1 - from);
            std::memcpy(to, from, n);
            to += n;
            *to++ = '\n';
            from += n;
        }
        std::memcpy(to, from, size_t(end - from));
    }
    emit StrRecieved(str);

    const QByteArray replies = show(str);
    // Not while a transfer owns the line: an answer would land in its data.
    if (!replies.isEmpty() && canType())
        emit answer(replies);
    // Kept unless the handler holds on to it.
    if (crs != 0 && str.isDetached())
        m_lineFeedBuffer.swap(str);
}

QByteArray TerminalSession::show(const QByteArray &bytes)
{
    m_parser.feed(bytes);
    emit screenChanged();
    if (m_parser.takeBell())
        emit bell();
    return m_parser.takeReplies();
}

bool TerminalSession::canType() const
{
    return m_typingAllowed && m_line && m_line->isOpen();
}

void TerminalSession::sendTyped(char byte)
{
    const QByteArray one(1, byte);
    m_line->send(one);
    if (m_localEcho) {
        // Shown like received text, but not raised (the capture never sees it)
        // and never answered.
        show(one);
    }
}

void TerminalSession::type(const QByteArray &bytes)
{
    for (const char b : bytes) {
        // The port may close while a write lets other events run.
        if (!canType())
            return;
        sendTyped(b);
        if (b == '\r' && (m_sendLF || m_parser.newLineMode())) {
            if (!canType())
                return;
            sendTyped('\n');
        }
    }
}

void TerminalSession::sendKeys(const QByteArray &bytes)
{
    if (canType())
        m_line->send(bytes);
}
