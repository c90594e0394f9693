// Saves killed part-way: what is left is the old text, the new text, or a backup that
// holds the old text whole, and nothing else in the folder.
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "components/memo/TextFile.h"
#include "support/TestSupport.h"
#include "util/SafeFile.h"

namespace {

const char *killAt = nullptr;

void killAtStep(const char *step)
{
    if (std::strcmp(step, killAt) == 0)
        ::raise(SIGKILL);
}

// Saves bytes to path in a child that is killed at the step named; true when it was.
bool killedSave(const QString &path, const QByteArray &bytes, const char *step)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        killAt = step;
        SafeFile::setStepHook(killAtStep);
        SafeFile::replace(path, bytes);
        ::_exit(0);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) &&
           WTERMSIG(status) == SIGKILL;
}

// Many lines, each telling its number, so that a mix of two texts shows.
QByteArray text(const char *kind, int lines)
{
    QByteArray out;
    for (int i = 0; i < lines; ++i)
        out += kind + QByteArray(" line ") + QByteArray::number(i) + "\r\n";
    return out;
}

} // namespace

class TestSafeFile : public QObject {
    Q_OBJECT

private slots:
    void init();
    void killedInPlace_data();
    void killedInPlace();
    void killedOrdinary_data();
    void killedOrdinary();
    void leftoverRemovedByNextSave();
    void backupFoundStopsSaveAndIsTold();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
    const QByteArray m_old = text("old", 200000);
    const QByteArray m_new = text("new", 300000);
};

void TestSafeFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestSafeFile::killedInPlace_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("file"); // "old", "new" or "mixed": what the file may hold
    QTest::newRow("backup written") << "backup written"
                                    << "old";
    QTest::newRow("backup synced") << "backup synced"
                                   << "old";
    QTest::newRow("half overwritten") << "half overwritten"
                                      << "mixed";
    QTest::newRow("overwritten") << "overwritten"
                                 << "mixed";
    QTest::newRow("new text synced") << "new text synced"
                                     << "new";
}

// A file with a second link is written in place.
void TestSafeFile::killedInPlace()
{
    QFETCH(QString, step);
    QFETCH(QString, file);
    writeFile(path("a.txt"), m_old);
    QCOMPARE(::link(QFile::encodeName(path("a.txt")).constData(),
                    QFile::encodeName(path("b.txt")).constData()),
             0);

    QVERIFY(killedSave(path("a.txt"), m_new, qPrintable(step)));
    const QByteArray now = readFile(path("a.txt"));
    QCOMPARE(readFile(path("b.txt")), now);
    if (file != "mixed")
        QCOMPARE(now, file == "old" ? m_old : m_new);
    // The old text stays whole beside the file until the new one is synced.
    QCOMPARE(SafeFile::backupPath(path("a.txt")), path("a.txt.tolvane-backup"));
    QCOMPARE(readFile(path("a.txt.tolvane-backup")), m_old);
    QCOMPARE(folderEntries(m_dir->path()), (QStringList{"a.txt", "a.txt.tolvane-backup", "b.txt"}));
}

void TestSafeFile::killedOrdinary_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("new file written") << "new file written";
    QTest::newRow("new file synced") << "new file synced";
}

// The new file has no name until it is renamed over the old one.
void TestSafeFile::killedOrdinary()
{
    QFETCH(QString, step);
    writeFile(path("a.txt"), m_old);
    QVERIFY(killedSave(path("a.txt"), m_new, qPrintable(step)));
    QCOMPARE(readFile(path("a.txt")), m_old);
    // A file system without nameless files gets the one name the next save removes.
    const int nameless = ::open(QFile::encodeName(m_dir->path()).constData(),
                                O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (nameless >= 0) {
        ::close(nameless);
        QCOMPARE(folderEntries(m_dir->path()), QStringList{"a.txt"});
    } else {
        QCOMPARE(folderEntries(m_dir->path()), (QStringList{".a.txt.tolvane-new", "a.txt"}));
    }
    QCOMPARE(SafeFile::replace(path("a.txt"), m_new), 0);
    QCOMPARE(readFile(path("a.txt")), m_new);
    QCOMPARE(folderEntries(m_dir->path()), QStringList{"a.txt"});
}

// Where the new file must have a name from the start, a killed save leaves that one.
void TestSafeFile::leftoverRemovedByNextSave()
{
    writeFile(path("a.txt"), m_old);
    writeFile(path(".a.txt.tolvane-new"), "a killed save's new file");
    QCOMPARE(SafeFile::replace(path("a.txt"), "new"), 0);
    QCOMPARE(readFile(path("a.txt")), QByteArray("new"));
    QCOMPARE(folderEntries(m_dir->path()), QStringList{"a.txt"});
}

// The backup may hold the only whole copy of the old text: no save goes on while it is
// there, and both a save and a load say where it is.
void TestSafeFile::backupFoundStopsSaveAndIsTold()
{
    writeFile(path("a.txt"), m_old);
    QCOMPARE(::link(QFile::encodeName(path("a.txt")).constData(),
                    QFile::encodeName(path("b.txt")).constData()),
             0);
    QVERIFY(killedSave(path("a.txt"), m_new, "half overwritten"));
    const QByteArray mixed = readFile(path("a.txt"));

    const QString told =
        QStringLiteral("A backup of \"%1\" from an interrupted save was found at \"%2\": it holds "
                       "the text from before that save, the file may hold part of the new one.")
            .arg(path("a.txt"), path("a.txt.tolvane-backup"));
    QCOMPARE(TextFile::interruptedSaveNotice(path("a.txt")), told);
    QCOMPARE(failure<EFileError>([&] { TextFile::save(path("a.txt"), "newer"); }),
             QStringLiteral("Cannot create file \"%1\". %2 Move or remove the backup, then save "
                            "again.")
                 .arg(path("a.txt"), told));
    QCOMPARE(readFile(path("a.txt")), mixed);
    QCOMPARE(readFile(path("a.txt.tolvane-backup")), m_old);

    // Seen to by the operator: saves go on, and leave no backup.
    QVERIFY(QFile::remove(path("a.txt.tolvane-backup")));
    TextFile::save(path("a.txt"), "newer");
    QCOMPARE(readFile(path("b.txt")), QByteArray("newer"));
    QVERIFY(TextFile::interruptedSaveNotice(path("a.txt")).isEmpty());
    QCOMPARE(folderEntries(m_dir->path()), (QStringList{"a.txt", "b.txt"}));
}

QTEST_APPLESS_MAIN(TestSafeFile)
#include "tst_safefile.moc"
