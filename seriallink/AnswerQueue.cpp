/*
 * Keeps answers in order and offers the front one to the port, at once on a push and then from a
 * repeating timer while some are left. Bytes not taken stay at the front under their first
 * deadline. A refusal by the callback or a negative result from the port drops the whole queue.
 */
#include "seriallink/AnswerQueue.h"

#include <QScopeGuard>
#include <algorithm>

#include "components/serialport/ComPort.h"

AnswerQueue::AnswerQueue(TComPort &port, std::function<bool()> allowed, QObject *parent)
    : QObject(parent)
    , m_port(port)
    , m_allowed(std::move(allowed))
{
    m_retry.setInterval(RetryInterval);
    connect(&m_retry, &QTimer::timeout, this, &AnswerQueue::offer);
}

void AnswerQueue::push(const QByteArray &answer)
{
    if (answer.isEmpty())
        return;
    const Clock::time_point now = Clock::now();
    // Fixed here once, so a partly taken answer gains no extra time.
    m_waiting.push_back({answer, std::min(now + Bound, m_port.writeDeadline(answer.size()))});
    offer();
}

void AnswerQueue::clear()
{
    const bool waited = !m_waiting.empty();
    for (const Waiting &w : m_waiting)
        m_dropped += w.bytes.size();
    m_waiting.clear();
    ++m_clears;
    m_retry.stop();
    if (waited)
        emit emptied();
}

void AnswerQueue::offer()
{
    // The lamp lit by a write runs pending events, this timer's among them.
    if (m_offering)
        return;
    m_offering = true;
    const auto done = qScopeGuard([this] { m_offering = false; });
    if (!m_allowed()) {
        clear();
        return;
    }
    while (!m_waiting.empty()) {
        if (m_waiting.front().until <= Clock::now()) {
            m_dropped += m_waiting.front().bytes.size();
            m_waiting.pop_front();
            continue;
        }
        // A clear during the port's call removes the front entry; the changed count keeps the code
        // below from trimming or popping another one.
        const quint64 clears = m_clears;
        const QByteArray bytes = m_waiting.front().bytes;
        const qsizetype taken = m_port.offer(bytes);
        if (clears != m_clears) // closed meanwhile; what came since waits for the next turn
            break;
        if (taken < 0) {
            clear();
            return;
        }
        if (taken < bytes.size()) {
            m_waiting.front().bytes.remove(0, taken);
            break;
        }
        m_waiting.pop_front();
    }
    if (!m_waiting.empty()) {
        // Restarting a running timer would put off its next turn at every push.
        if (!m_retry.isActive())
            m_retry.start();
        return;
    }
    m_retry.stop();
    emit emptied();
}
