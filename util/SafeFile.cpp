#include "util/SafeFile.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeFile {
namespace {

// The rename would not keep the file's identity: write in place instead.
constexpr int Unkeepable = -3;

StepHook &stepHook()
{
    static StepHook hook = nullptr;
    return hook;
}

void step(const char *name)
{
    if (stepHook())
        stepHook()(name);
}

// A descriptor closed at the end, and a file removed then unless released.
class File {
public:
    File() = default;
    explicit File(int fd, QByteArray removeAtEnd = {})
        : m_fd(fd)
        , m_name(std::move(removeAtEnd))
    {
    }
    ~File()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_name.isEmpty())
            ::unlink(m_name.constData());
    }
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    int fd() const { return m_fd; }
    // The close error, which some file systems report only here.
    int close()
    {
        const int rc = ::close(m_fd);
        m_fd = -1;
        return rc == 0 ? 0 : errno;
    }
    void release() { m_name.clear(); }
    void removeAtEnd(QByteArray name) { m_name = std::move(name); }
    void take(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
    QByteArray m_name;
};

// Opens name only when it is a regular file: looks before opening (opening a terminal
// device can reset the board on it, and a pipe would block) and again after.
int openRegular(const QByteArray &name, int flags, File &file, struct stat &st)
{
    if (::stat(name.constData(), &st) != 0)
        return errno;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (!S_ISREG(st.st_mode))
        return NotRegular;
    file.take(::open(name.constData(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.fd() < 0)
        return errno;
    if (::fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode))
        return NotRegular;
    return 0;
}

int writeAll(int fd, QByteArrayView bytes)
{
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t put = ::write(fd, data, size_t(left));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += put;
        left -= put;
    }
    return 0;
}

// The file that path names, its symbolic links followed (a last one too whose file does
// not exist yet), so that the file is written and the links stay links.
QByteArray followLinks(QByteArray path)
{
    // As many as the system follows; past them the stat that comes next fails with ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path.constData(), target, sizeof target);
        if (n <= 0 || size_t(n) == sizeof target)
            return path;
        const QByteArray next(target, n);
        path = next.startsWith('/') ? next : path.left(path.lastIndexOf('/') + 1) + next;
    }
    return path;
}

// Gives a new file the old one's owner, group and mode; false where the system will not.
bool takeIdentity(int fd, const struct stat &old)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    if ((st.st_uid != old.st_uid || st.st_gid != old.st_gid) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return false;
    // After the owner: a change of owner clears the set-id bits.
    if (::fchmod(fd, old.st_mode & 07777) != 0 || ::fstat(fd, &st) != 0)
        return false;
    // The system drops a set-group-id bit it does not allow, without an error.
    return st.st_uid == old.st_uid && st.st_gid == old.st_gid &&
           (st.st_mode & 07777) == (old.st_mode & 07777);
}

// Makes the rename itself last. Nothing the caller could mend fails here.
void syncFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::fsync(fd) != 0) {
    }
    ::close(fd);
}

QByteArray folderOf(const QByteArray &target)
{
    const qsizetype slash = target.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : target.left(slash + 1);
}

// The one name a save of target gives its new file while it is not yet renamed: a
// killed save leaves at most this one, and the next save of the file removes it.
QByteArray tempNameOf(const QByteArray &target)
{
    const qsizetype slash = target.lastIndexOf('/');
    return target.left(slash + 1) + '.' + target.mid(slash + 1) + ".tolvane-new";
}

// Removes a file a killed save left at name. A save still running holds a lock on its
// file: that one stays, and false says so.
bool removeLeftover(const QByteArray &name)
{
    File file(::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (file.fd() < 0 || ::fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode) ||
        ::flock(file.fd(), LOCK_EX | LOCK_NB) != 0)
        return false;
    return ::unlink(name.constData()) == 0;
}

// Creates name, which must not exist yet, as the caller's file until it is released.
int createNew(const QByteArray &name, mode_t mode, File &file)
{
    file.take(::open(name.constData(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode));
    if (file.fd() < 0)
        return errno;
    file.removeAtEnd(name);
    // Held until the file is ours no more: the lock tells a running save from a killed one.
    (void)::flock(file.fd(), LOCK_EX | LOCK_NB); // best effort, as the lock only tells
    return 0;
}

// Writes bytes to a new file beside target, syncs it and renames it over target. Given
// the old file's status, the new file first takes its owner, group and mode; Unkeepable
// when it cannot, when the folder takes no new file or the rename is refused. The new
// file has no name until it is whole where the file system allows, so that a killed
// save leaves nothing behind.
int renameOver(const QByteArray &target, QByteArrayView bytes, const struct stat *old)
{
    const QByteArray folder = folderOf(target);
    const QByteArray tempName = tempNameOf(target);
    // Refusals that writing in place may well not meet.
    auto refused = [old](int error) {
        return old && (error == EACCES || error == EPERM) ? Unkeepable : error;
    };
    // A new file gets 0666 through the umask, as any new file does.
    const mode_t mode = old ? 0600 : 0666;
    File temp(::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    const bool unnamed = temp.fd() >= 0;
    if (unnamed) {
        (void)::flock(temp.fd(), LOCK_EX | LOCK_NB); // best effort, as above
    } else {
        int error = createNew(tempName, mode, temp);
        if (error == EEXIST)
            error = removeLeftover(tempName) ? createNew(tempName, mode, temp) : EBUSY;
        if (error != 0)
            return refused(error);
    }
    if (old && !takeIdentity(temp.fd(), *old))
        return Unkeepable;
    if (const int error = writeAll(temp.fd(), bytes))
        return error;
    step("new file written");
    if (::fdatasync(temp.fd()) != 0)
        return errno;
    step("new file synced");
    if (unnamed) {
        // A name cannot be linked over, and the rename below is what must be atomic.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(temp.fd());
        for (int attempt = 0;; ++attempt) {
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, tempName.constData(),
                         AT_SYMLINK_FOLLOW) == 0)
                break;
            if (errno != EEXIST)
                return refused(errno);
            if (attempt > 0 || !removeLeftover(tempName))
                return EBUSY;
        }
        temp.removeAtEnd(tempName);
    }
    if (const int error = temp.close())
        return error;
    if (::rename(tempName.constData(), target.constData()) != 0)
        return refused(errno);
    temp.release();
    syncFolder(folder);
    return 0;
}

QByteArray backupNameOf(const QByteArray &target)
{
    return target + ".tolvane-backup";
}

// Copies the old text whole into a new file at backup, synced with its folder entry.
// NoBackup where the folder takes no new file or the old text cannot be read.
constexpr int NoBackup = -4;
int writeBackup(const QByteArray &target, const QByteArray &backup, File &copy)
{
    File old;
    struct stat st {};
    if (const int error = openRegular(target, O_RDONLY, old, st))
        return error == EACCES ? NoBackup : error;
    // Only the operator reads it: the old text may not have been meant for everyone.
    // One there already is never replaced: it may hold the only whole old text.
    if (const int error = createNew(backup, 0600, copy))
        return error == EEXIST                                       ? BackupFound
               : error == EACCES || error == EPERM || error == EROFS ? NoBackup
                                                                     : error;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(old.fd(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            break;
        if (const int error = writeAll(copy.fd(), QByteArrayView(buffer, got)))
            return error;
    }
    step("backup written");
    if (::fsync(copy.fd()) != 0)
        return errno;
    syncFolder(folderOf(target));
    step("backup synced");
    return 0;
}

// The new bytes go into the old file's own place. The old text is first copied whole
// into a synced backup beside it, and the disk space is claimed, so a full disk changes
// nothing; the bytes then go over the old ones from the start, and only then is the
// file cut to their length. The backup goes once the new text is synced; a save killed
// or failed meanwhile leaves it, for the next save or load to report.
int writeInPlace(File &file, const QByteArray &target, QByteArrayView bytes, off_t oldSize)
{
    const int fd = file.fd();
    // A folder that takes no new file keeps no backup either: the file is still written,
    // as the operator may write it; only a kill part-way can then mix its texts.
    const QByteArray backupName = backupNameOf(target);
    File backup;
    if (const int error = writeBackup(target, backupName, backup); error != 0 && error != NoBackup)
        return error;
    if (!bytes.isEmpty()) {
        const int error = ::posix_fallocate(fd, 0, off_t(bytes.size()));
        if (error != 0 && error != EOPNOTSUPP) {
            // A claim that failed part-way may have left the file longer.
            struct stat st {};
            if (::fstat(fd, &st) == 0 && st.st_size > oldSize && ::ftruncate(fd, oldSize) != 0) {
            }
            return error;
        }
    }
    // From the first byte overwritten on, only the backup holds the old text whole.
    backup.release();
    const qsizetype half = bytes.size() / 2;
    if (const int error = writeAll(fd, bytes.first(half)))
        return error;
    step("half overwritten");
    if (const int error = writeAll(fd, bytes.sliced(half)))
        return error;
    step("overwritten");
    if (::ftruncate(fd, off_t(bytes.size())) != 0 || ::fsync(fd) != 0)
        return errno;
    if (const int error = file.close())
        return error;
    step("new text synced");
    if (backup.fd() >= 0) {
        ::unlink(backupName.constData());
        syncFolder(folderOf(target));
    }
    return 0;
}

} // namespace

QString reason(int error)
{
    if (error == NotRegular)
        return QStringLiteral("Not a regular file");
    if (error == BackupFound)
        return QStringLiteral("A backup of it from an interrupted save is in the way");
    return QString::fromLocal8Bit(std::strerror(error));
}

int read(const QString &path, qsizetype limit, QByteArray &bytes)
{
    File file;
    struct stat st {};
    if (const int error = openRegular(QFile::encodeName(path), O_RDONLY, file, st))
        return error;
    if (st.st_size > limit)
        return TooLarge;

    // The size is a hint only: the file may have grown since.
    QByteArray out(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype have = 0;
    bool grown = false;
    for (;;) {
        char more[64 * 1024];
        const bool intoOut = have < out.size();
        char *dst = intoOut ? out.data() + have : more;
        const size_t room = intoOut ? size_t(out.size() - have) : sizeof more;
        const ssize_t got = ::read(file.fd(), dst, room);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            break;
        if (have + got > limit)
            return TooLarge;
        if (!intoOut) {
            out.append(more, got);
            grown = true;
        }
        have += got;
    }
    out.truncate(have);
    if (grown)
        out.squeeze();
    bytes = std::move(out);
    return 0;
}

void setStepHook(StepHook hook)
{
    stepHook() = hook;
}

QString backupPath(const QString &path)
{
    return QFile::decodeName(backupNameOf(followLinks(QFile::encodeName(path))));
}

bool backupFound(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(backupPath(path)).constData(), &st) == 0;
}

int replace(const QString &path, QByteArrayView bytes)
{
    const QByteArray target = followLinks(QFile::encodeName(path));
    // The text of a save cut short stays until the operator has seen to it.
    if (backupFound(path))
        return BackupFound;
    // Opened for writing first: a file the caller may not write is not replaced either.
    // Renaming over a device or a pipe would replace it by a plain file, and writing into
    // one saves nothing.
    File file;
    struct stat st {};
    const int error = openRegular(target, O_WRONLY, file, st);
    if (error == ENOENT)
        return renameOver(target, bytes, nullptr);
    if (error != 0)
        return error;
    if (st.st_nlink == 1) {
        const int result = renameOver(target, bytes, &st);
        if (result != Unkeepable)
            return result;
    }
    return writeInPlace(file, target, bytes, st.st_size);
}

} // namespace SafeFile
