/*
 * Resolves port names to device paths and publishes a device under a port name. Registration locks
 * a file beside the link and keeps the descriptor open; lookup finds the link, then probes that
 * lock, and takes the port as live only while the probe is refused. The kernel drops the lock when
 * its holder dies, so a crash leaves files but no live port. Processes share nothing but the
 * folder, so registration takes the lock before it replaces the link, and unregistering removes
 * both files before letting go of it.
 */
#include "components/serialport/PortNames.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PortNames {
namespace {

const QString kLockSuffix = QStringLiteral(".lock");

bool ensurePrivateDir(const QString &path)
{
    // mkpath also succeeds on a folder that exists, so the mode is set anew on every call.
    if (!QDir().mkpath(path))
        return false;
    ::chmod(QFile::encodeName(path).constData(), 0700);
    return true;
}

// True while some process holds the lock file of the link locked.
bool ownerAlive(const QString &lockPath)
{
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A shared request is refused only by an exclusive lock, so two lookups probing at once do not
    // take each other for an owner.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

QString findLink(const QString &portName)
{
    if (!isValidVirtualName(portName))
        return {};
    const QDir dir(virtualPortDir());
    const QString exact = dir.filePath(portName);
    // isSymLink holds for a dangling link too. The result may be stale: callers must check the
    // lock, and registerPort relies on this to find leftovers.
    if (QFileInfo(exact).isSymLink())
        return exact;
    // Port names are compared without regard to case, as "COM1" and "com1" are one port.
    const QStringList entries = dir.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QString &e : entries) {
        if (e.compare(portName, Qt::CaseInsensitive) == 0 && QFileInfo(dir.filePath(e)).isSymLink())
            return dir.filePath(e);
    }
    return {};
}

} // namespace

QString virtualPortDir()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The user id keeps users apart in the shared temp folder: id 1000 gets
    // tolvane-1000/tolvane/ports there.
    if (base.isEmpty() || !QFileInfo(base).isDir())
        base = QDir::temp().filePath(QStringLiteral("tolvane-%1").arg(::getuid()));
    const QString dir = QDir(base).filePath(QStringLiteral("tolvane/ports"));
    ensurePrivateDir(dir);
    return dir;
}

bool isValidVirtualName(const QString &name)
{
    static const QRegularExpression ok(QStringLiteral("^[A-Za-z0-9_+-][A-Za-z0-9_.+-]*$"));
    // The suffix is barred because "COM1.lock" as a port would collide with the lock file of
    // "COM1".
    return !name.endsWith(kLockSuffix) && ok.match(name).hasMatch() && name.size() <= 64;
}

QString virtualPortTarget(const QString &portName)
{
    const QString link = findLink(portName);
    if (link.isEmpty())
        return {};
    const QFileInfo info(link);
    // exists() follows the link, so a vanished device gives an empty text even while the lock is
    // held. The lock's name comes from the link found, not from portName: "com1" may have found
    // "COM1".
    if (!info.exists() || !ownerAlive(link + kLockSuffix))
        return {};
    return info.symLinkTarget();
}

QStringList virtualPorts()
{
    QStringList names;
    const QDir dir(virtualPortDir());
    // System is needed to list links to character devices, which do not count as plain files.
    for (const QString &e : dir.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (isValidVirtualName(e) && !virtualPortTarget(e).isEmpty())
            names << e;
    }
    return names;
}

QString devicePath(const QString &portName)
{
    if (portName.contains(QLatin1Char('/')))
        return portName;
    const QString target = virtualPortTarget(portName);
    if (!target.isEmpty())
        return target;
    // One to four digits without a leading zero: "COM3" gives /dev/ttyS2, while "COM0" does not
    // match and becomes /dev/COM0.
    static const QRegularExpression com(QStringLiteral("^COM([1-9][0-9]{0,3})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const auto m = com.match(portName);
    if (m.hasMatch())
        return QStringLiteral("/dev/ttyS%1").arg(m.captured(1).toInt() - 1);
    return QStringLiteral("/dev/") + portName;
}

VirtualPortRegistration::~VirtualPortRegistration()
{
    unregister();
}

bool VirtualPortRegistration::registerPort(const QString &name, const QString &target,
                                           QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // An earlier registration of this object ends here, even if the new one then fails.
    unregister();
    if (!isValidVirtualName(name))
        return fail(QStringLiteral("'%1' is not a valid port name").arg(name));
    const QDir dir(virtualPortDir());
    const QString link = dir.filePath(name);
    const QString lock = link + kLockSuffix;

    int fd = -1;
    // An owner that unregisters between our open and our lock leaves us holding a
    // lock file no longer at its path; take the one that is there.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        fd = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return fail(QString::fromLocal8Bit(std::strerror(errno)));
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return fail(
                QStringLiteral("port %1 is already registered by a running program").arg(name));
        }
        struct stat held {};
        struct stat atPath {};
        if (::fstat(fd, &held) != 0 || ::stat(QFile::encodeName(lock).constData(), &atPath) != 0 ||
            held.st_ino != atPath.st_ino || held.st_dev != atPath.st_dev) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0)
        return fail(QStringLiteral("port %1 changes owner too often").arg(name));
    // Any link left here is stale: its owner no longer holds the lock.
    ::unlink(QFile::encodeName(link).constData());
    // The exact link is gone by now, so this finds only a spelling in other case. "COM1" and
    // "com1" have separate lock files, so holding ours says nothing about that one.
    const QString other = findLink(name);
    if (!other.isEmpty() && ownerAlive(other + kLockSuffix)) {
        ::close(fd);
        return fail(QStringLiteral("port %1 is already registered by a running program").arg(name));
    }
    if (!other.isEmpty())
        ::unlink(QFile::encodeName(other).constData());
    // symlink does not overwrite, hence the unlinking above.
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) !=
        0) {
        // Saved first, as close may change errno.
        const int e = errno;
        ::close(fd);
        return fail(QString::fromLocal8Bit(std::strerror(e)));
    }
    // Set only after every step has succeeded, so a failed call leaves the object unregistered.
    m_linkPath = link;
    m_lockPath = lock;
    m_lockFd = fd;
    return true;
}

// The files go while the lock is still held; closed first, a new owner could lock and link the
// name, and its link would be deleted here. A second call does nothing.
void VirtualPortRegistration::unregister()
{
    if (m_lockFd < 0)
        return;
    ::unlink(QFile::encodeName(m_linkPath).constData());
    ::unlink(QFile::encodeName(m_lockPath).constData());
    ::close(m_lockFd);
    m_lockFd = -1;
}

} // namespace PortNames
