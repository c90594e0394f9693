/*
 * Records a serial session on disk without making the caller wait for it. The SessionLog methods
 * copy each call into a queue; the Writer's thread takes the whole queue at once, appends received
 * bytes to a raw file and, with timestamps on, the LogLines text to a second one. Another thread
 * does the periodic syncs. m_mutex guards what the threads share. Only the first open() or
 * openFile() starts a log; close() returns at once and finished() follows, while flush() and
 * destruction block. An error ends the logging for good and is reported through stopped().
 */
#include "components/sessionlog/SessionLog.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "components/sessionlog/LogLines.h"
#include "util/SafeFile.h"

using namespace std::chrono_literals;

std::chrono::steady_clock::time_point SessionLogSystem::now()
{
    return std::chrono::steady_clock::now();
}

std::chrono::system_clock::time_point SessionLogSystem::wallNow()
{
    return std::chrono::system_clock::now();
}

ssize_t SessionLogSystem::write(int fd, const void *data, size_t size)
{
    return ::write(fd, data, size);
}

// fdatasync writes the data and the metadata needed to read it back, such as the file size, but
// may leave out the rest, such as the modification time.
int SessionLogSystem::dataSync(int fd)
{
    return ::fdatasync(fd);
}

namespace {

// A power loss costs at most about this much of what was received.
constexpr auto kSyncEvery = 1s;

// One queued call. It owns a copy of the bytes, because the caller's view may be gone by the time
// the thread gets to it.
struct Entry {
    enum Kind { Received, Sent, Note };
    Kind kind;
    QByteArray bytes;
    SessionLog::Clock::time_point at;
};

// Makes each missing folder of the path, private to the user; 0 or the errno.
int makeFolders(const QString &folder)
{
    // The path is made prefix by prefix: for /a/b first /a, then /a/b. The search starts at index
    // 1 to step over the root's slash, and cleaning removes doubled and trailing slashes that
    // would name a folder twice.
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    qsizetype from = 1;
    for (;;) {
        const qsizetype slash = clean.indexOf(QLatin1Char('/'), from);
        const QByteArray part = QFile::encodeName(slash < 0 ? clean : clean.left(slash));
        if (::mkdir(part.constData(), 0700) != 0) {
            const int error = errno;
            struct stat st {};
            if (error != EEXIST)
                return error;
            // stat follows links, so a link to a folder is accepted as a folder.
            if (::stat(part.constData(), &st) != 0)
                return errno;
            if (!S_ISDIR(st.st_mode))
                return ENOTDIR;
        }
        if (slash < 0)
            return 0;
        from = slash + 1;
    }
}

} // namespace

// Owns the queue, the files and both threads. run() and what it calls do the opening, formatting,
// writing and closing; syncLoop() only syncs. The public methods run on the caller's side and
// touch the shared state under m_mutex.
class SessionLog::Writer {
public:
    Writer(SessionLog *owner, std::shared_ptr<SessionLogSystem> system)
        : m_owner(owner)
        , m_system(std::move(system))
    {
    }

    // What is queued is still written: run() takes the queue and m_closing under one lock, so its
    // last pass has every entry. Joining m_thread is enough, since run() joins m_syncer before it
    // returns.
    ~Writer()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

    void start(const QString &folder, const QString &port, bool timestamps,
               const QString &path = {})
    {
        if (m_thread.joinable())
            return;
        m_path = path;
        m_folder = folder;
        m_port = port;
        m_timestamps = timestamps;
        // Both clocks are read side by side, so a later steady time can be turned into wall time
        // by its distance from m_anchor. The wall time also goes into the file name.
        m_anchor = m_system->now();
        m_wallAnchor = m_system->wallNow();
        m_thread = std::thread([this] { run(); });
        m_syncer = std::thread([this] { syncLoop(); });
    }

    bool timestamps() const { return m_timestamps; }
    // Relaxed order is enough, as no other data is read on the strength of this flag. An entry
    // pushed just as the log fails is dropped by run().
    bool failed() const { return m_failed.load(std::memory_order_relaxed); }

    void push(Entry::Kind kind, QByteArrayView bytes, Clock::time_point at)
    {
        if (failed())
            return;
        bool first = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_closing)
                return;
            // Only the push that finds the queue empty needs to wake the thread: run() takes
            // everything at once and does not wait while entries are queued.
            first = m_queue.empty();
            m_queue.push_back(Entry{kind, bytes.toByteArray(), at});
        }
        if (first)
            m_wake.notify_one();
    }

    void close()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_closing)
                return;
            m_closing = true;
        }
        m_wake.notify_one();
        // With no thread running nobody else would report the end, so it is posted from here.
        if (!m_thread.joinable())
            QMetaObject::invokeMethod(m_owner, &SessionLog::finished, Qt::QueuedConnection);
    }

    void flush()
    {
        std::unique_lock lock(m_mutex);
        if (!m_thread.joinable() || m_done)
            return;
        // Each flush takes a number. run() copies m_flushWanted together with the queue, so once
        // m_flushDone reaches the number, everything pushed before the flush has been through
        // writeOut(). m_done releases a flush that came after the last pass took its copy.
        const uint64_t target = ++m_flushWanted;
        m_wake.notify_one();
        m_flushed.wait(lock, [&] { return m_flushDone >= target || m_done; });
        // Waits out a sync already under way but does not ask for one, so flushed bytes have been
        // written, not necessarily synced.
        m_syncDone.wait(lock, [&] { return !m_syncBusy; });
    }

    QString fileName() const
    {
        std::lock_guard lock(m_mutex);
        return m_fileName;
    }

private:
    void run()
    {
        // Seen by name in top and in the benchmark.
        ::pthread_setname_np(::pthread_self(), "tolvane-log");
        openFiles();
        std::vector<Entry> batch;
        QByteArray raw, text;
        for (;;) {
            bool closing = false;
            uint64_t flushTo = 0;
            {
                std::unique_lock lock(m_mutex);
                // The conditions are tested once and not in a loop: a spurious wake only costs a
                // pass with an empty batch.
                if (m_queue.empty() && !m_closing && m_flushWanted == m_flushDone) {
                    if (const auto deadline = nextDeadline()) {
                        // The time left is measured on m_system's clock while wait_for uses real
                        // time, so one wait is capped at kSyncEvery. If the deadline has already
                        // passed there is no wait, and this pass handles it.
                        const auto left = *deadline - m_system->now();
                        if (left > Clock::duration::zero())
                            m_wake.wait_for(lock, std::min<Clock::duration>(left, kSyncEvery));
                    } else {
                        m_wake.wait(lock);
                    }
                }
                // The batch is empty here, so the swap leaves an empty queue and the two vectors
                // trade their storage back and forth. The lock is held only for this, not for the
                // writing, so push() never waits for the disk write.
                batch.swap(m_queue);
                closing = m_closing;
                flushTo = m_flushWanted;
            }
            // Handled before writeOut(), so that nothing more is written once a sync is known to
            // have failed.
            if (const auto [error, path] = takeSyncFailure(); error)
                fail(path, error);
            if (!failed())
                writeOut(batch, closing, raw, text);
            batch.clear();
            if (closing) {
                // The order matters: closeFiles() waits for a sync under way, which needs the
                // syncing thread alive. Only then is that thread told to end and joined.
                closeFiles();
                {
                    std::lock_guard lock(m_mutex);
                    m_syncerEnd = true;
                }
                m_syncWake.notify_one();
                m_syncer.join();
                QMetaObject::invokeMethod(m_owner, &SessionLog::finished, Qt::QueuedConnection);
            }
            {
                std::lock_guard lock(m_mutex);
                // The copy taken with the batch is stored, not the current m_flushWanted: a flush
                // asked for during the writing may cover entries still in the queue.
                m_flushDone = flushTo;
                m_done = closing;
            }
            m_flushed.notify_all();
            if (closing)
                return;
        }
    }

    void writeOut(const std::vector<Entry> &batch, bool closing, QByteArray &raw, QByteArray &text)
    {
        for (const Entry &e : batch) {
            // The raw file holds received bytes alone. Without timestamps there is no m_lines, and
            // entries of the other kinds leave no trace.
            if (e.kind == Entry::Received)
                raw.append(e.bytes);
            if (!m_lines)
                continue;
            switch (e.kind) {
            case Entry::Received:
                m_lines->received(e.bytes, e.at, text);
                break;
            case Entry::Sent:
                m_lines->sent(e.bytes, e.at, text);
                break;
            case Entry::Note:
                m_lines->note(e.bytes, e.at, text);
                break;
            }
        }
        const auto now = m_system->now();
        if (m_lines) {
            // Done after the whole batch has been fed in, so a line is cut for silence only if
            // none of the waiting bytes continued it.
            if (closing)
                m_lines->finish(text);
            else
                m_lines->idle(now, text);
        }
        const bool wrote = !raw.isEmpty() || !text.isEmpty();
        // The raw file goes first, and if it fails the text is not tried. With timestamps off text
        // stays empty, so writeAll() does not touch the descriptor of -1.
        const bool ok = writeAll(m_raw, raw, m_rawPath) && writeAll(m_text, text, m_textPath);
        raw.clear();
        text.clear();
        if (!ok)
            return;
        m_dirty = m_dirty || wrote;
        if (!m_dirty)
            return;
        if (closing) {
            // The last sync is waited for here, the files closed after it.
            waitSyncIdle();
            if (sync(m_raw, m_rawPath) && sync(m_text, m_textPath))
                m_dirty = false;
        } else if (now - m_lastSync >= kSyncEvery && startSync()) {
            // Cleared when the sync is handed over, not when it is done: bytes written meanwhile
            // set it again and get a later sync. If startSync() refuses, it stays set for another
            // try.
            m_dirty = false;
            m_lastSync = now;
        }
    }

    // A sync may take seconds on a slow disk: the syncing thread does it while this one
    // goes on writing what arrives. False while one is under way.
    bool startSync()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_syncBusy)
                return false;
            m_syncBusy = true;
        }
        m_syncWake.notify_one();
        return true;
    }

    // Takes m_mutex itself, so neither this nor its callers closeFiles() and fail() may be called
    // with the mutex held.
    void waitSyncIdle()
    {
        std::unique_lock lock(m_mutex);
        m_syncDone.wait(lock, [&] { return !m_syncBusy; });
    }

    std::pair<int, QString> takeSyncFailure()
    {
        std::lock_guard lock(m_mutex);
        // Reading the error also resets it, so one failure is handed out once.
        return {std::exchange(m_syncError, 0), m_syncErrorPath};
    }

    void syncLoop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            // m_syncBusy is both the request and the sign of work in progress. It is looked at
            // before m_syncerEnd, so a sync already asked for is done before the thread ends.
            m_syncWake.wait(lock, [&] { return m_syncBusy || m_syncerEnd; });
            if (!m_syncBusy)
                return;
            // The files stay open until the sync is done: they are closed only when idle.
            const int raw = m_raw, text = m_text;
            const QString rawPath = m_rawPath, textPath = m_textPath;
            // The descriptors and paths were copied under the lock, which is let go for the slow
            // part so that push() and the writing can go on.
            lock.unlock();
            int error = 0;
            QString path;
            if (m_system->dataSync(raw) != 0) {
                error = errno;
                path = rawPath;
            } else if (text >= 0 && m_system->dataSync(text) != 0) {
                error = errno;
                path = textPath;
            }
            lock.lock();
            m_syncBusy = false;
            if (error) {
                m_syncError = error;
                m_syncErrorPath = path;
            }
            m_syncDone.notify_all();
            // The writing thread may be waiting without a deadline because a sync was under way;
            // it must now work out its next one.
            m_wake.notify_one();
        }
    }

    // Call with m_mutex held, as m_syncBusy is shared. The earlier time wins: with the last sync
    // at 10.0 s and unsynced data, a last byte at 10.2 s gives 10.7 s for the gap, one at 10.7 s
    // gives 11.0 s for the sync. Leaving out a busy sync also keeps an expired deadline from
    // spinning the loop.
    std::optional<Clock::time_point> nextDeadline() const
    {
        std::optional<Clock::time_point> deadline;
        if (m_lines)
            deadline = m_lines->gapDeadline();
        // While a sync is under way its end wakes the thread.
        if (m_dirty && !m_syncBusy && (!deadline || m_lastSync + kSyncEvery < *deadline))
            deadline = m_lastSync + kSyncEvery;
        return deadline;
    }

    void openFiles()
    {
        // Counts as a sync at the start, so the first real one is due a second after it.
        m_lastSync = m_anchor;
        if (!m_path.isEmpty()) {
            openAt(m_path, nullptr);
            return;
        }
        if (const int error = makeFolders(m_folder)) {
            fail(m_folder, error);
            return;
        }
        const std::time_t secs = std::chrono::system_clock::to_time_t(m_wallAnchor);
        std::tm tm{};
        ::localtime_r(&secs, &tm);
        char when[32];
        std::strftime(when, sizeof when, "-%Y%m%d-%H%M%S", &tm);
        const QString base = QDir(m_folder).filePath(safeName(m_port) + QLatin1String(when));
        // A second opening in the same second gets a suffix; nothing is overwritten.
        for (int n = 1; n <= 999; ++n) {
            // The first try is the plain name, then come -2, -3 and so on up to -999. Any failure
            // other than a name in use has already been reported by openAt() and ends the search.
            const QString stem = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
            bool taken = false;
            if (openAt(stem + QLatin1String(".log"), &taken) || !taken)
                return;
        }
        fail(base + QLatin1String(".log"), EEXIST);
    }

    // Creates the raw file and the text; true when both are open. A name in use is a
    // failure unless `taken` is given: then it is set and nothing is left behind.
    bool openAt(const QString &rawPath, bool *taken)
    {
        int error = 0;
        const int raw = create(rawPath, error);
        if (raw < 0) {
            if (error == EEXIST && taken)
                *taken = true;
            else
                fail(rawPath, error);
            return false;
        }
        int text = -1;
        const QString path = textPath(rawPath);
        if (m_timestamps) {
            text = create(path, error);
            // The raw file just made is removed again, so that the next try gives both files the
            // same stem.
            if (text < 0) {
                ::close(raw);
                ::unlink(QFile::encodeName(rawPath).constData());
                if (error == EEXIST && taken)
                    *taken = true;
                else
                    fail(path, error);
                return false;
            }
            m_lines.emplace(m_anchor, m_wallAnchor);
        }
        // Both files exist by now, and descriptors and names are published in one step: fileName()
        // is either empty or names a file that was created.
        std::lock_guard lock(m_mutex);
        m_raw = raw;
        m_text = text;
        m_rawPath = rawPath;
        m_textPath = path;
        m_fileName = rawPath;
        return true;
    }

    static int create(const QString &path, int &error)
    {
        // O_EXCL makes the check for an existing name and the creation a single step, so two logs
        // cannot get the same file. Mode 0600 keeps it private to the user.
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        error = fd < 0 ? errno : 0;
        return fd;
    }

    // Goes on after a short write: if 600 of 1000 bytes are taken, the next call offers the last
    // 400. An interrupted call is simply repeated.
    bool writeAll(int fd, QByteArrayView bytes, const QString &path)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = m_system->write(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            // A write that takes nothing sets no errno and would loop forever, so it is treated as
            // a full disk.
            if (n <= 0) {
                fail(path, n < 0 ? errno : ENOSPC);
                return false;
            }
            done += n;
        }
        return true;
    }

    bool sync(int fd, const QString &path)
    {
        // A descriptor of -1, as for the text with timestamps off, counts as synced.
        if (fd < 0 || m_system->dataSync(fd) == 0)
            return true;
        fail(path, errno);
        return false;
    }

    void closeFiles()
    {
        // The syncing thread uses its copies of the descriptors without the lock. Closing one
        // under it could let the system give the same number to another file. Setting -1 makes a
        // second call harmless, as happens when a failed log is closed.
        waitSyncIdle();
        std::lock_guard lock(m_mutex);
        for (int *fd : {&m_raw, &m_text}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }

    // Stops the log and tells the owner once.
    void fail(const QString &path, int error)
    {
        m_failed = true;
        closeFiles();
        // Nothing left to end or sync, so the thread only waits for the close.
        m_lines.reset();
        m_dirty = false;
        const QString message = QStringLiteral("Session log stopped: %1: %2 (error code: %3)")
                                    .arg(QDir::toNativeSeparators(path), SafeFile::reason(error))
                                    .arg(error);
        // Posted to the owner's event loop because this runs on the writing thread. With the owner
        // as context, Qt drops the call if the owner is gone first.
        SessionLog *owner = m_owner;
        QMetaObject::invokeMethod(
            owner, [owner, message] { emit owner->stopped(message); }, Qt::QueuedConnection);
    }

    SessionLog *m_owner;
    std::shared_ptr<SessionLogSystem> m_system;
    // Set before the thread starts.
    QString m_folder, m_port;
    QString m_path; // the raw file's, when given
    bool m_timestamps = false;
    Clock::time_point m_anchor;
    std::chrono::system_clock::time_point m_wallAnchor;
    std::atomic<bool> m_failed{false};

    mutable std::mutex m_mutex; // guards what follows
    std::condition_variable m_wake, m_flushed;
    // The syncing thread's: a sync asked for and not done, its failure, its end.
    std::condition_variable m_syncWake, m_syncDone;
    bool m_syncBusy = false;
    bool m_syncerEnd = false;
    int m_syncError = 0;
    QString m_syncErrorPath;
    std::vector<Entry> m_queue;
    bool m_closing = false;
    bool m_done = false;
    uint64_t m_flushWanted = 0, m_flushDone = 0;
    QString m_fileName;

    // The thread's own.
    std::thread m_thread, m_syncer;
    // Changed by this thread with m_mutex held, read by the syncing one under it.
    int m_raw = -1, m_text = -1;
    QString m_rawPath, m_textPath;
    std::optional<LogLines> m_lines;
    bool m_dirty = false; // written and not yet synced
    Clock::time_point m_lastSync;
};

SessionLog::SessionLog(std::shared_ptr<SessionLogSystem> system, QObject *parent)
    : QObject(parent)
    , m_system(system ? std::move(system) : std::make_shared<SessionLogSystem>())
    , m_writer(std::make_unique<Writer>(this, m_system))
{
}

// Defined here because Writer is a complete type only in this file. Writer's destructor joins the
// thread, so this blocks until the queue is written.
SessionLog::~SessionLog() = default;

void SessionLog::open(const QString &folder, const QString &port, bool timestamps)
{
    m_writer->start(folder, port, timestamps);
}

void SessionLog::openFile(const QString &path, bool timestamps)
{
    m_writer->start(QString(), QString(), timestamps, path);
}

QString SessionLog::textPath(const QString &rawPath)
{
    // Turns port.log into port.txt; a name without that ending just gets .txt added, so the two
    // paths always differ.
    const QLatin1String log(".log");
    return (rawPath.endsWith(log) ? rawPath.chopped(log.size()) : rawPath) + QLatin1String(".txt");
}

// The arrival time comes from the caller, so a delay on the way to the log does not shift the
// stamp. Sent bytes and notes are stamped when they are logged.
void SessionLog::received(QByteArrayView bytes, Clock::time_point arrival)
{
    if (!bytes.isEmpty())
        m_writer->push(Entry::Received, bytes, arrival);
}

void SessionLog::sent(QByteArrayView bytes, Sent)
{
    // Every kind is written alike: each is the bytes as they went on the line.
    if (m_writer->timestamps() && !bytes.isEmpty())
        m_writer->push(Entry::Sent, bytes, m_system->now());
}

// Records only the size of the data, not its contents.
void SessionLog::sentData(qsizetype size)
{
    if (m_writer->timestamps())
        m_writer->push(Entry::Note, "Text data sent: " + QByteArray::number(size) + " bytes",
                       m_system->now());
}

void SessionLog::event(Event event)
{
    if (!m_writer->timestamps())
        return;
    QByteArray text;
    switch (event) {
    case Event::Opened:
        text = "Port opened";
        break;
    case Event::Closed:
        text = "Port closed";
        break;
    case Event::Lost:
        text = "Device lost";
        break;
    case Event::Back:
        text = "Device back";
        break;
    }
    m_writer->push(Entry::Note, text, m_system->now());
}

void SessionLog::close()
{
    m_writer->close();
}

// Blocks the calling thread until the writing thread has caught up, which can take as long as a
// slow disk needs.
void SessionLog::flush()
{
    m_writer->flush();
}

QString SessionLog::fileName() const
{
    return m_writer->fileName();
}

bool SessionLog::isStopped() const
{
    return m_writer->failed();
}

QString SessionLog::defaultFolder()
{
    // GenericDataLocation does not include the application's name, so the folder is added here.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QLatin1String("/tolvane/logs");
}

QString SessionLog::safeName(const QString &port)
{
    QString name;
    // Each run of other characters, underscores included, becomes one underscore, and leading ones
    // are removed below: /dev/ttyUSB0 gives dev_ttyUSB0. Different ports can end up with the same
    // name; openFiles() then tells their files apart by the number.
    for (const QChar c : port) {
        const bool safe = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                          (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                          (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                          c == QLatin1Char('-') || c == QLatin1Char('.');
        if (safe)
            name.append(c);
        else if (!name.endsWith(QLatin1Char('_')))
            name.append(QLatin1Char('_'));
    }
    // Not hidden, no path of its own, not too long for the file system.
    while (name.startsWith(QLatin1Char('_')) || name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    // Only ASCII is left by now, so 64 characters are 64 bytes, with room for the time, number and
    // ending. A name with nothing usable in it, such as two dots, becomes port.
    name.truncate(64);
    return name.isEmpty() ? QStringLiteral("port") : name;
}
