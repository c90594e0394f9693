/*
 * Turns size texts into byte counts and keeps a card's bytes in one buffer, with a file behind it
 * if a path is set. write and fill both go through replace, which changes the buffer and then has
 * save rewrite the whole file; if that throws, the buffer is put back. openFile settles the path
 * once, then either creates an erased card or loads the existing bytes.
 */
#include "tools/board/CardImage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Board {
namespace {

QString sizeError(const QString &text)
{
    return QStringLiteral("'%1' is not a card size: give a positive multiple of 512 bytes, "
                          "at most 4G, as a number of bytes or with K, M or G")
        .arg(text);
}

// With QT_NO_DEBUG the assertion is not evaluated, so the range must be right before read, write
// or fill is called.
void checkRange(const CardImage &image, qint64 offset, qint64 length)
{
    // Callers check ranges against the card; this only guards the buffer.
    Q_ASSERT(offset >= 0 && length >= 0 && offset + length <= image.size());
    Q_UNUSED(image);
    Q_UNUSED(offset);
    Q_UNUSED(length);
}

// The rename is durable only once the folder's entry is on disk as well.
void syncFolder(const QString &filePath)
{
    // A folder that cannot be opened or synced raises no error. The rename has already happened,
    // and an exception would make replace restore the old bytes in memory while the file holds the
    // new ones.
    const QByteArray dir = QFile::encodeName(QFileInfo(filePath).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

qint64 parseSize(const QString &text)
{
    // Twelve digits at most, so toLongLong cannot overflow.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,12})([KMG]?)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto m = form.match(text.trimmed());
    if (!m.hasMatch())
        throw Error(sizeError(text));
    qint64 size = m.captured(1).toLongLong();
    const QChar unit = m.captured(2).isEmpty() ? QChar() : m.captured(2).at(0).toUpper();
    const int shift = unit == u'K' ? 10 : unit == u'M' ? 20 : unit == u'G' ? 30 : 0;
    // Compared before the shift, so the shift cannot overflow: for G the limit is 2^32 >> 30 = 4,
    // so 4G passes and 5G is refused.
    if (size > (kMaxImageSize >> shift))
        throw Error(sizeError(text));
    size <<= shift;
    // Refuses 0 with or without a unit, and plain byte counts such as 1000, which is one block and
    // 488 bytes.
    if (size <= 0 || size % kBlockSize != 0)
        throw Error(sizeError(text));
    return size;
}

CardImage::CardImage(qint64 size)
    : m_data(size, kErasedByte)
{
}

CardImage CardImage::openFile(const QString &path, qint64 sizeIfNew)
{
    CardImage image;
    const QFileInfo info(path);
    // Through a link the file it names is the card, not the link.
    image.m_path = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    if (info.exists() && !info.isFile())
        throw Error(QStringLiteral("card image %1 is not a file").arg(path));
    if (!info.exists() || info.size() == 0) {
        image.m_data = QByteArray(sizeIfNew, kErasedByte);
        image.m_created = true;
        // Saved at once, so a path that cannot be written fails here and not at the first change.
        image.save();
        return image;
    }
    if (info.size() % kBlockSize != 0 || info.size() > kMaxImageSize)
        throw Error(QStringLiteral("card image %1 holds %2 bytes: a card image holds a whole "
                                   "number of 512-byte blocks, at most 4G")
                        .arg(path)
                        .arg(info.size()));
    QFile file(image.m_path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("cannot open card image %1: %2").arg(path, file.errorString()));
    image.m_data = file.readAll();
    // readAll has no error result of its own, so a short read shows only in the length. A file
    // that changed size since it was examined is caught as well.
    if (image.m_data.size() != info.size())
        throw Error(QStringLiteral("cannot read card image %1: %2").arg(path, file.errorString()));
    return image;
}

QByteArray CardImage::read(qint64 offset, qint64 length) const
{
    checkRange(*this, offset, length);
    return m_data.mid(offset, length);
}

void CardImage::write(qint64 offset, QByteArrayView bytes)
{
    checkRange(*this, offset, bytes.size());
    replace(offset, bytes.toByteArray());
}

void CardImage::fill(qint64 offset, qint64 length, char byte)
{
    checkRange(*this, offset, length);
    replace(offset, QByteArray(length, byte));
}

void CardImage::replace(qint64 offset, const QByteArray &bytes)
{
    // Only the range about to change is kept for the undo.
    const QByteArray before = m_data.mid(offset, bytes.size());
    std::memcpy(m_data.data() + offset, bytes.constData(), size_t(bytes.size()));
    if (!isFile())
        return;
    try {
        save();
    } catch (...) {
        // The card keeps what the file holds.
        std::memcpy(m_data.data() + offset, before.constData(), size_t(before.size()));
        throw;
    }
}

void CardImage::save() const
{
    // Written beside the image and renamed over it, so the file always holds
    // either the old or the new card.
    const QByteArray target = QFile::encodeName(m_path);
    // mkostemp replaces the six X in this buffer, so temp holds the real name afterwards. Being in
    // the same folder also puts it on the same file system, without which rename fails.
    QByteArray temp = target + ".XXXXXX";
    auto fail = [this](int e) {
        return Error(QStringLiteral("cannot save card image %1: %2")
                         .arg(m_path, QString::fromLocal8Bit(std::strerror(e))));
    };
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        throw fail(errno);
    struct stat st {};
    mode_t mode = 0;
    if (::stat(target.constData(), &st) == 0) {
        // An existing card keeps its mode; without this the rename would give it the 0600 of the
        // temporary file.
        mode = st.st_mode & 07777;
    } else {
        // The mask can only be read by setting it, so it is put back at once. With a mask of 022 a
        // new file gets 0666 & ~022 = 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    int e = 0;
    if (::fchmod(fd, mode) != 0)
        e = errno;
    // write may take only part of the data, so done advances by what it took. An interrupted call
    // is repeated; any other error ends the loop.
    for (qint64 done = 0; e == 0 && done < m_data.size();) {
        const ssize_t n = ::write(fd, m_data.constData() + done, size_t(m_data.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EINTR)
            e = errno;
    }
    // The data must be on disk before the rename, or a crash could leave the card's name on an
    // incomplete file.
    if (e == 0 && ::fsync(fd) != 0)
        e = errno;
    // Closed in every case, but an earlier error is the one reported.
    if (::close(fd) != 0 && e == 0)
        e = errno;
    if (e == 0 && ::rename(temp.constData(), target.constData()) != 0)
        e = errno;
    // Either the rename failed or it was not tried, so the target is untouched and the temporary
    // file has to go.
    if (e != 0) {
        ::unlink(temp.constData());
        throw fail(e);
    }
    syncFolder(m_path);
}

} // namespace Board
