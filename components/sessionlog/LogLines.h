#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <chrono>
#include <ctime>
#include <optional>

// The timestamped log's text: one line per received line, stamped at its first byte,
// sent bytes and notes on lines of their own. Bytes that are not printable ASCII are
// written as \xNN and the backslash as \\, so the text is valid UTF-8 and each line
// turns back into its bytes (line ends included: a line ended by CR LF ends in
// \x0D\x0A). Pure: the caller gives every time and takes the text.
class LogLines {
public:
    using Steady = std::chrono::steady_clock;
    using Wall = std::chrono::system_clock;

    // A board that prompts without a line end: its line ends after this long quiet.
    static constexpr std::chrono::milliseconds kQuietGap{500};

    // Stamps are the anchor's wall-clock time plus the monotonic time since it, so
    // they never go backwards when the wall clock is set back.
    LogLines(Steady::time_point anchor, Wall::time_point wallAnchor);

    void received(QByteArrayView bytes, Steady::time_point arrival, QByteArray &out);
    void sent(QByteArrayView bytes, Steady::time_point at, QByteArray &out);
    // A line that is not the line's bytes: the port opened, the device lost...
    void note(QByteArrayView text, Steady::time_point at, QByteArray &out);
    // Ends an unfinished received line once `now` is past gapDeadline().
    void idle(Steady::time_point now, QByteArray &out);
    // When the unfinished received line ends unless more comes.
    std::optional<Steady::time_point> gapDeadline() const;
    // Writes out the unfinished line.
    void finish(QByteArray &out);

    // "2026-12-25 23:15:15.123456+00:00": local time with its UTC offset.
    static void stamp(Wall::time_point t, QByteArray &out);
    static void escape(QByteArrayView bytes, QByteArray &out);

private:
    // The stamp's text up to the second, kept while stamps fall in the same second.
    struct Second {
        void set(std::time_t secs);
        void stamp(Wall::time_point t, QByteArray &out);
        std::time_t secs = 0;
        bool valid = false;
        char text[20]; // "YYYY-MM-DD HH:MM:SS."
        char zone[6];  // "+HH:MM"
    };

    void line(char mark, QByteArrayView bytes, Steady::time_point at, QByteArray &out);
    void endLine(QByteArray &out);

    Steady::time_point m_anchor;
    Wall::time_point m_wallAnchor;
    QByteArray m_line; // the unfinished received line
    Steady::time_point m_first, m_last;
    bool m_cr = false; // it ends in CR: an LF next still belongs to it
    Second m_second;
};
