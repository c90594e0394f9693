#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/WakePipe.h"

// The far end of a serial line for tests: a pseudo-terminal whose master side
// is read continuously on a thread of its own, so the tool's writes never stall.
class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    bool isOpen() const { return m_master >= 0; }
    int masterFd() const { return m_master; }
    // The tool's side, held open by the far end: tcgetattr on it shows what
    // the tool gave the driver.
    int slaveFd() const { return m_slave; }
    QString slavePath() const { return m_slavePath; }

    // Sends bytes to the tool's side.
    bool write(const QByteArray &bytes);

    // Everything received from the tool so far.
    QByteArray received() const;
    // Waits until at least n bytes have arrived in all, or the guard time
    // (a hang guard, not a timing assertion) has passed.
    bool waitForBytes(qsizetype n, int guardMs = 10000) const;
    void clearReceived();

    // When on, everything the tool sends comes straight back, as from a board that echoes.
    void setEcho(bool on) { m_echo = on; }

    // Closes the master side: the tool's side sees a hang-up, and opening the name fails.
    void closeMaster();

    // Stops reading, so that what the tool writes stays in the line's queue.
    void pauseReading(bool paused);

private:
    void readLoop();

    int m_master = -1;
    int m_slave = -1;
    WakePipe m_wake;
    QString m_slavePath;
    std::thread m_reader;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_echo{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    QByteArray m_received;
};

// Fills a paused far end's line from the tool's side until it takes nothing
// more, so that the tool's writes would block; returns the bytes it wrote.
QByteArray fillLine(Pty &pty);
