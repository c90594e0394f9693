/*
 * Loads a whole file with its line breaks made CR LF, and saves bytes through a temporary file
 * that is renamed over the target. Loading holds to the capacity before, during and after reading,
 * since the conversion can lengthen the text. Saving writes, syncs, closes and renames in that
 * order, so an error before the rename leaves the old content in place. Errors are thrown, and a
 * guard object then closes the descriptor and removes the temporary file.
 */
#include "workspace/TextFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/Exception.h"

namespace TextFile {
namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

const QString kNotRegular = QStringLiteral("Not a regular file");

[[noreturn]] void cannotOpen(const QString &path, const QString &reason)
{
    throw EFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(fullPath(path), reason));
}

[[noreturn]] void cannotCreate(const QString &path, const QString &reason)
{
    throw EFileError(QStringLiteral("Cannot create file \"%1\". %2").arg(fullPath(path), reason));
}

[[noreturn]] void tooLong()
{
    throw EMemoCapacity();
}

// Closes a descriptor, and removes the temporary file unless released.
class TempFile {
public:
    // Takes over fd. An empty name means there is no file to remove, which is how load() uses it.
    TempFile(int fd, QByteArray name)
        : m_fd(fd)
        , m_name(std::move(name))
    {
    }
    ~TempFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_name.isEmpty())
            ::unlink(m_name.constData());
    }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    int fd() const { return m_fd; }
    // The close error, which some file systems report only here.
    int close()
    {
        const int rc = ::close(m_fd);
        // Given up even when close fails: a second close from the destructor could hit a
        // descriptor number that has been reused.
        m_fd = -1;
        return rc == 0 ? 0 : errno;
    }
    // For use after a successful rename, when the temporary name no longer belongs to this object.
    void release() { m_name.clear(); }

private:
    int m_fd;
    QByteArray m_name;
};

} // namespace

QString fullPath(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

QByteArray normalizeLineBreaks(const QByteArray &bytes)
{
    const qsizetype n = bytes.size();
    const char *src = bytes.constData();
    // Counts the one-byte breaks, each of which grows by one byte. "a\nb\r\n" has 5 bytes and one
    // such break, so the result takes 6; a CR LF pair adds nothing.
    qsizetype lone = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (src[i] == '\r') {
            if (i + 1 < n && src[i + 1] == '\n')
                ++i;
            else
                ++lone;
        } else if (src[i] == '\n') {
            ++lone;
        }
    }
    if (lone == 0)
        return bytes;
    QByteArray out(n + lone, Qt::Uninitialized);
    char *dst = out.data();
    for (qsizetype i = 0; i < n; ++i) {
        if (src[i] == '\r' || src[i] == '\n') {
            if (src[i] == '\r' && i + 1 < n && src[i + 1] == '\n')
                ++i;
            *dst++ = '\r';
            *dst++ = '\n';
        } else {
            *dst++ = src[i];
        }
    }
    return out;
}

QByteArray load(const QString &path, qsizetype capacity)
{
    const QByteArray name = QFile::encodeName(fullPath(path));
    // Look before opening: opening a terminal device can reset the board on it.
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        cannotOpen(path, systemReason(errno));
    if (S_ISDIR(st.st_mode))
        cannotOpen(path, systemReason(EISDIR));
    if (!S_ISREG(st.st_mode))
        cannotOpen(path, kNotRegular);
    // The path may have changed since stat: O_NONBLOCK keeps a pipe from blocking the open, and
    // the fstat below checks what was really opened.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        cannotOpen(path, systemReason(errno));
    TempFile file(fd, QByteArray());
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        cannotOpen(path, kNotRegular);
    if (st.st_size > capacity)
        tooLong();

    // The size is a hint only: the file may have grown since.
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype have = 0;
    bool grown = false;
    // Reads fill bytes up to the expected size, then go to the spare buffer, where a read of 0
    // confirms the end. If a 10-byte file has grown to 12, the last 2 bytes arrive there and are
    // appended.
    for (;;) {
        char more[64 * 1024];
        const bool intoBytes = have < bytes.size();
        char *dst = intoBytes ? bytes.data() + have : more;
        const size_t room = intoBytes ? size_t(bytes.size() - have) : sizeof more;
        const ssize_t got = ::read(fd, dst, room);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            cannotOpen(path, systemReason(errno));
        }
        if (got == 0)
            break;
        if (have + got > capacity)
            tooLong();
        if (!intoBytes) {
            bytes.append(more, got);
            grown = true;
        }
        have += got;
    }
    // Drops the uninitialized tail when the file turned out shorter than its reported size.
    bytes.truncate(have);
    if (grown)
        bytes.squeeze();
    QByteArray text = normalizeLineBreaks(bytes);
    // Ten bare LF bytes pass a capacity of 15 above but become 20 here.
    if (text.size() > capacity)
        tooLong();
    return text;
}

void save(const QString &path, QByteArrayView bytes)
{
    QByteArray target = QFile::encodeName(fullPath(path));
    struct stat st {};
    bool exists = ::stat(target.constData(), &st) == 0;
    if (exists) {
        if (S_ISDIR(st.st_mode))
            cannotCreate(path, systemReason(EISDIR));
        // Renaming over a device or a pipe would replace it by a plain file.
        if (!S_ISREG(st.st_mode))
            cannotCreate(path, kNotRegular);
        // Through a symbolic link the file it names is replaced, not the link.
        if (char *real = ::realpath(target.constData(), nullptr)) {
            target = real;
            std::free(real);
        }
    }

    // The temporary file sits beside the target because rename cannot cross file systems. For
    // "/a/b.txt" the prefix is "/a/.b.txt.".
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray prefix = target.left(slash + 1) + '.' + target.mid(slash + 1) + '.';
    int fd = -1;
    QByteArray tempName;
    // O_EXCL refuses a name already in use, so EEXIST leads to another random name; other errors,
    // or a clash on attempt 100, end the save.
    for (int attempt = 0; fd < 0; ++attempt) {
        tempName = prefix + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        // 0666 through the umask, as any new file gets.
        fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 100))
            cannotCreate(path, systemReason(errno));
    }
    TempFile file(fd, tempName);
    // Restores the old file's permission bits, which the umask may have cut at creation. A failure
    // here does not stop the save.
    if (exists)
        (void)::fchmod(fd, st.st_mode & 07777);

    const char *data = bytes.data();
    qsizetype left = bytes.size();
    // A write may take only part of the data, so the loop goes on from where it stopped.
    while (left > 0) {
        const ssize_t put = ::write(fd, data, size_t(left));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            cannotCreate(path, systemReason(errno));
        }
        data += put;
        left -= put;
    }
    // The data must reach the disk before the rename, or a system crash could leave the target's
    // name on an incomplete file.
    if (::fdatasync(fd) != 0)
        cannotCreate(path, systemReason(errno));
    if (const int error = file.close())
        cannotCreate(path, systemReason(error));
    if (::rename(tempName.constData(), target.constData()) != 0)
        cannotCreate(path, systemReason(errno));
    file.release();
}

} // namespace TextFile
