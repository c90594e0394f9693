/*
 * Runs TextFile::load and TextFile::save against real files in a temporary folder. The load cases
 * cover conversion of line breaks to CR LF, refused paths and the capacity limit; the save cases
 * cover exact bytes, kept permissions and links, and an old file that survives a failed save. Each
 * _data function fills a table, and Qt Test calls the function of the same name once per row. init
 * runs before each row, so no row sees files left by another.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "support/FileSizeLimit.h"
#include "support/TestSupport.h"
#include "workspace/TextFile.h"

class TestTextFile : public QObject {
    Q_OBJECT

private slots:
    // A fresh folder for every case.
    void init()
    {
        // emplace first destroys the previous QTemporaryDir, which deletes its folder with
        // everything in it.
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
    // The first CR stands alone and the second pairs with the LF, so three bytes make two breaks,
    // not three.
    QTest::newRow("CR CR LF") << QByteArray("\r\r\n") << QByteArray("\r\n\r\n");
    // In this order the two bytes are no pair: each is a break of its own.
    QTest::newRow("LF CR") << QByteArray("\n\r") << QByteArray("\r\n\r\n");
    QTest::newRow("LF LF") << QByteArray("\n\n") << QByteArray("\r\n\r\n");
    // The explicit length of 5 keeps the leading NUL, where a plain C string would end.
    QTest::newRow("NUL and high bytes")
        << QByteArray("\0\x80\x9D\xFF\x7F", 5) << QByteArray("\0\x80\x9D\xFF\x7F", 5);
    QByteArray all = allBytes();
    // Counts on the bytes being in ascending order: 0 to 9 stay, LF (10) becomes CR LF, 0x0B and
    // 0x0C stay, CR (13) becomes CR LF, and mid(14) takes the rest.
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
    // The folder and the pipe are made for every row, whichever of them the row names.
    QDir(folder()).mkdir("sub");
    ::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600);
    // A relative name is reported with its full path.
    const QString previous = QDir::currentPath();
    // The row's relative name is found only while the test folder is current. The old directory is
    // set again before QCOMPARE, which returns from the function on a mismatch and would leave
    // later cases in a deleted folder.
    QDir::setCurrent(folder());
    const QString message = failure<EFileError>([&] { TextFile::load(name); });
    QDir::setCurrent(previous);
    QCOMPARE(message, QStringLiteral("Cannot open file \"%1\". %2").arg(path(name), reason));
}

void TestTextFile::loadCapacity_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("fits");
    QTest::newRow("at capacity") << QByteArray(16, 'x') << true;
    QTest::newRow("one over") << QByteArray(17, 'x') << false;
    // Nine bytes are below 16, but each LF grows to two bytes and gives 18, so the limit has to
    // apply to the converted text.
    QTest::newRow("over once line breaks are CR LF") << QByteArray(9, '\n') << false;
    // Paired breaks do not grow: 8 times 2 bytes is exactly 16.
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
    // One byte past the limit is the smallest size that must be refused.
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
    // A save that wrote over the old bytes without shortening the file would leave 1000 bytes
    // here.
    QTest::newRow("empty over a longer file") << QByteArray() << QByteArray(1000, 'x');
    QTest::newRow("shorter over a longer file") << QByteArray("ab\r\n") << QByteArray(1000, 'x');
}

void TestTextFile::saveExact()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, before);
    // An empty "before" means that no file exists yet, so those rows test creation.
    if (!before.isEmpty())
        writeFile(path("out.txt"), before);
    TextFile::save(path("out.txt"), text);
    QCOMPARE(readFile(path("out.txt")), text);
    // Hidden entries are listed too, so a leftover temporary file with a leading dot also fails
    // the comparison.
    QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.txt"});
}

void TestTextFile::saveKeepsModeAndLink()
{
    writeFile(path("real.txt"), "old");
    // This is mode 0640, which is neither the 0600 of a file from mkstemp nor the 0644 of a new
    // file under the common umask 022, so a mode that was not carried over shows.
    QFile::setPermissions(path("real.txt"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    QVERIFY(QFile::link(path("real.txt"), path("link.txt")));
    TextFile::save(path("link.txt"), "new");
    QCOMPARE(readFile(path("real.txt")), QByteArray("new"));
    // A rename onto the link's own name would have put a plain file in its place.
    QVERIFY(QFileInfo(path("link.txt")).isSymLink());
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path("real.txt")).constData(), &st), 0);
    // The mask drops the file-type bits that st_mode also holds.
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
}

void TestTextFile::failedSaveLeavesFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("writeFails");
    QTest::newRow("folder missing") << "nowhere/x.txt"
                                    << "No such file or directory" << false;
    QTest::newRow("folder is a file") << "old.txt/x.txt"
                                      << "Not a directory" << false;
    QTest::newRow("target is a folder") << "sub"
                                        << "Is a directory" << false;
    QTest::newRow("target is a pipe") << "pipe"
                                      << "Not a regular file" << false;
    // The one row with a size limit: 1000 bytes are to be written where 100 are allowed.
    QTest::newRow("write fails half way") << "old.txt"
                                          << "File too large" << true;
}

void TestTextFile::failedSaveLeavesFile()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QFETCH(bool, writeFails);
    const QByteArray old("the saved text\r\n");
    writeFile(path("old.txt"), old);
    QDir(folder()).mkdir("sub");
    ::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600);

    QString message;
    {
        // The optional stays empty in rows without a write failure. The inner scope ends the
        // limit's life before the checks below, so it covers the save alone.
        std::optional<FileSizeLimit> limit;
        if (writeFails)
            limit.emplace(100);
        message = failure<EFileError>([&] { TextFile::save(path(name), QByteArray(1000, 'n')); });
    }
    QCOMPARE(message, QStringLiteral("Cannot create file \"%1\". %2").arg(path(name), reason));
    QCOMPARE(readFile(path("old.txt")), old);
    struct stat st {};
    // A save that renamed a file over the pipe would have turned it into a regular file.
    QVERIFY(::stat(QFile::encodeName(path("pipe")).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    // No temporary file is left behind.
    QCOMPARE(folderEntries(folder()), (QStringList{"old.txt", "pipe", "sub"}));
}

QTEST_APPLESS_MAIN(TestTextFile)
#include "tst_textfile.moc"
