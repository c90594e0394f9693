#pragma once

#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <sys/types.h>

// An sredird for one test, in front of a serial device (a pseudo-terminal).
// sredird serves one telnet connection on its standard input and output, as
// inetd starts it: a child of ours listens on 127.0.0.1 at a free port, takes
// the first connection and becomes sredird on it. Killed with the object.
class Sredird {
public:
    // The sredird program, or an empty text when it is not installed.
    static QString program();

    explicit Sredird(const QString &device);
    ~Sredird();
    Sredird(const Sredird &) = delete;
    Sredird &operator=(const Sredird &) = delete;

    // Listening (or serving); else error() says why not.
    bool isRunning() const { return m_pid > 0; }
    QString error() const { return m_error; }

    QString rfc2217Name() const; // rfc2217://127.0.0.1:<port>

    // Kills the server: its connection goes with it.
    void stop();

private:
    QTemporaryDir m_dir; // its lock file
    pid_t m_pid = -1;
    uint16_t m_port = 0;
    QString m_error;
};
