#pragma once

#include <QByteArray>
#include <QString>

// The received text held for the editor until "C&lear": every block the terminal hands on,
// in arrival order, with no limit.
class Capture {
public:
    // What the editor opens with: the text less the flow-control bytes. When that does not
    // fit its room, the most recent part that does, and the notice that says what was left out.
    struct ForEditor {
        QByteArray text;
        // Bytes before the part, the flow-control ones not counted.
        qsizetype leftOut = 0;
        // Empty when nothing was left out.
        QString notice;
    };

    void append(const QByteArray &block) { m_text += block; }
    void clear() { m_text.clear(); }
    const QByteArray &text() const { return m_text; }
    // room: the bytes the editor can still take for the text; less than none counts as none.
    ForEditor forEditor(qsizetype room) const;

private:
    QByteArray m_text;
};
