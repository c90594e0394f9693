/*
 * Turns timed chunks of serial bytes into log text, appended to the caller's out buffer.
 * received() gathers bytes in m_line across calls until a line end or a pause closes it; sent()
 * and note() go through line(), which writes that unfinished line first, so the text keeps the
 * order of the calls. There is no timer or lock inside: the caller watches gapDeadline(), calls
 * idle() when it passes and finish() at the end, and must not let calls overlap.
 */
#include "components/sessionlog/LogLines.h"

#include <algorithm>
#include <cstring>

LogLines::LogLines(Steady::time_point anchor, Wall::time_point wallAnchor)
    : m_anchor(anchor)
    , m_wallAnchor(wallAnchor)
{
}

void LogLines::received(QByteArrayView bytes, Steady::time_point arrival, QByteArray &out)
{
    if (bytes.isEmpty())
        return;
    // The gap is checked here too, so a late idle() cannot join two lines: after a byte at 0 ms, a
    // chunk at 499 ms continues the line and one at 500 ms starts another.
    if (!m_line.isEmpty() && arrival - m_last >= kQuietGap)
        endLine(out);
    qsizetype from = 0;
    const qsizetype n = bytes.size();
    while (from < n) {
        // The CR may have come in an earlier chunk. An LF now joins its line; another byte ends
        // that line and is taken up by the next turn as the start of a new one.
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
    m_second.stamp(m_wallAnchor + std::chrono::duration_cast<Wall::duration>(at - m_anchor), out);
    out.append(' ').append(mark).append(' ');
    escape(bytes, out);
    out.append('\n');
}

// Needs a non-empty m_line, or m_first would be an older line's time. Clearing m_cr matters when a
// gap ends a line at its CR: an LF after that starts a line of its own.
void LogLines::endLine(QByteArray &out)
{
    m_second.stamp(m_wallAnchor + std::chrono::duration_cast<Wall::duration>(m_first - m_anchor),
                   out);
    out.append(" < ");
    escape(m_line, out);
    out.append('\n');
    m_line.clear();
    m_cr = false;
}

namespace {

// Room for `more` bytes at the end of out, growing it geometrically; where they go.
char *extend(QByteArray &out, qsizetype more)
{
    const qsizetype size = out.size();
    if (out.capacity() < size + more)
        out.reserve(std::max(size + more, 2 * out.capacity()));
    out.resize(size + more);
    return out.data() + size;
}

// Fills exactly width places from the right with leading zeros, so 7 at width 2 gives 07. The
// value must not be negative.
void digits(char *at, long long value, int width)
{
    for (int i = width - 1; i >= 0; --i, value /= 10)
        at[i] = char('0' + value % 10);
}

} // namespace

void LogLines::Second::set(std::time_t secs)
{
    std::tm tm{};
    ::localtime_r(&secs, &tm);
    std::memcpy(text, "0000-00-00 00:00:00.", 20);
    digits(text, tm.tm_year + 1900, 4);
    digits(text + 5, tm.tm_mon + 1, 2);
    digits(text + 8, tm.tm_mday, 2);
    digits(text + 11, tm.tm_hour, 2);
    digits(text + 14, tm.tm_min, 2);
    digits(text + 17, tm.tm_sec, 2);
    // The sign is taken off first, as digits() cannot write it: -12600 seconds are -210 minutes,
    // written -03:30.
    const long offset = tm.tm_gmtoff / 60;
    const long absOffset = offset < 0 ? -offset : offset;
    std::memcpy(zone, "+00:00", 6);
    zone[0] = offset < 0 ? '-' : '+';
    digits(zone + 1, absOffset / 60, 2);
    digits(zone + 4, absOffset % 60, 2);
    this->secs = secs;
    valid = true;
}

void LogLines::Second::stamp(Wall::time_point t, QByteArray &out)
{
    using namespace std::chrono;
    // Rounding down, not towards zero, keeps us - s within 0 to 999999 even for times before 1970.
    const auto us = floor<microseconds>(t.time_since_epoch());
    const auto s = floor<seconds>(us);
    if (!valid || secs != std::time_t(s.count()))
        set(std::time_t(s.count()));
    // "YYYY-MM-DD HH:MM:SS." 20, the microseconds 6, "+HH:MM" 6.
    char *at = extend(out, 32);
    std::memcpy(at, text, 20);
    digits(at + 20, (us - s).count(), 6);
    std::memcpy(at + 26, zone, 6);
}

void LogLines::stamp(Wall::time_point t, QByteArray &out)
{
    Second().stamp(t, out);
}

void LogLines::escape(QByteArrayView bytes, QByteArray &out)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const qsizetype size = out.size();
    // Room for the worst case, four characters per byte, so the loop needs no bounds check; the
    // last resize drops what was not used.
    char *const start = extend(out, 4 * bytes.size());
    char *at = start;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            *at++ = '\\';
            *at++ = '\\';
        } else if (c >= 0x20 && c < 0x7F) {
            *at++ = ch;
        } else {
            *at++ = '\\';
            *at++ = 'x';
            *at++ = hex[c >> 4];
            *at++ = hex[c & 15];
        }
    }
    out.resize(size + (at - start));
}
