#include "components/sessionlog/LogLines.h"

#include <cstdio>
#include <ctime>

LogLines::LogLines(Steady::time_point anchor, Wall::time_point wallAnchor)
    : m_anchor(anchor)
    , m_wallAnchor(wallAnchor)
{
}

void LogLines::received(QByteArrayView bytes, Steady::time_point arrival, QByteArray &out)
{
    if (bytes.isEmpty())
        return;
    if (!m_line.isEmpty() && arrival - m_last >= kQuietGap)
        endLine(out);
    qsizetype from = 0;
    const qsizetype n = bytes.size();
    while (from < n) {
        if (m_cr) {
            if (bytes[from] == '\n') {
                m_line.append('\n');
                ++from;
            }
            endLine(out);
            continue;
        }
        if (m_line.isEmpty())
            m_first = arrival;
        qsizetype end = from;
        while (end < n && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        if (end == n) {
            m_line.append(bytes.sliced(from));
            break;
        }
        m_line.append(bytes.sliced(from, end + 1 - from));
        from = end + 1;
        if (bytes[end] == '\n')
            endLine(out);
        else
            m_cr = true;
    }
    m_last = arrival;
}

void LogLines::sent(QByteArrayView bytes, Steady::time_point at, QByteArray &out)
{
    line('>', bytes, at, out);
}

void LogLines::note(QByteArrayView text, Steady::time_point at, QByteArray &out)
{
    line('*', text, at, out);
}

void LogLines::idle(Steady::time_point now, QByteArray &out)
{
    if (const auto deadline = gapDeadline(); deadline && now >= *deadline)
        endLine(out);
}

std::optional<LogLines::Steady::time_point> LogLines::gapDeadline() const
{
    if (m_line.isEmpty())
        return std::nullopt;
    return m_last + kQuietGap;
}

void LogLines::finish(QByteArray &out)
{
    if (!m_line.isEmpty())
        endLine(out);
}

void LogLines::line(char mark, QByteArrayView bytes, Steady::time_point at, QByteArray &out)
{
    // What was received before it comes first, even unfinished.
    finish(out);
    stamp(m_wallAnchor + std::chrono::duration_cast<Wall::duration>(at - m_anchor), out);
    out.append(' ').append(mark).append(' ');
    escape(bytes, out);
    out.append('\n');
}

void LogLines::endLine(QByteArray &out)
{
    stamp(m_wallAnchor + std::chrono::duration_cast<Wall::duration>(m_first - m_anchor), out);
    out.append(" < ");
    escape(m_line, out);
    out.append('\n');
    m_line.clear();
    m_cr = false;
}

void LogLines::stamp(Wall::time_point t, QByteArray &out)
{
    using namespace std::chrono;
    const auto us = floor<microseconds>(t.time_since_epoch());
    const auto s = floor<seconds>(us);
    const std::time_t secs = std::time_t(s.count());
    std::tm tm{};
    ::localtime_r(&secs, &tm);
    const long offset = tm.tm_gmtoff / 60;
    const long absOffset = offset < 0 ? -offset : offset;
    char text[64];
    const int len =
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%06lld%c%02ld:%02ld",
                      tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                      tm.tm_sec, static_cast<long long>((us - s).count()), offset < 0 ? '-' : '+',
                      absOffset / 60, absOffset % 60);
    out.append(text, len);
}

void LogLines::escape(QByteArrayView bytes, QByteArray &out)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    out.reserve(out.size() + bytes.size());
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\')
            out.append("\\\\", 2);
        else if (c >= 0x20 && c < 0x7F)
            out.append(ch);
        else {
            const char e[4] = {'\\', 'x', hex[c >> 4], hex[c & 15]};
            out.append(e, 4);
        }
    }
}
