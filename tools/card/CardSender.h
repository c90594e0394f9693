#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>

class TComPort;

// The command line and the padded text of a write on one port, driven by the
// event loop: each turn writes bytes (one per write) for a few milliseconds or
// up to the end of a packet, and a packet's pause is a timer, so any number of
// ports keep their own pacing side by side on one thread. stop() takes effect
// before the next byte.
class CardSender : public QObject {
    Q_OBJECT

public:
    enum class End { Done, Stopped, Failed };

    explicit CardSender(QObject *parent = nullptr);

    // Starts at the next turn of the event loop; finished() follows.
    void start(TComPort &port, const QByteArray &command, const QByteArray &data, int32_t delayMs);
    // Ends it before its next byte: finished(Stopped), at once.
    void stop();
    qsizetype written() const { return m_written < 0 ? 0 : m_written; } // data bytes
    QString message() const { return m_message; }                       // of a Failed end

signals:
    void progress(qsizetype written, qsizetype total);
    void finished(CardSender::End end);

private:
    void step();
    void end(End how);

    TComPort *m_port = nullptr; // while running
    QByteArray m_command;
    QByteArray m_data;
    int32_t m_delayMs = 0;
    qsizetype m_written = -1; // -1: the command line is still to go
    QString m_message;
    QTimer m_next;
};
