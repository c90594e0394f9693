#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "components/sessionlog/SessionLog.h"

// Clocks the test sets, and a disk that fills after a number of bytes.
class FakeSystem : public SessionLogSystem {
public:
    std::chrono::steady_clock::time_point now() override
    {
        if (realClocks)
            return SessionLogSystem::now();
        return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(steady.load()));
    }
    std::chrono::system_clock::time_point wallNow() override
    {
        if (realClocks)
            return SessionLogSystem::wallNow();
        return std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::nanoseconds(wall.load())));
    }
    ssize_t write(int fd, const void *data, size_t size) override
    {
        const qint64 left = room.load();
        if (left == 0) {
            errno = ENOSPC;
            return -1;
        }
        const size_t n = left < 0 ? size : std::min<size_t>(size, size_t(left));
        const ssize_t written = SessionLogSystem::write(fd, data, n);
        if (written > 0 && left > 0)
            room -= written;
        return written;
    }
    int dataSync(int fd) override
    {
        ++syncs;
        std::unique_lock lock(m_syncMutex);
        m_syncing = true;
        m_syncChanged.notify_all();
        m_syncChanged.wait(lock, [&] { return !m_holdSyncs; });
        m_syncing = false;
        return SessionLogSystem::dataSync(fd);
    }
    // While on, a sync does not return: a disk that takes long.
    void holdSyncs(bool hold)
    {
        std::lock_guard lock(m_syncMutex);
        m_holdSyncs = hold;
        m_syncChanged.notify_all();
    }
    // Until a sync has begun; false after a hang guard.
    bool waitSyncing()
    {
        std::unique_lock lock(m_syncMutex);
        return m_syncChanged.wait_for(lock, std::chrono::seconds(20), [&] { return m_syncing; });
    }
    void advance(std::chrono::nanoseconds by) { steady += by.count(); }

    // The machine's clocks in place of those below, for a log fed by a real port.
    bool realClocks = false;
    std::atomic<qint64> steady{std::chrono::nanoseconds(std::chrono::seconds(1000)).count()};
    // 2026-12-25 23:15:15 UTC.
    std::atomic<qint64> wall{std::chrono::nanoseconds(std::chrono::seconds(1798240515)).count()};
    std::atomic<qint64> room{-1}; // bytes the disk still takes; -1: no end
    std::atomic<int> syncs{0};

private:
    std::mutex m_syncMutex;
    std::condition_variable m_syncChanged;
    bool m_holdSyncs = false;
    bool m_syncing = false;
};

// A file's bytes, or "(missing)".
QByteArray contentOf(const QString &path);

// The bytes the lines of a timestamped log marked `mark` ('<' received, '>' sent) stand
// for, in order.
QByteArray logLineBytes(const QByteArray &text, char mark);
