/*
 * Loads and saves the editor's text as raw bytes, with failures thrown as exceptions. Loading
 * reads through SafeFile, makes the line breaks uniform and checks the size; saving hands the
 * bytes over unchanged. Both turn SafeFile's error codes into messages that carry the full path.
 */
#include "components/memo/TextFile.h"

#include <QFileInfo>

#include "util/Exception.h"
#include "util/SafeFile.h"

namespace TextFile {
namespace {

// "Cannot open file" or "Cannot create file", the full path and the system's reason.
[[noreturn]] void fail(QLatin1StringView what, const QString &path, int error)
{
    throw EFileError(
        QStringLiteral("%1 \"%2\". %3").arg(what, fullPath(path), SafeFile::reason(error)));
}

} // namespace

QString fullPath(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

QByteArray normalizeLineBreaks(const QByteArray &bytes)
{
    const qsizetype n = bytes.size();
    const char *src = bytes.constData();
    // Counts the breaks that grow by one byte. For "a\nb\r\n" n is 5 and lone is 1, so the result
    // takes 6 bytes.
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
    // Nothing to change: the returned QByteArray shares its data with the argument instead of
    // copying it.
    if (lone == 0)
        return bytes;
    // The buffer starts uninitialized, so the second loop must find the same breaks as the first
    // to fill exactly n + lone bytes.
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
    QByteArray bytes;
    if (const int error = SafeFile::read(fullPath(path), capacity, bytes)) {
        if (error == SafeFile::TooLarge)
            throw EMemoCapacity();
        fail(QLatin1StringView("Cannot open file"), path, error);
    }
    QByteArray text = normalizeLineBreaks(bytes);
    // Checked again because lone breaks double in size: a file of 10 LF bytes becomes 20 bytes of
    // text.
    if (text.size() > capacity)
        throw EMemoCapacity();
    return text;
}

void save(const QString &path, QByteArrayView bytes)
{
    const int error = SafeFile::replace(fullPath(path), bytes);
    // Tested before the general failure, so that the message can say where the old text lies.
    if (error == SafeFile::BackupFound)
        throw EFileError(QStringLiteral("Cannot create file \"%1\". %2 Move or remove the "
                                        "backup, then save again.")
                             .arg(fullPath(path), interruptedSaveNotice(path)));
    if (error != 0)
        fail(QLatin1StringView("Cannot create file"), path, error);
}

QString interruptedSaveNotice(const QString &path)
{
    if (!SafeFile::backupFound(fullPath(path)))
        return {};
    return QStringLiteral("A backup of \"%1\" from an interrupted save was found at \"%2\": "
                          "it holds the text from before that save, the file may hold part of "
                          "the new one.")
        .arg(fullPath(path), SafeFile::backupPath(fullPath(path)));
}

} // namespace TextFile
