// The registry stand-in: its text form, hand edits, and its lock and file.
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "components/store/Registry.h"
#include "support/Holder.h"
#include "support/TestSupport.h"
#include "support/Watchdog.h"

using namespace Registry;

// Lets a Value travel through QVariant, which the data tables use for their columns. The macro has
// to stand outside any namespace.
Q_DECLARE_METATYPE(Registry::Value)

class TestRegistry : public QObject {
    Q_OBJECT

private slots:
    void init();
    void valueForms_data();
    void valueForms();
    void handEdits_data();
    void handEdits();
    void rejected_data();
    void rejected();
    void unstorableNames();
    void storeKeepsOtherKeys();
    void unparsableFileStaysUntouched();
    void folderCannotBeCreated();
    void lockHeldWhileOpen();
    void lockHeldElsewhere();
    void storeIsNotARegularFile();

private:
    // Builds a whole store in the form toText() writes: header, blank line, one key, its values,
    // blank line. The values passed in must bring their own line breaks.
    static QByteArray keyText(const QByteArray &values)
    {
        return "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\T]\n" + values + "\n";
    }
    // One folder shared by all tests, which is why init() has to empty it.
    QTemporaryDir m_dir;
};

void TestRegistry::init()
{
    QVERIFY(m_dir.isValid());
    // This removes the folder itself along with its contents, so it is made again under the same
    // path on the next line.
    QDir(m_dir.path()).removeRecursively();
    QDir().mkpath(m_dir.path());
}

// Each value's line, and the same value back from it.
void TestRegistry::valueForms_data()
{
    QTest::addColumn<Value>("value");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("text") << Value::text("Port", "COM1") << QByteArray("\"Port\"=\"COM1\"");
    QTest::newRow("empty text") << Value::text("Port", "") << QByteArray("\"Port\"=\"\"");
    // Backslashes and quotes are escaped in names just as in texts, so the name a\"b is written as
    // a\\\"b.
    QTest::newRow("escapes") << Value::text("a\\\"b", "C:\\x \"y\"")
                             << QByteArray(R"("a\\\"b"="C:\\x \"y\"")");
    // Text goes to the file as single bytes of Windows-1252, where é is E9 and the euro sign 80,
    // not as UTF-8.
    QTest::newRow("code page") << Value::text("Port", QStringLiteral("\u00e9\u20ac"))
                               << QByteArray("\"Port\"=\"\xE9\x80\"");
    // Eight lower-case hex digits, padded with zeros: 9600 is 0x2580.
    QTest::newRow("dword") << Value::dword("CustomBaudRate", 9600)
                           << QByteArray("\"CustomBaudRate\"=dword:00002580");
    QTest::newRow("dword max") << Value::dword("N", 0xFFFFFFFFu)
                               << QByteArray("\"N\"=dword:ffffffff");
    // The quoted form stands for plain text alone. Other text types are written as their bytes
    // with the type number in brackets, the closing zero byte included.
    QTest::newRow("expand") << Value::text("P", "%A%", REG_EXPAND_SZ)
                            << QByteArray("\"P\"=hex(2):25,41,25,00");
    // A quoted text cannot run over a line end, so text holding a CR or LF falls back to bytes
    // under type 1.
    QTest::newRow("line break") << Value::text("P", "a\r\nb")
                                << QByteArray("\"P\"=hex(1):61,0d,0a,62,00");
    // Quoted text implies one closing zero byte. Data without it would come back a byte longer, so
    // it is written as bytes to stay exact.
    QTest::newRow("no zero byte") << Value{"P", REG_SZ, "ab"} << QByteArray("\"P\"=hex(1):61,62");
    // The length is given because a C string would end at the first zero. Quotes cannot show the
    // inner zero, so this too goes out as bytes.
    QTest::newRow("inner zero") << Value{"P", REG_SZ, QByteArray("a\0b\0", 4)}
                                << QByteArray("\"P\"=hex(1):61,00,62,00");
    // The dword form needs exactly four bytes; with two, the data is kept as hex(4) rather than
    // padded.
    QTest::newRow("short dword") << Value{"P", REG_DWORD, "ab"} << QByteArray("\"P\"=hex(4):61,62");
    QTest::newRow("binary") << Value{"B", REG_BINARY, "\x01\xFF"} << QByteArray("\"B\"=hex:01,ff");
    QTest::newRow("empty binary") << Value{"B", REG_BINARY, ""} << QByteArray("\"B\"=hex:");
    QTest::newRow("multi text") << Value{"M", 7, QByteArray("a\0\0", 3)}
                                << QByteArray("\"M\"=hex(7):61,00,00");
    QTest::newRow("big type") << Value{"Q", 0x1234abcd, "\x05"}
                              << QByteArray("\"Q\"=hex(1234abcd):05");
    // A value without a name is the key's default and is written as @, without quotes.
    QTest::newRow("default") << Value::text("", "x") << QByteArray("@=\"x\"");
    // Lines of at most 78 characters, as the editor of such files writes them.
    const QByteArray wrapped = "\"B\"=hex:" + QByteArray("00,").repeated(23) + "\\\n  " +
                               QByteArray("00,").repeated(25) + "\\\n  00,00";
    QTest::newRow("wrapped") << Value{"B", REG_BINARY, QByteArray(50, '\0')} << wrapped;
}

void TestRegistry::valueForms()
{
    QFETCH(Value, value);
    QFETCH(QByteArray, line);

    Document doc;
    // put() returns the index at which the value now stands, 0 for the first one in a new key, or
    // -1 when it refuses.
    QVERIFY(doc.createKey("HKEY_CURRENT_USER\\Software\\T")->put(value, 0) == 0);
    const QByteArray text = keyText(line + "\n");
    QCOMPARE(doc.toText(), text);

    const auto back = Document::parse(text);
    QVERIFY(back);
    // Comparing whole documents also catches a changed type, name or length that happens to print
    // the same.
    QCOMPARE(*back, doc);
}

// Forms a person editing the file may write, and what they mean.
void TestRegistry::handEdits_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("canonical");

    const QByteArray k = "[HKEY_CURRENT_USER\\Software\\T]";
    // CRs, blank lines and the spaces around a value line vanish, while the comment stays.
    QTest::newRow("crlf, comments, blanks")
        << "REGEDIT4\r\n\r\n; settings\r\n" + k + "\r\n  \"Port\"=\"COM2\"  \r\n\r\n"
        << "REGEDIT4\n\n; settings\n" + k + "\n\"Port\"=\"COM2\"\n\n";
    // A comment goes with the key or value after it; blanks and CRs at its end go.
    QTest::newRow("comments keep their places")
        << "REGEDIT4\n;top\n" + k +
               "\n; before A\n\"A\"=\"1\"\n  ;indented \t\r\r\n\"B\"=\"2\"\n"
               "; before L\n[L]\n;\n; at the end"
        << "REGEDIT4\n\n;top\n" + k +
               "\n; before A\n\"A\"=\"1\"\n;indented\n\"B\"=\"2\"\n\n"
               "; before L\n[L]\n\n;\n; at the end\n";
    // The second heading differs in case alone, so it merges into the first and disappears. Its
    // comment then has no key of its own and moves to the next value, ahead of "; new A". The
    // value keeps the spelling "A" but takes the text "2".
    QTest::newRow("comments of a key named again go with what follows")
        << "REGEDIT4\n" + k +
               "\n\"A\"=\"1\"\n; again\n[hkey_current_user\\software\\t]\n"
               "; new A\n\"a\"=\"2\"\n; new C\n\"C\"=\"3\"\n"
        << keyText("; again\n; new A\n\"A\"=\"2\"\n; new C\n\"C\"=\"3\"\n");
    QTest::newRow("no final line break")
        << "REGEDIT4\n" + k + "\n\"Port\"=\"COM2\"" << keyText("\"Port\"=\"COM2\"\n");
    QTest::newRow("short upper-case dword") << "REGEDIT4\n" + k + "\n\"N\"=dword:FF\n"
                                            << keyText("\"N\"=dword:000000ff\n");
    // A byte may have a single digit, spaces may surround the commas, and a backslash carries the
    // list on to a line that may be indented.
    QTest::newRow("hex over lines") << "REGEDIT4\n" + k + "\n\"B\"=hex:1, 02 ,\\\n   \t03\n"
                                    << keyText("\"B\"=hex:01,02,03\n");
    // The later text wins, but the value keeps its first place and spelling: "a"="3" changes "A"
    // where it stands, and "C" is added at the end.
    QTest::newRow("same key twice, later value wins")
        << "REGEDIT4\n" + k +
               "\n\"A\"=\"1\"\n\"B\"=\"2\"\n[hkey_current_user\\software\\t]\n"
               "\"a\"=\"3\"\n\"C\"=\"4\"\n"
        << keyText("\"A\"=\"3\"\n\"B\"=\"2\"\n\"C\"=\"4\"\n");
    QTest::newRow("empty name is the default") << "REGEDIT4\n" + k + "\n\"\"=\"x\"\n"
                                               << keyText("@=\"x\"\n");
    // An empty file counts as an empty store and needs no header, unlike a file with other
    // content.
    QTest::newRow("empty file") << QByteArray() << QByteArray("REGEDIT4\n\n");
}

void TestRegistry::handEdits()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, canonical);
    const auto doc = Document::parse(text);
    QVERIFY(doc);
    // The parsed document is compared through toText(), so this checks reading and the canonical
    // form together.
    QCOMPARE(doc->toText(), canonical);
}

void TestRegistry::rejected_data()
{
    QTest::addColumn<QByteArray>("text");

    // A good start on its own, so in the rows built on it the refusal comes from what is appended.
    const QByteArray head = "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\T]\n";
    QTest::newRow("no header") << QByteArray("[HKEY_CURRENT_USER\\T]\n\"A\"=\"1\"\n");
    QTest::newRow("other header") << QByteArray("Windows Registry Editor Version 5.00\n");
    QTest::newRow("value before key") << QByteArray("REGEDIT4\n\"A\"=\"1\"\n");
    QTest::newRow("garbage line") << head + "Port=COM1\n";
    // The explicit length is needed, as the data begins with a zero byte.
    QTest::newRow("binary garbage") << head + QByteArray("\x00\xff\x01", 3) + "\n";
    QTest::newRow("unterminated text") << head + "\"Port\"=\"COM1\n\"BaudRate\"=\"9600\"\n";
    QTest::newRow("unterminated name") << head + "\"Port=\"COM1\"\n";
    QTest::newRow("text after text") << head + "\"Port\"=\"COM1\"x\n";
    // Backslashes must be doubled; \d is refused rather than read as a plain d, so the path is not
    // silently changed.
    QTest::newRow("unknown escape") << head + "\"Port\"=\"C:\\dev\"\n";
    QTest::newRow("control byte") << head + "\"Port\"=\"a\tb\"\n";
    QTest::newRow("dword too long") << head + "\"N\"=dword:123456789\n";
    QTest::newRow("dword empty") << head + "\"N\"=dword:\n";
    QTest::newRow("dword not hex") << head + "\"N\"=dword:0000x001\n";
    QTest::newRow("hex byte too long") << head + "\"B\"=hex:123\n";
    QTest::newRow("hex not hex") << head + "\"B\"=hex:zz\n";
    // Spaces beside a comma are accepted in a hand edit, but they do not replace it.
    QTest::newRow("hex without comma") << head + "\"B\"=hex:01 02\n";
    QTest::newRow("hex type empty") << head + "\"B\"=hex():01\n";
    QTest::newRow("hex type too long") << head + "\"B\"=hex(123456789):01\n";
    QTest::newRow("continuation at end") << head + "\"B\"=hex:01,\\";
    // The deleting forms of such files, here and in the key row below, have no meaning for a store
    // and are refused.
    QTest::newRow("deleted value") << head + "\"A\"=-\n";
    QTest::newRow("deleted key") << QByteArray("REGEDIT4\n[-HKEY_CURRENT_USER\\T]\n");
    QTest::newRow("unclosed key") << QByteArray("REGEDIT4\n[HKEY_CURRENT_USER\\T\n");
    QTest::newRow("empty key") << QByteArray("REGEDIT4\n[]\n");
    // The text alone just fits; the zero byte that goes with it makes the value one byte too long.
    QTest::newRow("huge text") << head + "\"P\"=\"" + QByteArray(kMaxValueBytes, 'A') + "\"\n";
    // One "00" more than the limit: kMaxValueBytes of them with commas, then the last.
    QTest::newRow("huge hex") << head + "\"P\"=hex:" + QByteArray("00,").repeated(kMaxValueBytes) +
                                     "00\n";
    QTest::newRow("huge name") << head + "\"" + QByteArray(kMaxValueNameBytes + 1, 'n') +
                                      "\"=\"\"\n";
    // The content would be harmless blank lines, but the 9 bytes of the header line push the file
    // over its limit.
    QTest::newRow("huge file") << "REGEDIT4\n" + QByteArray(kMaxFileBytes, '\n');
}

void TestRegistry::rejected()
{
    QFETCH(QByteArray, text);
    QVERIFY(!Document::parse(text));
}

// What the reader would refuse is never written.
void TestRegistry::unstorableNames()
{
    Document doc;
    // A line break in a key's name would split its heading in the file, so createKey() gives null
    // instead of a key.
    QVERIFY(!doc.createKey("HKEY_CURRENT_USER\\a\nb"));
    QVERIFY(!doc.createKey(""));
    Key *key = doc.createKey("HKEY_CURRENT_USER\\T");
    QVERIFY(key);
    QCOMPARE(key->put(Value::text("a\nb", "x"), 0), -1);
    QCOMPARE(key->put(Value{"B", REG_BINARY, QByteArray(kMaxValueBytes + 1, 'x')}, 0), -1);
    // A refused put() leaves the key as it was, with nothing half added.
    QVERIFY(key->values.empty());
}

void TestRegistry::storeKeepsOtherKeys()
{
    // Values stand out of alphabetical order, one key is empty and a comment closes the file, so
    // sorting, pruning or lost comments would all show in the final comparison.
    const QByteArray before = "REGEDIT4\n\n"
                              "; edited by hand\n"
                              "[HKEY_LOCAL_MACHINE\\Software\\Other]\n"
                              "\"Z\"=\"last\"\n\"A\"=dword:00000001\n\"E\"=hex(2):41,00\n\n"
                              "[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\ComPort1]\n"
                              "\"Extra\"=hex:01\n; the board's port\n\"Port\"=\"COM3\"\n\n"
                              "[HKEY_LOCAL_MACHINE\\Software\\Zed]\n\n"
                              "; the end\n";
    const QString path = m_dir.filePath("system.reg");
    writeFile(path, before);
    RootFile file(Root::LocalMachine, m_dir.path());
    QVERIFY(file.open());
    // Keys are found whatever their case; the heading in the file keeps its own spelling.
    Key *key = file.document().key("hkey_local_machine\\software\\tolvane\\comport1");
    QVERIFY(key);
    // "PORT" matches the existing "Port", which stands second after "Extra", so the result is 1
    // and the requested place 0 has no effect.
    QCOMPARE(key->put(Value::text("PORT", "COM9"), 0), 1);
    // A new value does go to the place asked for: 2 is just behind the two that are there.
    QCOMPARE(key->put(Value::text("BaudRate", "9600"), 2), 2);
    QVERIFY(file.save());

    // A value written again keeps its name and its comment as they stood.
    QCOMPARE(readFile(path),
             QByteArray(before).replace("\"Port\"=\"COM3\"\n",
                                        "\"Port\"=\"COM9\"\n\"BaudRate\"=\"9600\"\n"));
}

void TestRegistry::unparsableFileStaysUntouched()
{
    const QByteArray garbage = "REGEDIT4\n[HKEY_LOCAL_MACHINE\\T]\n\"Port\"=\"COM1\n";
    const QString path = m_dir.filePath("system.reg");
    writeFile(path, garbage);
    RootFile file(Root::LocalMachine, m_dir.path());
    QVERIFY(!file.open());
    // After a failed open() the document does not reflect the file, so save() must refuse;
    // otherwise it would replace the user's text with an empty store.
    QVERIFY(!file.save());
    QCOMPARE(readFile(path), garbage);
}

void TestRegistry::folderCannotBeCreated()
{
    // Tests run as root: a folder below a regular file fails whatever the modes.
    const QString blocker = m_dir.filePath("file");
    {
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    RootFile file(Root::CurrentUser, blocker + "/tolvane");
    QVERIFY(!file.open());
    QVERIFY(!file.save());
    QVERIFY(!QFileInfo::exists(blocker + "/tolvane/user.reg"));
}

void TestRegistry::lockHeldWhileOpen()
{
    const QByteArray lockPath = QFile::encodeName(m_dir.filePath("user.reg.lock"));
    // A flock belongs to the opened file, not to the process, so a second open() here meets the
    // store's lock as another program would. LOCK_NB answers at once instead of waiting, and
    // close() gives back a lock the probe obtained.
    auto lockFree = [&] {
        const int fd = ::open(lockPath.constData(), O_RDWR | O_CLOEXEC);
        const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0)
            ::close(fd);
        return free;
    };
    {
        RootFile file(Root::CurrentUser, m_dir.path());
        QVERIFY(file.open());
        QVERIFY(!lockFree());
        QVERIFY(file.save());
    }
    // The lock goes with the RootFile. The probe opens the lock file without creating it, so that
    // file has to remain after the store is closed.
    QVERIFY(lockFree());
}

// Another program that keeps the lock: open gives up, nothing is written, and
// the store opens again once it lets go.
void TestRegistry::lockHeldElsewhere()
{
    const QString path = m_dir.filePath("user.reg");
    const QByteArray text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\T]\n\"A\"=\"1\"\n\n";
    writeFile(path, text);
    // Created beforehand, so that there is a lock file for the Holder to take.
    writeFile(path + ".lock", {});
    {
        Holder other(QFile::encodeName(path + ".lock"));
        QVERIFY(other.ready());
        Watchdog watchdog;
        RootFile file(Root::CurrentUser, m_dir.path());
        QVERIFY(!file.open());
        // A store that did not get the lock must not write either, or it could overwrite what the
        // holder is saving.
        QVERIFY(!file.save());
    }
    QCOMPARE(readFile(path), text);
    // The Holder ended with the block above. A new RootFile must now get the lock and read the
    // text unchanged.
    RootFile file(Root::CurrentUser, m_dir.path());
    QVERIFY(file.open());
    QCOMPARE(file.document().toText(), text);
}

// A pipe (or a device) put where the store belongs is neither read nor replaced.
void TestRegistry::storeIsNotARegularFile()
{
    const QString path = m_dir.filePath("user.reg");
    // A plain open of a pipe for reading blocks until a writer appears, so open() has to detect
    // this case without hanging.
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    Watchdog watchdog;
    RootFile file(Root::CurrentUser, m_dir.path());
    QVERIFY(!file.open());
    QVERIFY(!file.save());
    // Looks at the path after the refused save(): it must still be the pipe, not a regular file
    // put in its place.
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
}

QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
