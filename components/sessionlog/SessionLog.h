#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <sys/types.h>

// Time and the calls that reach the disk, so that tests can set the clocks and fail
// a write; the log calls them on its own thread and on the caller's.
class SessionLogSystem {
public:
    virtual ~SessionLogSystem() = default;
    virtual std::chrono::steady_clock::time_point now();
    virtual std::chrono::system_clock::time_point wallNow();
    // As write(2) and fdatasync(2).
    virtual ssize_t write(int fd, const void *data, size_t size);
    virtual int dataSync(int fd);
};

// The operator's record of the line: `<port>-YYYYMMDD-HHMMSS.log` holding exactly the
// bytes received, and with timestamps the `.txt` beside it (see LogLines). Every call
// only queues: a thread of the log's own makes the folder, opens the files and writes,
// so the caller never waits on the disk. Received bytes are written as soon as that
// thread wakes (well within 100 ms), synced at most once a second while they flow (by
// a second thread, so that a slow disk holds up no write) and at the end. The first failure stops
// the log and is told once by stopped().
class SessionLog : public QObject {
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;

    enum class Sent {
        Command, // a command line
        Typed,   // typed in the terminal
        Answer   // the terminal's answer to a request of the far end
    };
    enum class Event { Opened, Closed, Lost, Back };

    explicit SessionLog(std::shared_ptr<SessionLogSystem> system = {}, QObject *parent = nullptr);
    // Ends the files as close() does and waits until they are.
    ~SessionLog() override;

    // The files for one opening of the port, in the folder (made when missing, 0700).
    void open(const QString &folder, const QString &port, bool timestamps);
    // The raw log at path, which must not exist yet; the text beside it as textPath() names it.
    void openFile(const QString &path, bool timestamps);
    // `arrival` is when the reading thread read the bytes, on the system's now() clock.
    void received(QByteArrayView bytes, Clock::time_point arrival);
    void sent(QByteArrayView bytes, Sent kind);
    // A text transfer's data: a summary line, not the bytes.
    void sentData(qsizetype size);
    void event(Event event);
    // Writes what is left, syncs and closes; finished() follows. Does not wait.
    void close();
    // Waits until everything given so far is written (not synced), and a sync under way
    // is done. For programs without a window and for tests.
    void flush();
    // The raw file's path once opened, else empty.
    QString fileName() const;
    bool isStopped() const;

    // "run.log" has "run.txt" beside it, any other name its name and ".txt".
    static QString textPath(const QString &rawPath);
    // `$XDG_DATA_HOME/tolvane/logs`.
    static QString defaultFolder();
    // The port name as a part of a file name: "rfc2217://host:4000" is "rfc2217_host_4000".
    static QString safeName(const QString &port);

signals:
    // "Session log stopped: <file>: <reason> (error code: N)", once.
    void stopped(const QString &message);
    void finished();

private:
    class Writer;
    std::shared_ptr<SessionLogSystem> m_system;
    std::unique_ptr<Writer> m_writer;
};
