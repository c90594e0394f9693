#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>

class BlockTransfer;
class TComPort;

// The command line and the padded text of a write on one port, started from
// the event loop and ended by a signal, with stop() taking effect before the
// next byte. Each run keeps its own pacing through it.
class CardSender : public QObject {
    Q_OBJECT

public:
    enum class End { Done, Stopped, Failed };

    explicit CardSender(QObject *parent = nullptr);

    // The transfer lives until finished().
    void start(TComPort &port, const QByteArray &command, BlockTransfer &transfer, int32_t delayMs);
    void stop() { m_stopped = true; }
    qsizetype written() const { return m_written; }
    QString message() const { return m_message; } // of a Failed end

signals:
    void progress(qsizetype written, qsizetype total);
    void finished(CardSender::End end);

private:
    bool m_stopped = false;
    qsizetype m_written = 0;
    QString m_message;
};
