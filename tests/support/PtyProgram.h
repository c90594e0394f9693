#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "support/WakePipe.h"

// The null-ended array of pointers execve takes, into texts that outlive it.
std::vector<char *> execPointers(std::vector<QByteArray> &texts);

// A program run on a pseudo-terminal of its own, as from an operator's
// terminal: what it writes there is collected on a thread of its own, so it
// never stalls. Killed, if still running, with the object.
class PtyProgram {
public:
    PtyProgram(const QString &program, const QStringList &arguments,
               const QProcessEnvironment &environment, unsigned short rows = 24,
               unsigned short columns = 80);
    ~PtyProgram();
    PtyProgram(const PtyProgram &) = delete;
    PtyProgram &operator=(const PtyProgram &) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    // Everything the program has written to its terminal so far.
    QByteArray output() const;
    // Waits until the output holds text, the terminal has closed, or the guard
    // time (a hang guard, not a timing assertion) has passed.
    bool waitForOutput(const QByteArray &text, int guardMs = 30000) const;

    // Waits for the program's end and for the last of its output: its status
    // as waitpid gives it, none when the guard time has passed first.
    std::optional<int> waitForExit(int guardMs = 30000);

    void kill(int signo);

private:
    void readLoop();

    pid_t m_pid = -1;
    int m_master = -1;
    WakePipe m_wake;
    std::optional<int> m_status;
    std::thread m_reader;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    QByteArray m_output;
    bool m_closed = false;
};
