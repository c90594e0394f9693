#include "components/serialport/ComPortLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString &directoryOverride()
{
    static QString dir;
    return dir;
}

// The PID in a lock file; 0 when it holds none that can be read.
pid_t readPid(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return 0;
    char buf[32] = {};
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    const QByteArray text = QByteArray(buf, n).trimmed();
    bool ok = false;
    const long pid = text.toLong(&ok);
    return ok && pid > 0 && pid <= INT32_MAX ? pid_t(pid) : 0;
}

bool alive(pid_t pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

} // namespace

ComPortLock::~ComPortLock()
{
    release();
}

QString ComPortLock::lockName(const QString &devicePath)
{
    QString name = devicePath;
    if (name.startsWith(QLatin1String("/dev/")))
        name = name.mid(5);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("LCK..") + name;
}

QString ComPortLock::directory()
{
    if (!directoryOverride().isEmpty())
        return directoryOverride();
    for (const char *dir : {"/run/lock", "/var/lock"}) {
        if (QFileInfo(QLatin1String(dir)).isDir())
            return QLatin1String(dir);
    }
    return {};
}

void ComPortLock::setDirectory(const QString &dir)
{
    directoryOverride() = dir;
}

int ComPortLock::acquire(const QString &devicePath)
{
    release();
    const QString dir = directory();
    if (dir.isEmpty())
        return 0;
    // Two names of one device must meet at one lock.
    const QString canonical = QFileInfo(devicePath).canonicalFilePath();
    const QString lock = QDir(dir).filePath(lockName(canonical.isEmpty() ? devicePath : canonical));
    const QByteArray lockPath = QFile::encodeName(lock);

    // Written aside and linked into place, so no one ever reads a half-written lock.
    const QByteArray tmpPath = QFile::encodeName(
        QDir(dir).filePath(QStringLiteral(".tmp-%1-%2").arg(::getpid()).arg(lockName(devicePath))));
    const int fd =
        ::open(tmpPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return 0; // directory not writable: go on without a lock file
    char text[16];
    const int len = std::snprintf(text, sizeof text, "%10d\n", int(::getpid()));
    const bool written = ::write(fd, text, size_t(len)) == len;
    ::fchmod(fd, 0644);
    ::close(fd);
    if (!written) {
        ::unlink(tmpPath.constData());
        return 0;
    }

    // A lock that keeps coming back after being found stale is someone's live lock.
    int result = EBUSY;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (::link(tmpPath.constData(), lockPath.constData()) == 0) {
            m_path = lock;
            result = 0;
            break;
        }
        if (errno != EEXIST) {
            result = 0; // links not possible here: go on without a lock file
            break;
        }
        if (alive(readPid(lockPath)))
            break;
        // Stale: its owner is gone.
        ::unlink(lockPath.constData());
    }
    ::unlink(tmpPath.constData());
    return result;
}

void ComPortLock::release()
{
    if (m_path.isEmpty())
        return;
    const QByteArray path = QFile::encodeName(m_path);
    // Only our own lock is removed, never one that replaced it.
    if (readPid(path) == ::getpid())
        ::unlink(path.constData());
    m_path.clear();
}
