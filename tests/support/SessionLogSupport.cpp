/*
 * Reads log files back and turns their escaped lines into the original bytes, so tests can compare
 * them with the traffic.
 */
#include "support/SessionLogSupport.h"

#include <QFile>

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "(missing)";
    return file.readAll();
}

QByteArray logLineBytes(const QByteArray &text, char mark)
{
    // "2026-12-25 23:15:15.123456+00:00 < ": the stamp, a blank, the mark, a blank.
    constexpr qsizetype kPrefix = 35;
    QByteArray bytes;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype end = text.indexOf('\n', at);
        if (end < 0)
            end = text.size();
        // The mark sits at offset 33. One character less than the full prefix is enough, so a line
        // without its last blank passes and adds nothing.
        if (end - at >= kPrefix - 1 && text[at + kPrefix - 2] == mark) {
            for (qsizetype i = at + kPrefix; i < end; ++i) {
                if (text[i] != '\\') {
                    bytes.append(text[i]);
                } else if (text[i + 1] == '\\') {
                    bytes.append('\\');
                    ++i;
                } else {
                    // For \x0A the two digits at i + 2 give byte 10; with the loop's own step, i
                    // moves on by four.
                    bytes.append(char(QByteArray(text.constData() + i + 2, 2).toInt(nullptr, 16)));
                    i += 3;
                }
            }
        }
        at = end + 1;
    }
    return bytes;
}
