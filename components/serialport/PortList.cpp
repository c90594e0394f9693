#include "components/serialport/PortList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "components/serialport/ComPort.h"
#include "components/serialport/PortNames.h"

namespace PortList {
namespace {

QString g_root = QStringLiteral("/");

QString under(const QString &root, const QString &path)
{
    return QDir::cleanPath(root + QLatin1Char('/') + path);
}

// A folder's entries as the bytes the system names them by, without "." and
// "..". Returns the errno of a failure, else 0.
int rawEntries(const QString &dir, QList<QByteArray> &entries)
{
    DIR *d = ::opendir(QFile::encodeName(dir).constData());
    if (!d)
        return errno;
    while (true) {
        errno = 0;
        const dirent *e = ::readdir(d);
        if (!e)
            break;
        const QByteArray name(e->d_name);
        if (name != "." && name != "..")
            entries << name;
    }
    const int err = errno;
    ::closedir(d);
    return err;
}

bool printable(const QString &text)
{
    const std::u32string codes = text.toStdU32String();
    return std::all_of(codes.cbegin(), codes.cend(), [](char32_t c) { return QChar::isPrint(c); });
}

// A name that does not come back to its own bytes, or does not print as
// itself, would be opened or read as another: it is left out.
std::optional<QString> usableName(const QByteArray &raw)
{
    const QString name = QFile::decodeName(raw);
    if (name.startsWith(QLatin1Char('.')) || QFile::encodeName(name) != raw || !printable(name))
        return std::nullopt;
    return name;
}

// A short text attribute. Only a plain file is opened: in a tree that is not
// sysfs a name might lead to a device, and opening that could reset a board.
QString attribute(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat st {};
    if (::stat(p.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    const int fd = ::open(p.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buf[256];
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0)
        return {};
    // Shown, never used as a name: what would not print as itself is marked.
    std::u32string text = QString::fromUtf8(QByteArray(buf, n).trimmed()).toStdU32String();
    for (char32_t &c : text) {
        if (!QChar::isPrint(c))
            c = U'\uFFFD';
    }
    return QString::fromStdU32String(text).simplified();
}

// serial_core's "type" attribute; 0 means no UART behind the port.
bool isUnknownUart(const QString &entryDir)
{
    return attribute(entryDir + QStringLiteral("/type")) == QLatin1String("0");
}

// Maker, product and serial number of the USB device a tty belongs to, and
// the driver that serves it.
QString describe(const QString &sysDir, const QString &entryDir)
{
    const QString device = QFileInfo(entryDir + QStringLiteral("/device")).canonicalFilePath();
    const QString inside = sysDir + QLatin1Char('/');
    if (sysDir.isEmpty() || !device.startsWith(inside))
        return {};
    QString text;
    for (QString dir = device; dir.startsWith(inside); dir.truncate(dir.lastIndexOf(u'/'))) {
        if (!QFileInfo::exists(dir + QStringLiteral("/idVendor")))
            continue;
        text = (attribute(dir + QStringLiteral("/manufacturer")) + QLatin1Char(' ') +
                attribute(dir + QStringLiteral("/product")))
                   .trimmed();
        const QString serial = attribute(dir + QStringLiteral("/serial"));
        if (!serial.isEmpty())
            text = (text + QStringLiteral(" (%1)").arg(serial)).trimmed();
        break;
    }
    const QString driverLink = device + QStringLiteral("/driver");
    if (QFileInfo(driverLink).isSymLink()) {
        QString driver = QFileInfo(QFileInfo(driverLink).symLinkTarget()).fileName();
        if (!printable(driver))
            driver.clear();
        if (!driver.isEmpty())
            text += (text.isEmpty() ? QString() : QStringLiteral(", ")) +
                    QStringLiteral("driver ") + driver;
    }
    return text;
}

// What a stable name's own link points at, resolved one step only: udev points it at
// the kernel's node, and that node's name is what is wanted (in a test's tree the node
// may be a link itself). Empty when the link leads nowhere or out of dev.
QString linkTarget(const QString &root, const QString &link)
{
    const QByteArray path = QFile::encodeName(link);
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(path.constData(), buf, sizeof buf);
    struct stat st {};
    if (n <= 0 || size_t(n) == sizeof buf || ::stat(path.constData(), &st) != 0)
        return {};
    QString target = QFile::decodeName(QByteArray(buf, n));
    if (!target.startsWith(QLatin1Char('/')))
        target = QFileInfo(link).path() + QLatin1Char('/') + target;
    target = QDir::cleanPath(target);
    if (!target.startsWith(under(root, QStringLiteral("dev")) + QLatin1Char('/')))
        return {};
    return target;
}

// The stable names of one kind, each with the device it leads to now.
QList<std::pair<QString, QString>> stableLinks(const QString &root, const QString &kind)
{
    QList<std::pair<QString, QString>> links;
    const QString folder = under(root, QStringLiteral("dev/serial/") + kind);
    QList<QByteArray> entries;
    if (rawEntries(folder, entries) != 0)
        return links;
    for (const QByteArray &raw : entries) {
        const auto name = usableName(raw);
        if (!name)
            continue;
        const QString target = linkTarget(root, folder + QLatin1Char('/') + *name);
        if (!target.isEmpty())
            links.append({QStringLiteral("/dev/serial/%1/%2").arg(kind, *name), target});
    }
    return links;
}

// The stable names of one kind by the sysfs name of the tty each leads to.
QHash<QString, QStringList> stableNames(const QString &root, const QString &kind)
{
    QHash<QString, QStringList> byEntry;
    const qsizetype devPrefix = under(root, QStringLiteral("dev")).size() + 1;
    for (const auto &[name, target] : stableLinks(root, kind))
        byEntry[target.mid(devPrefix).replace(QLatin1Char('/'), QLatin1Char('!'))] << name;
    return byEntry;
}

// sysfs writes a "/" of a device's name under /dev as "!".
QString deviceNode(const QString &entry)
{
    return QStringLiteral("/dev/") + QString(entry).replace(QLatin1Char('!'), QLatin1Char('/'));
}

bool sameFile(const QString &a, const QString &b)
{
    struct stat sa {};
    struct stat sb {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

} // namespace

QString setRoot(const QString &root)
{
    return std::exchange(g_root, root);
}

QString root()
{
    return g_root;
}

bool leadsToDevice(const QString &path, QString *why)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    QString kind;
    if (::stat(name.constData(), &st) != 0) {
        const int err = errno;
        struct stat link {};
        kind = err != ENOENT                           ? QString::fromLocal8Bit(::strerror(err))
               : ::lstat(name.constData(), &link) == 0 ? QStringLiteral("a link that leads nowhere")
                                                       : QStringLiteral("there is no such file");
    } else if (S_ISCHR(st.st_mode)) {
        return true;
    } else if (S_ISDIR(st.st_mode)) {
        kind = QStringLiteral("it is a folder");
    } else if (S_ISREG(st.st_mode)) {
        kind = QStringLiteral("it is a regular file");
    } else {
        kind = QStringLiteral("it is not a character device");
    }
    if (why)
        *why = kind;
    return false;
}

QList<Port> ports(const QString &root)
{
    const QString classDir = under(root, QStringLiteral("sys/class/tty"));
    QList<QByteArray> entries;
    if (const int err = rawEntries(classDir, entries))
        throw EComPort(QStringLiteral("Registry error"), err);
    const QString sysDir = QFileInfo(under(root, QStringLiteral("sys"))).canonicalFilePath();

    QStringList names;
    QHash<QString, QString> entryOf; // port name -> sysfs name
    QHash<QString, QString> description;
    for (const QByteArray &raw : entries) {
        const auto entry = usableName(raw);
        if (!entry)
            continue;
        const QString entryDir = classDir + QLatin1Char('/') + *entry;
        struct stat st {};
        if (::lstat(QFile::encodeName(entryDir + QStringLiteral("/device")).constData(), &st) != 0)
            continue; // virtual consoles, pseudo-terminals
        if (isUnknownUart(entryDir))
            continue;
        // A kernel name in a folder of /dev is known by its path.
        const QString name = entry->contains(QLatin1Char('!')) ? deviceNode(*entry) : *entry;
        names << name;
        entryOf.insert(name, *entry);
        description.insert(name, describe(sysDir, entryDir));
    }
    QHash<QString, QString> virtualDescription;
    for (const QString &name : PortNames::virtualPorts()) {
        names << name;
        // A live virtual port is what its name opens.
        virtualDescription.insert(
            name, QStringLiteral("virtual port on %1").arg(PortNames::virtualPortTarget(name)));
    }
    sortPorts(names);

    const auto byId = stableNames(root, QStringLiteral("by-id"));
    const auto byPath = stableNames(root, QStringLiteral("by-path"));
    QList<Port> list;
    for (const QString &name : names) {
        const QString own = description.value(name);
        list << Port{name, virtualDescription.value(name, own)};
        const auto entry = entryOf.constFind(name);
        if (entry == entryOf.cend())
            continue;
        QStringList stable = byId.value(*entry);
        if (stable.isEmpty())
            stable = byPath.value(*entry);
        sortPorts(stable);
        // Named by device, which stays true when a virtual port took its short name.
        const QString device = deviceNode(*entry);
        const QString same = own.isEmpty() ? device : device + QStringLiteral(": ") + own;
        for (const QString &s : std::as_const(stable))
            list << Port{s, same};
    }
    return list;
}

QStringList stableNamesOf(const QString &device)
{
    for (const char *kind : {"by-id", "by-path"}) {
        QStringList names;
        for (const auto &[name, target] : stableLinks(g_root, QLatin1String(kind))) {
            if (sameFile(target, device))
                names << name;
        }
        if (!names.isEmpty()) {
            sortPorts(names);
            return names;
        }
    }
    return {};
}

QString stableLink(const QString &stableName)
{
    return under(g_root, stableName);
}

QString stableTarget(const QString &stableName)
{
    return linkTarget(g_root, stableLink(stableName));
}

QList<Port> ports()
{
    return ports(g_root);
}

void sortPorts(QStringList &names)
{
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    names.erase(std::unique(names.begin(), names.end()), names.end());
}

} // namespace PortList
