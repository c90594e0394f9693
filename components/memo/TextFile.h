#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "components/memo/MemoText.h"

// The editor's text files: plain code-page bytes with CR LF line breaks.
namespace TextFile {

// The path as the error messages give it.
QString fullPath(const QString &path);

// Every CR LF, lone CR and lone LF becomes CR LF; all other bytes stay.
QByteArray normalizeLineBreaks(const QByteArray &bytes);

// The whole file with its line breaks made CR LF. Only regular files are read,
// so that a device (a serial port) is never opened by mistake.
// Throws EFileError "Cannot open file ..." or EMemoCapacity.
QByteArray load(const QString &path, qsizetype capacity = MemoText::Capacity);

// Writes bytes exactly; an existing file keeps its links, owner, group and mode,
// and its old text when the save fails (SafeFile::replace).
// Throws EFileError "Cannot create file ...", also while a backup that an interrupted
// save left is found: it may hold the only whole copy of the old text.
void save(const QString &path, QByteArrayView bytes);

// Says where an interrupted save of path left the old text; empty when it left none.
QString interruptedSaveNotice(const QString &path);

} // namespace TextFile
