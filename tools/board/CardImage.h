#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "util/Exception.h"

namespace Board {

inline constexpr qint64 kBlockSize = 512;
// Addresses on the line are 32-bit, so nothing beyond 4 GiB can be reached.
inline constexpr qint64 kMaxImageSize = qint64(1) << 32;
// An erased card reads as 0xFF.
inline constexpr char kErasedByte = char(0xFF);

// A failure the board reports: on the line, or on stderr at start.
class Error : public Exception {
public:
    using Exception::Exception;
};

// "8M", "512K", "1G" or plain bytes: a positive multiple of the block size,
// at most 4 GiB. Throws Error.
qint64 parseSize(const QString &text);

// The card's contents: in memory, or kept in a file that is rewritten
// atomically (temporary file, fsync, rename, fsync of the folder) after every
// change, so a change is durable when its call returns.
class CardImage {
public:
    // An erased card in memory.
    explicit CardImage(qint64 size);
    // A missing or empty file is created as an erased card of sizeIfNew bytes;
    // an existing file keeps its own size. Throws Error.
    static CardImage openFile(const QString &path, qint64 sizeIfNew);

    qint64 size() const { return m_data.size(); }
    qint64 blocks() const { return size() / kBlockSize; }
    bool isFile() const { return !m_path.isEmpty(); }
    const QString &path() const { return m_path; }
    // True when openFile created the file.
    bool created() const { return m_created; }

    QByteArray read(qint64 offset, qint64 length) const;
    // On failure (a file that cannot be saved) the image is unchanged and
    // Error is thrown.
    void write(qint64 offset, QByteArrayView bytes);
    void fill(qint64 offset, qint64 length, char byte);

private:
    CardImage() = default;
    void replace(qint64 offset, const QByteArray &bytes);
    void save() const;

    QByteArray m_data;
    QString m_path;
    bool m_created = false;
};

} // namespace Board
