#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Reading and replacing whole files without blocking, without opening anything but a
// regular file, and without losing the old content or the file's identity.
// Results are 0, the system's error number, or one of the codes below.
namespace SafeFile {

inline constexpr int NotRegular = -1;  // a device, a pipe, a socket
inline constexpr int TooLarge = -2;    // more bytes than the reader takes
inline constexpr int BackupFound = -5; // a save cut short left its backup (backupPath)

// The system's text for an error number, or "Not a regular file".
QString reason(int error);

// The whole file, at most limit bytes. A folder gives EISDIR; anything else that is not
// a regular file is refused before it is opened (opening a terminal device can reset
// the board on it, and a pipe would block).
int read(const QString &path, qsizetype limit, QByteArray &bytes);

// Replaces the file's content by bytes, or creates the file. Symbolic links are
// followed: the file they name is written and they stay links. An existing file keeps
// its links, owner, group and mode: a new file, fully written and synced, is renamed
// over it where that keeps them all, else the file is written in place once the disk
// space for the new bytes is claimed and its old text is copied whole into a synced
// backup beside it (backupPath), removed once the new text is synced. A file the
// caller may not write is not replaced. On failure an existing file keeps its old
// content (in place, barring an I/O error part-way, when the backup stays) and no
// temporary file is left. A killed save leaves no new file where the file system
// makes it unnamed, else at most one, which the next save of the file removes; in
// place it leaves the backup. While a backup is found nothing is written: BackupFound.
int replace(const QString &path, QByteArrayView bytes);

// Where a save in place of path keeps the old text meanwhile, and whether a save cut
// short has left it there.
QString backupPath(const QString &path);
bool backupFound(const QString &path);

// Called with the name of each step of a save as it is done: tests stop a save there.
using StepHook = void (*)(const char *step);
void setStepHook(StepHook hook);

} // namespace SafeFile
