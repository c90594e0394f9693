#pragma once

#include <QByteArray>
#include <QFrame>
#include <QString>

#include "protocol/BlockTransfer.h"

class QLabel;
class QPushButton;

// A thin bar of one line over the lower edge of a pane: where a running
// transfer stands, with a Stop button; afterwards how it ended.
class TransferBar : public QFrame {
    Q_OBJECT

public:
    explicit TransferBar(QWidget *parent);

    // Lies over the lower edge of pane, a sibling of it.
    void placeOver(const QWidget &pane);
    void setText(const QString &text);
    QString text() const;
    QPushButton *stopButton() const { return m_stop; }

    // "3 of 118 blocks sent, 1920 bytes/s, 0:41 left".
    static QString progressText(qsizetype written, qsizetype total, int32_t blockSize,
                                qint64 elapsedMs);
    // "118 blocks sent in 0:49", or how far it got when it did not end.
    static QString endText(BlockTransfer::End end, qsizetype written, qsizetype total,
                           int32_t blockSize, qint64 elapsedMs);
    // The first line with text in what the board sent, its escape sequences and
    // control characters left out; empty while no such line is complete.
    static QString firstLine(const QByteArray &received);

private:
    QLabel *m_text;
    QPushButton *m_stop;
};
