// Load and Save through the window: the bytes, the dialogs' names, and the failures.
#include "components/memo/TextFile.h"
#include "support/FileSizeLimit.h"
#include "support/WindowFixture.h"

#include <QRandomGenerator>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The fixed seed gives the same bytes in every run, so a failure can be repeated.
QByteArray junk(qsizetype n)
{
    QRandomGenerator gen(20240611);
    // The buffer may start uninitialized because the loop writes each of its bytes.
    QByteArray out(n, Qt::Uninitialized);
    for (char &b : out)
        b = char(gen.bounded(256));
    return out;
}

// Only CR LF line breaks, every other byte in its place.
QByteArray normalized(const QByteArray &in)
{
    // Builds the expected text independently of the code under test. "a\r\r\nb" becomes
    // "a\r\n\r\nb": the first CR is a break of its own, the second forms one with its LF.
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        // Step over the CR of a pair, so that its LF alone produces the break. Without this, CR LF
        // would count as two.
        if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n')
            ++i;
        if (in[i] == '\r' || in[i] == '\n')
            out += "\r\n";
        else
            out += in[i];
    }
    return out;
}

} // namespace

// The tests queue the operator's answers first, then click, then compare the dialogs that came up,
// the memo and the bytes on disk.
class TestFiles : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void roundTrip_data();
    void roundTrip();
    void saveWritesTheMemoExactly();
    void dialogsProposeNames();
    void cancelledDialogsDoNothing();
    void loadFailures_data();
    void loadFailures();
    void saveFailures_data();
    void saveFailures();
    void interruptedSaveTold();

private:
    // These helpers are plain private methods and not slots, so Qt Test does not run them as
    // tests.
    void load(const QString &path);
    void save(const QString &path);

    std::unique_ptr<WindowFixture> f;
    // The working directory belongs to the whole process, so it is kept here and put back after
    // each test.
    QString m_cwd;
};

void TestFiles::init()
{
    // Taken before anything else, because loadFailures() moves to another directory in one of its
    // rows.
    m_cwd = QDir::currentPath();
    f = std::make_unique<WindowFixture>();
    QVERIFY(f->ready());
}

void TestFiles::cleanup()
{
    f.reset();
    // Done here and not in the test, because a failed check leaves the test function at once and
    // would skip it.
    QDir::setCurrent(m_cwd);
}

// Sets the name that the file dialog will return and clicks Load. If the memo counts as changed,
// the caller has to supply the answer to the question as well.
void TestFiles::load(const QString &path)
{
    f->d->files = {path};
    f->click("btnLoad");
}

void TestFiles::save(const QString &path)
{
    f->d->files = {path};
    f->click("btnSaveLog");
}

// Each row pairs the bytes on disk with the text expected in the memo: CR LF, a lone CR and a lone
// LF each become one CR LF, and nothing else is altered.
void TestFiles::roundTrip_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("memo");
    QTest::newRow("CR LF") << QByteArray("one\r\ntwo\r\n") << QByteArray("one\r\ntwo\r\n");
    QTest::newRow("no break at the end") << QByteArray("one\r\ntwo") << QByteArray("one\r\ntwo");
    QTest::newRow("lone LFs") << QByteArray("one\ntwo\n\nthree")
                              << QByteArray("one\r\ntwo\r\n\r\nthree");
    QTest::newRow("lone CRs") << QByteArray("one\rtwo\r") << QByteArray("one\r\ntwo\r\n");
    // Only CR followed by LF is a pair. In the reverse order each byte is a break by itself.
    QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << QByteArray("a\r\n\r\nb");
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << QByteArray("a\r\n\r\nb");
    // The length is given because the text holds NULs, one of them at its very end.
    QTest::newRow("NUL") << QByteArray("a\0b\0", 4) << QByteArray("a\0b\0", 4);
    const QByteArray high = allBytes().mid(0x80);
    QTest::newRow("0x80 to 0xFF") << high << high;
    QTest::newRow("every byte") << allBytes() << normalized(allBytes());
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("only a line break") << QByteArray("\n") << QByteArray("\r\n");
    // 262144 bytes of every kind at once. The text grows by one byte for each CR or LF that is not
    // already part of a pair.
    const QByteArray j = junk(256 * 1024);
    QTest::newRow("binary junk") << j << normalized(j);
}

// Loads a file, saves it under another name and loads that copy, whose line breaks are already CR
// LF and so must come back unchanged.
void TestFiles::roundTrip()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, memo);
    f->click("btnEditor");
    writeFile(f->path("in.txt"), file);
    // Opening the editor added a line break and marked the memo as changed, so Load asks first. No
    // lets it go on.
    f->d->answers = {Dialogs::Answer::No};
    load(f->path("in.txt"));
    QCOMPARE(f->d->kinds(), (QStringList{"open", "confirm"}));
    QCOMPARE(f->memo()->Text(), memo);
    QVERIFY(!f->w()->memoChanged());
    // The line breaks are converted in the memo only; the loaded file keeps its own.
    QCOMPARE(readFile(f->path("in.txt")), file);

    save(f->path("out.txt"));
    QCOMPARE(readFile(f->path("out.txt")), memo);
    QVERIFY(!f->w()->memoChanged());

    // What was saved loads back as it is, and the window goes on working.
    f->d->clear();
    load(f->path("out.txt"));
    // After the save the memo counts as unchanged, so this time Load asks nothing.
    QCOMPARE(f->d->kinds(), QStringList{"open"});
    QCOMPARE(f->memo()->Text(), memo);
    f->memo()->setCursorPosition(f->memo()->length());
    QTest::keyClicks(f->memo(), "x");
    QCOMPARE(f->memo()->Text(), memo + "x");
    QVERIFY(f->w()->memoChanged());
}

// The file must match the memo byte for byte: no break is added at the end and none is taken away.
void TestFiles::saveWritesTheMemoExactly()
{
    // A memo filled by the opening starts with the initial empty line and ends with a break.
    f->receive("board says\x11");
    f->click("btnEditor");
    save(f->path("a.txt"));
    // The DC1 received from the board is absent because the memo never got it.
    QCOMPARE(readFile(f->path("a.txt")), QByteArray("\r\nboard says\r\n"));

    // A last line typed without Enter ends the file without a break.
    QTest::keyClicks(f->memo(), "typed");
    QVERIFY(f->w()->memoChanged());
    save(f->path("a.txt"));
    // The second save replaces the first text as a whole and clears the changed flag again.
    QCOMPARE(readFile(f->path("a.txt")), QByteArray("\r\nboard says\r\ntyped"));
    QVERIFY(!f->w()->memoChanged());

    // An emptied memo saves an empty file over the old one.
    f->d->answers = {Dialogs::Answer::No};
    f->click("btnClearLog");
    save(f->path("a.txt"));
    QCOMPARE(readFile(f->path("a.txt")), QByteArray());
    QVERIFY(f->d->texts("error").isEmpty());
    // Three saves to one name leave just that file: no temporary file or backup may stay in the
    // folder.
    QCOMPARE(folderEntries(f->folder()), QStringList{"a.txt"});
}

// Checks the dialogs' initial settings first, then which name each proposes after a choice and
// after a cancel.
void TestFiles::dialogsProposeNames()
{
    const QString filter = QStringLiteral("*.txt(Text)|*.txt|*.log(Log)|*.log|*.asc(ASCII)|*.asc");
    const FileDialogSettings &sd = f->w()->saveDialog();
    const FileDialogSettings &od = f->w()->openDialog();
    QCOMPARE(sd.filter, filter);
    QCOMPARE(sd.filterIndex, 1);
    QCOMPARE(sd.defaultExt, QStringLiteral(".txt"));
    QCOMPARE(sd.fileName, QStringLiteral("mmc_memo"));
    QCOMPARE(sd.initialDir, QStringLiteral("\\"));
    QCOMPARE(od.filter, filter);
    QCOMPARE(od.filterIndex, 1);
    QVERIFY(od.defaultExt.isEmpty());
    QVERIFY(od.fileName.isEmpty());
    QCOMPARE(od.initialDir, QStringLiteral("\\"));

    f->click("btnEditor");
    // Each dialog proposes the name chosen last; a cancelled dialog keeps it.
    save(f->path("first.txt"));
    // An empty optional stands for a dialog that the operator cancels.
    f->d->files = {std::nullopt};
    f->click("btnSaveLog");
    save(f->path("second.log"));
    writeFile(f->path("in.txt"), "x");
    load(f->path("in.txt"));
    f->d->files = {std::nullopt};
    f->click("btnLoad");
    // The texts are the names proposed as each dialog opened: the third still offers first.txt
    // because the second was cancelled.
    QCOMPARE(f->d->texts("save"),
             (QStringList{"mmc_memo", f->path("first.txt"), f->path("first.txt")}));
    QCOMPARE(f->d->texts("open"), (QStringList{"", f->path("in.txt")}));
    // The later load did not touch this name, so Save and Load each remember their own.
    QCOMPARE(f->w()->saveDialog().fileName, f->path("second.log"));
}

// A cancel must leave the memo, its changed flag and the folder as they were.
void TestFiles::cancelledDialogsDoNothing()
{
    f->receive("text");
    f->click("btnEditor");
    const QByteArray text = f->memo()->Text();
    // One entry for each dialog, in the order of the clicks below.
    f->d->files = {std::nullopt, std::nullopt};
    f->click("btnSaveLog");
    f->click("btnLoad");
    // Load asks nothing when its dialog is cancelled.
    QCOMPARE(f->d->kinds(), (QStringList{"save", "open"}));
    QCOMPARE(f->memo()->Text(), text);
    QVERIFY(f->w()->memoChanged());
    QVERIFY(folderEntries(f->folder()).isEmpty());
}

void TestFiles::loadFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error"); // %1: the full path
    QTest::newRow("missing") << "missing.txt"
                             << "Cannot open file \"%1\". No such file or directory.";
    // The prefix is a mark for the test and not part of the name. The error must still give the
    // full path, although the operator chose a relative one.
    QTest::newRow("missing, relative name")
        << "relative:missing.txt"
        << "Cannot open file \"%1\". No such file or directory.";
    QTest::newRow("under a regular file") << "old.txt/x.txt"
                                          << "Cannot open file \"%1\". Not a directory.";
    QTest::newRow("a folder") << "sub"
                              << "Cannot open file \"%1\". Is a directory.";
    // Opening a pipe for reading normally waits until something writes to it, so the load has to
    // refuse it instead of hanging.
    QTest::newRow("a pipe") << "pipe"
                            << "Cannot open file \"%1\". Not a regular file.";
    QTest::newRow("larger than the capacity") << "big.txt"
                                              << "Text exceeds memo capacity.";
    // The file has exactly 100 bytes, but its LF becomes CR LF and makes 101. The limit applies to
    // the converted text, not to the size on disk.
    QTest::newRow("larger than the capacity with CR LF") << "lf.txt"
                                                         << "Text exceeds memo capacity.";
}

// Sets up every obstacle for every row, runs the one load named by the row, and then loads a good
// file to show that the failure left nothing behind.
void TestFiles::loadFailures()
{
    QFETCH(QString, name);
    QFETCH(QString, error);
    const QByteArray saved("the saved text\r\n");
    writeFile(f->path("old.txt"), saved);
    QDir(f->folder()).mkdir("sub");
    QVERIFY(::mkfifo(QFile::encodeName(f->path("pipe")).constData(), 0600) == 0);
    // One byte more than the memo holds; exactly the capacity, until its last LF becomes CR LF.
    f->memo()->setCapacity(100);
    writeFile(f->path("big.txt"), QByteArray(101, 'x'));
    writeFile(f->path("lf.txt"), QByteArray(99, 'x') + '\n');

    f->click("btnEditor");
    QString chosen = f->path(name);
    // Move into the test folder and cut off the 9 characters of "relative:", so that the bare name
    // is found from there.
    if (name.startsWith(u"relative:")) {
        QVERIFY(QDir::setCurrent(f->folder()));
        chosen = name.mid(9);
    }
    f->d->answers = {Dialogs::Answer::No};
    load(chosen);
    QCOMPARE(f->d->texts("error"),
             QStringList{error.arg(f->path(QString(name).remove(QStringLiteral("relative:"))))});
    // Asked first; then the memo was emptied and counts as unchanged.
    QCOMPARE(f->d->kinds(), (QStringList{"open", "confirm", "error"}));
    // The old text is gone even though nothing was loaded, and since nothing is left to save, the
    // flag is cleared too.
    QVERIFY(f->memo()->Text().isEmpty());
    QVERIFY(!f->w()->memoChanged());
    QCOMPARE(readFile(f->path("old.txt")), saved);
    QVERIFY(f->memo()->isVisible());

    // The window goes on working: the next load loads.
    load(f->path("old.txt"));
    QCOMPARE(f->memo()->Text(), saved);
    QVERIFY(!f->w()->memoChanged());
}

// The first rows fail on the path itself, the last two while writing, when an older text is
// already there to be protected.
void TestFiles::saveFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("diskFull");
    QTest::newRow("folder missing") << "nowhere/x.txt"
                                    << "No such file or directory" << false;
    QTest::newRow("under a regular file") << "old.txt/x.txt"
                                          << "Not a directory" << false;
    QTest::newRow("a folder") << "sub"
                              << "Is a directory" << false;
    // A limit on the file size plays the full disk, which is why the reason is the system's text
    // for a file too large.
    QTest::newRow("existing file, disk full") << "old.txt"
                                              << "File too large" << true;
    // Written in place, to keep its second name.
    QTest::newRow("hard-linked file, disk full") << "shared.txt"
                                                 << "File too large" << true;
}

// After a failed save the old files, the memo and its changed flag must all be intact, so that the
// operator can save somewhere else.
void TestFiles::saveFailures()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QFETCH(bool, diskFull);
    const QByteArray saved("the saved text\r\n");
    writeFile(f->path("old.txt"), saved);
    writeFile(f->path("shared.txt"), saved);
    // Gives one file two names. Replacing it by a new file would leave the second name with the
    // old contents, so both are checked afterwards.
    QCOMPARE(::link(QFile::encodeName(f->path("shared.txt")).constData(),
                    QFile::encodeName(f->path("shared-link.txt")).constData()),
             0);
    QDir(f->folder()).mkdir("sub");

    f->click("btnEditor");
    // 4000 bytes are far more than the limit of 100, so the write breaks off, and more than the
    // old text, so a partial write would show.
    f->memo()->setText(QByteArray(4000, 'n'));
    QVERIFY(f->w()->memoChanged());
    {
        // The limit lives only inside this block. It has to be lifted before the later save, which
        // writes the same 4000 bytes.
        std::optional<FileSizeLimit> limit;
        if (diskFull)
            limit.emplace(100);
        save(f->path(name));
    }
    QCOMPARE(
        f->d->texts("error"),
        QStringList{QStringLiteral("Cannot create file \"%1\". %2.").arg(f->path(name), reason)});
    // Nothing that was saved is lost, and the memo still counts as changed.
    for (const char *name : {"old.txt", "shared.txt", "shared-link.txt"})
        QCOMPARE(readFile(f->path(name)), saved);
    // The exact list also shows that a failed save leaves no temporary file or backup behind.
    QCOMPARE(folderEntries(f->folder()),
             (QStringList{"old.txt", "shared-link.txt", "shared.txt", "sub"}));
    QCOMPARE(f->memo()->Text(), QByteArray(4000, 'n'));
    QVERIFY(f->w()->memoChanged());
    // The dialog remembers the chosen name even though saving to it failed.
    QCOMPARE(f->w()->saveDialog().fileName, f->path(name));

    // The window goes on working: a save elsewhere saves.
    save(f->path("good.txt"));
    QCOMPARE(readFile(f->path("good.txt")), QByteArray(4000, 'n'));
    QVERIFY(!f->w()->memoChanged());
}

// A backup that an interrupted save left beside the file: Load loads the file and says
// where the backup is; Save to it is refused, the memo kept, until the backup is gone.
void TestFiles::interruptedSaveTold()
{
    // The backup's name is the file's own name with a suffix, in the same folder. Its presence
    // alone marks the save as interrupted.
    writeFile(f->path("a.txt"), "part new, part old\r\n");
    writeFile(f->path("a.txt.tolvane-backup"), "the old text\r\n");
    f->click("btnEditor");
    // The opening marked the memo as changed. Clearing the flag keeps Load from asking, as no
    // answer is laid ready here.
    f->w()->setMemoChanged(false);
    load(f->path("a.txt"));
    QCOMPARE(f->memo()->Text(), QByteArray("part new, part old\r\n"));
    // The expected text comes from the function itself, so its wording may change. The next check
    // only demands that it names the backup.
    const QString told = TextFile::interruptedSaveNotice(f->path("a.txt"));
    QVERIFY(told.contains(f->path("a.txt.tolvane-backup")));
    QCOMPARE(f->d->texts("notice"), QStringList{told});
    QVERIFY(!f->w()->memoChanged());

    f->memo()->setText("mended\r\n");
    f->d->clear();
    save(f->path("a.txt"));
    QCOMPARE(f->d->texts("error").size(), 1);
    // The refusal carries the same notice as the load, so the operator learns again where the
    // backup is.
    QVERIFY(f->d->texts("error")[0].contains(told));
    QVERIFY(f->w()->memoChanged());
    // The refused save must not overwrite the backup, which may be the only whole copy of the old
    // text.
    QCOMPARE(readFile(f->path("a.txt.tolvane-backup")), QByteArray("the old text\r\n"));

    QVERIFY(QFile::remove(f->path("a.txt.tolvane-backup")));
    f->d->clear();
    save(f->path("a.txt"));
    // Only the file dialog came up: with the backup removed there is neither a notice nor an
    // error.
    QCOMPARE(f->d->kinds(), QStringList{"save"});
    QCOMPARE(readFile(f->path("a.txt")), QByteArray("mended\r\n"));
    QVERIFY(!f->w()->memoChanged());
}

QTEST_MAIN(TestFiles)
#include "tst_files.moc"
