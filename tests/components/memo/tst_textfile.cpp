// The editor's text files: loading, and saving that keeps the file's links, owner and
// mode, or its old text when the save fails.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "components/memo/TextFile.h"
#include "support/FileSizeLimit.h"
#include "support/TestSupport.h"

namespace {

// Tests TextFile::load and TextFile::save on real files in a temporary folder that init makes anew
// for each row. A test sets up files, links, pipes and modes, runs the call, and then compares the
// file's bytes, its status and often the folder's entries, where a leftover temporary file would
// show. Expected errors are caught as message text, and an empty message means that the call went
// through. Saves that must run without root's rights go through a forked child, which sends its
// message back over a pipe.
struct stat status(const QString &path)
{
    struct stat st {};
    // The inode number 0 marks a file whose status could not be read. stat follows symbolic links,
    // so a link gives the status of its target.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        st.st_ino = 0;
    return st;
}

// Runs f in a child process as the user "nobody" when the test runs as root, else as
// the user who runs it, and gives back the text f returned there.
QString asOperator(const std::function<QString()> &f)
{
    const passwd *nobody = ::getpwnam("nobody");
    // The texts in angle brackets match no message a test expects, so a broken set-up fails the
    // test instead of running f with root's rights.
    if (::geteuid() == 0 && !nobody)
        return QStringLiteral("<no user nobody>");
    const uid_t uid = nobody ? nobody->pw_uid : 0;
    const gid_t gid = nobody ? nobody->pw_gid : 0;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return QStringLiteral("<no pipe>");
    // The child works on a copy of the parent's memory, so f sees its captured variables, but
    // whatever it changes in them is lost. Only the text sent through the pipe and the exit status
    // come back.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. setgroups drops the extra groups inherited from root, which could otherwise
        // still grant access. If a step fails the child leaves with status 2 and f does not run.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            ::_exit(2);
        // The child ends through _exit on both paths, so it does not run the exit handlers or
        // flush the buffered output it inherited from the parent.
        const QByteArray text = f().toUtf8();
        const bool sent = ::write(out[1], text.constData(), size_t(text.size())) == text.size();
        ::_exit(sent ? 0 : 3);
    }
    ::close(out[1]);
    QByteArray text;
    char buffer[4096];
    ssize_t got;
    // The loop ends when no write end of the pipe is open, which is why the parent closes its own
    // first; otherwise it would wait for itself. Reading comes before waitpid because a child with
    // more text than the pipe holds would block in write and not exit.
    while ((got = ::read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, got);
    ::close(out[0]);
    int wstatus = 0;
    // Also covers a failed fork, where pid is -1 and the loop above met the end of the pipe at
    // once, and a child killed by a signal, which has no exit status to read.
    if (pid < 0 || ::waitpid(pid, &wstatus, 0) != pid || !WIFEXITED(wstatus) ||
        WEXITSTATUS(wstatus) != 0)
        return QStringLiteral("<the child failed>");
    return QString::fromUtf8(text);
}

} // namespace

class TestTextFile : public QObject {
    Q_OBJECT

private slots:
    // A fresh folder for every case.
    void init()
    {
        // Replacing the old object deletes its folder with the files in it. Qt Test calls a _data
        // function before init runs for its rows, so the tables hold bare names and the tests turn
        // them into paths.
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
    }
    void load_data();
    void load();
    void loadFailures_data();
    void loadFailures();
    void loadCapacity_data();
    void loadCapacity();
    void saveExact_data();
    void saveExact();
    void saveKeepsModeAndLink();
    void saveKeepsHardLinks_data();
    void saveKeepsHardLinks();
    void saveThroughDanglingLink();
    void saveAsOperator_data();
    void saveAsOperator();
    void rootKeepsOwnerGroupAndMode();
    void failedSaveLeavesFile_data();
    void failedSaveLeavesFile();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    QString folder() const { return m_dir->path(); }
    std::optional<QTemporaryDir> m_dir;
};

void TestTextFile::load_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("CR LF kept") << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nb\r\n");
    QTest::newRow("lone LF") << QByteArray("a\nb\n") << QByteArray("a\r\nb\r\n");
    QTest::newRow("lone CR") << QByteArray("a\rb\r") << QByteArray("a\r\nb\r\n");
    // The first CR is a break of its own and becomes CR LF; the CR LF after it is already a pair
    // and stays, so three bytes become four.
    QTest::newRow("CR CR LF") << QByteArray("\r\r\n") << QByteArray("\r\n\r\n");
    QTest::newRow("LF CR") << QByteArray("\n\r") << QByteArray("\r\n\r\n");
    QTest::newRow("LF LF") << QByteArray("\n\n") << QByteArray("\r\n\r\n");
    QTest::newRow("NUL and high bytes")
        << QByteArray("\0\x80\x9D\xFF\x7F", 5) << QByteArray("\0\x80\x9D\xFF\x7F", 5);
    QByteArray all = allBytes();
    // Byte 10 is LF and byte 13 is CR, neither next to its partner, so each grows to CR LF. The
    // expected text is bytes 0 to 9, CR LF, 0x0B, 0x0C, CR LF, then everything from byte 14 on:
    // 258 bytes.
    QTest::newRow("every byte") << all << all.left(10) + "\r\n\x0B\x0C\r\n" + all.mid(14);
}

void TestTextFile::load()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, text);
    writeFile(path("in.txt"), file);
    QCOMPARE(TextFile::load(path("in.txt")), text);
}

void TestTextFile::loadFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "missing.txt"
                             << "No such file or directory";
    QTest::newRow("folder missing") << "nowhere/x.txt"
                                    << "No such file or directory";
    QTest::newRow("folder") << "sub"
                            << "Is a directory";
    // A pipe (like a device) is refused without being opened, so nothing blocks.
    QTest::newRow("pipe") << "pipe"
                          << "Not a regular file";
}

void TestTextFile::loadFailures()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QDir(folder()).mkdir("sub");
    ::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600);
    // A relative name is reported with its full path.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(folder());
    const QString message = failure<EFileError>([&] { TextFile::load(name); });
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // the process in a folder that is about to be deleted.
    QDir::setCurrent(previous);
    QCOMPARE(message, QStringLiteral("Cannot open file \"%1\". %2").arg(path(name), reason));
}

void TestTextFile::loadCapacity_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("fits");
    QTest::newRow("at capacity") << QByteArray(16, 'x') << true;
    QTest::newRow("one over") << QByteArray(17, 'x') << false;
    // The limit counts the converted text, not the file: nine LF bytes fit in 16, but they become
    // 18 bytes as CR LF.
    QTest::newRow("over once line breaks are CR LF") << QByteArray(9, '\n') << false;
    QTest::newRow("CR LF at capacity") << QByteArray("\r\n").repeated(8) << true;
}

void TestTextFile::loadCapacity()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, fits);
    writeFile(path("big.txt"), file);
    const QString message = failure<EMemoCapacity>([&] { TextFile::load(path("big.txt"), 16); });
    QCOMPARE(message, fits ? QString() : QStringLiteral("Text exceeds memo capacity"));

    // The real capacity, on a sparse file that costs no disk.
    QFile sparse(path("sparse.txt"));
    // One byte more than the capacity, and loaded below without a second argument, so the default
    // limit is what refuses it.
    QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(MemoText::Capacity + 1));
    sparse.close();
    QCOMPARE(failure<EMemoCapacity>([&] { TextFile::load(path("sparse.txt")); }),
             QStringLiteral("Text exceeds memo capacity"));
}

void TestTextFile::saveExact_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("before");
    QTest::newRow("every byte, new file") << allBytes() << QByteArray();
    QTest::newRow("no line break added") << QByteArray("last line") << QByteArray();
    QTest::newRow("empty over a longer file") << QByteArray() << QByteArray(1000, 'x');
    QTest::newRow("shorter over a longer file") << QByteArray("ab\r\n") << QByteArray(1000, 'x');
}

void TestTextFile::saveExact()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, before);
    // An empty "before" means that no file exists yet, so save has to create it.
    if (!before.isEmpty())
        writeFile(path("out.txt"), before);
    TextFile::save(path("out.txt"), text);
    QCOMPARE(readFile(path("out.txt")), text);
    QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.txt"});
}

void TestTextFile::saveKeepsModeAndLink()
{
    writeFile(path("real.txt"), "old");
    QFile::setPermissions(path("real.txt"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    QVERIFY(QFile::link(path("real.txt"), path("link.txt")));
    // The save is given the link's name. Putting a new file in place of that name would destroy
    // the link and leave real.txt with the old text.
    TextFile::save(path("link.txt"), "new");
    QCOMPARE(readFile(path("real.txt")), QByteArray("new"));
    QVERIFY(QFileInfo(path("link.txt")).isSymLink());
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path("real.txt")).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
}

void TestTextFile::saveKeepsHardLinks_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("longer") << QByteArray("old\r\n") << QByteArray("new text\r\n").repeated(1000);
    QTest::newRow("shorter") << QByteArray(1000, 'x') << QByteArray("ab\r\n");
    QTest::newRow("empty") << QByteArray("old\r\n") << QByteArray();
}

// Both names of the file see the new text: it is still one file.
void TestTextFile::saveKeepsHardLinks()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, text);
    writeFile(path("a.txt"), before);
    QCOMPARE(::link(QFile::encodeName(path("a.txt")).constData(),
                    QFile::encodeName(path("b.txt")).constData()),
             0);
    const struct stat old = status(path("a.txt"));
    TextFile::save(path("a.txt"), text);
    QCOMPARE(readFile(path("a.txt")), text);
    QCOMPARE(readFile(path("b.txt")), text);
    const struct stat now = status(path("b.txt"));
    // A new file renamed over a.txt would have another inode and leave b.txt alone with the old
    // one. The same inode and a link count of 2, read through the other name, show that the file
    // was written in place.
    QCOMPARE(now.st_ino, old.st_ino);
    QCOMPARE(now.st_nlink, nlink_t(2));
    QCOMPARE(now.st_mode, old.st_mode);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(folderEntries(folder()), (QStringList{"a.txt", "b.txt"}));
}

// A link whose file does not exist yet: the file is made where it points.
void TestTextFile::saveThroughDanglingLink()
{
    QVERIFY(QDir(folder()).mkdir("sub"));
    // The target is relative, so it counts from the link's own folder and not from the current
    // directory of the process.
    QCOMPARE(::symlink("sub/new.txt", QFile::encodeName(path("link.txt")).constData()), 0);
    TextFile::save(path("link.txt"), "text");
    QCOMPARE(readFile(path("sub/new.txt")), QByteArray("text"));
    QVERIFY(QFileInfo(path("link.txt")).isSymLink());
    QCOMPARE(folderEntries(path("sub")), QStringList{"new.txt"});
}

// What an operator without root's rights may save.
void TestTextFile::saveAsOperator_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("othersFile"); // the file belongs to root
    QTest::addColumn<QString>("reason");  // empty: saved
    // No file can be created in this folder, so the save can only work by writing into the
    // existing file.
    QTest::newRow("writable file, unwritable folder") << true << 0666 << 0555 << false << "";
    QTest::newRow("another's writable file") << true << 0666 << 0777 << true << "";
    // The folder would allow the file to be replaced by a new one, but the file's own mode forbids
    // writing and must be respected.
    QTest::newRow("read-only file, writable folder")
        << true << 0444 << 0777 << false << "Permission denied";
    QTest::newRow("new file, unwritable folder")
        << false << 0 << 0555 << false << "Permission denied";
}

void TestTextFile::saveAsOperator()
{
    QFETCH(bool, exists);
    QFETCH(int, fileMode);
    QFETCH(int, folderMode);
    QFETCH(bool, othersFile);
    QFETCH(QString, reason);
    // The flag does nothing but skip the row. When the tests run as root, root makes the files of
    // all rows and "nobody" saves them; otherwise one user does both.
    if (othersFile && ::geteuid() != 0)
        QSKIP("another user's file needs root to set up");
    // The operator reaches the folder; what he may do in it is the row's.
    QCOMPARE(::chmod(QFile::encodeName(folder()).constData(), 0755), 0);
    QVERIFY(QDir(folder()).mkdir("box"));
    const QString box = path("box");
    const QString file = box + "/f.txt";
    const QByteArray old("the saved text\r\n");
    if (exists) {
        writeFile(file, old);
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(fileMode)), 0);
    }
    // Set only after the file is made, since mode 0555 would stop a user other than root from
    // creating it.
    QCOMPARE(::chmod(QFile::encodeName(box).constData(), mode_t(folderMode)), 0);
    const struct stat before = status(file);

    // The exception is caught inside the child, as it cannot cross to the parent; its message
    // travels back as text.
    const QString message =
        asOperator([&] { return failure<EFileError>([&] { TextFile::save(file, "new text"); }); });
    // Writable again before the first check that can return early, or a user other than root could
    // not delete the folder's contents afterwards.
    QCOMPARE(::chmod(QFile::encodeName(box).constData(), 0755), 0);

    QCOMPARE(message, reason.isEmpty()
                          ? QString()
                          : QStringLiteral("Cannot create file \"%1\". %2").arg(file, reason));
    QCOMPARE(readFile(file), reason.isEmpty() ? QByteArray("new text")
                             : exists         ? old
                                              : QByteArray("<missing>"));
    QCOMPARE(folderEntries(box), exists ? QStringList{"f.txt"} : QStringList{});
    if (exists) {
        const struct stat after = status(file);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_gid, before.st_gid);
        QCOMPARE(after.st_mode, before.st_mode);
    }
}

// Saved by root, another user's file stays his, with its group and mode.
void TestTextFile::rootKeepsOwnerGroupAndMode()
{
    if (::geteuid() != 0)
        QSKIP("only root can give a file to another user");
    writeFile(path("theirs.txt"), "old");
    const QByteArray name = QFile::encodeName(path("theirs.txt"));
    if (::chown(name.constData(), 4242, 4343) != 0)
        QSKIP("this system does not let root give a file away");
    // With set-group-id, which a change of owner after the mode would clear.
    QCOMPARE(::chmod(name.constData(), 02640), 0);
    TextFile::save(path("theirs.txt"), "new");
    QCOMPARE(readFile(path("theirs.txt")), QByteArray("new"));
    const struct stat after = status(path("theirs.txt"));
    QCOMPARE(after.st_uid, uid_t(4242));
    QCOMPARE(after.st_gid, gid_t(4343));
    // The mask drops the file type but keeps the set-group-id bit, which a mask of 0777 would
    // hide.
    QCOMPARE(after.st_mode & 07777, mode_t(02640));
    QCOMPARE(folderEntries(folder()), QStringList{"theirs.txt"});
}

void TestTextFile::failedSaveLeavesFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("writeFails");
    QTest::addColumn<bool>("linked"); // old.txt has a second name, so it is written in place
    QTest::newRow("folder missing") << "nowhere/x.txt"
                                    << "No such file or directory" << false << false;
    // old.txt is a regular file used as a folder in the path, so the system answers "Not a
    // directory".
    QTest::newRow("folder is a file") << "old.txt/x.txt"
                                      << "Not a directory" << false << false;
    QTest::newRow("target is a folder") << "sub"
                                        << "Is a directory" << false << false;
    QTest::newRow("target is a pipe") << "pipe"
                                      << "Not a regular file" << false << false;
    QTest::newRow("write fails half way") << "old.txt"
                                          << "File too large" << true << false;
    // Here the old text is overwritten before the error is known, so save has to put it back. Its
    // 16 bytes fit under the limit of 100 that stops the new 1000.
    QTest::newRow("write in place fails half way") << "old.txt"
                                                   << "File too large" << true << true;
}

void TestTextFile::failedSaveLeavesFile()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QFETCH(bool, writeFails);
    QFETCH(bool, linked);
    const QByteArray old("the saved text\r\n");
    writeFile(path("old.txt"), old);
    if (linked)
        QCOMPARE(::link(QFile::encodeName(path("old.txt")).constData(),
                        QFile::encodeName(path("link.txt")).constData()),
                 0);
    QDir(folder()).mkdir("sub");
    ::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600);

    QString message;
    {
        // The limit lives only in this block, so it is gone before the checks below read files and
        // report results.
        std::optional<FileSizeLimit> limit;
        if (writeFails)
            limit.emplace(100);
        message = failure<EFileError>([&] { TextFile::save(path(name), QByteArray(1000, 'n')); });
    }
    QCOMPARE(message, QStringLiteral("Cannot create file \"%1\". %2").arg(path(name), reason));
    QCOMPARE(readFile(path("old.txt")), old);
    QCOMPARE(status(path("old.txt")).st_size, off_t(old.size()));
    if (linked)
        QCOMPARE(readFile(path("link.txt")), old);
    // Looks at the type without opening the pipe, since opening it to read would block with no
    // writer. A save that replaced it would have left a regular file.
    QVERIFY(S_ISFIFO(status(path("pipe")).st_mode));
    // No temporary file is left behind.
    QStringList entries{"old.txt", "pipe", "sub"};
    // The list is compared in order, and "link.txt" sorts before "old.txt".
    if (linked)
        entries.prepend("link.txt");
    QCOMPARE(folderEntries(folder()), entries);
}

QTEST_APPLESS_MAIN(TestTextFile)
#include "tst_textfile.moc"
