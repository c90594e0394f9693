#pragma once

#include <QString>

// The lock file that serial tools on this system agree on: "LCK..<name>" in
// the system lock directory, holding the owner's PID as ten-column ASCII
// decimal and a line feed. A lock whose PID is no longer alive is stale.
class ComPortLock {
public:
    ComPortLock() = default;
    ~ComPortLock();
    ComPortLock(const ComPortLock &) = delete;
    ComPortLock &operator=(const ComPortLock &) = delete;

    // Takes the lock for the device. Returns 0, or EBUSY when a live process
    // holds it. A lock directory that is missing or not writable is no
    // failure: the port is then opened without a lock file.
    int acquire(const QString &devicePath);
    void release();
    bool held() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }

    // The lock file's name for a device: "/dev/pts/3" gives "LCK..pts_3".
    static QString lockName(const QString &devicePath);
    // /run/lock, else /var/lock; an empty text when neither exists.
    static QString directory();
    // Replaces the system lock directory (tests); an empty text restores it.
    static void setDirectory(const QString &dir);

private:
    QString m_path;
};
