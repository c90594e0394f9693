#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>

class TComPort;

// Answers to the far end's requests, sent so that they never hold the
// window: what the port does not take at once waits and is offered again
// now and then; what it has not taken within a short bound is dropped
// without a word (they are not the operator's writes).
class AnswerQueue : public QObject {
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;
    // How long an answer may wait at most; less when the port's write
    // time-out for it is shorter.
    static constexpr std::chrono::milliseconds Bound{100};
    static constexpr std::chrono::milliseconds RetryInterval{5};

    // allowed() false drops every waiting answer (a transfer owns the line).
    AnswerQueue(TComPort &port, std::function<bool()> allowed, QObject *parent = nullptr);

    void push(const QByteArray &answer);
    void clear();
    bool isEmpty() const { return m_waiting.empty(); }
    // Bytes given up so far.
    qint64 dropped() const { return m_dropped; }

signals:
    // The last waiting answer has been sent or dropped.
    void emptied();

private:
    struct Waiting {
        QByteArray bytes;
        Clock::time_point until;
    };
    void offer();

    TComPort &m_port;
    std::function<bool()> m_allowed;
    std::deque<Waiting> m_waiting;
    QTimer m_retry;
    bool m_offering = false;
    quint64 m_clears = 0; // tells an offer that the queue was emptied under it
    qint64 m_dropped = 0;
};
