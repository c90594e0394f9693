// tolvane-card on a service bench: one process driving many simulated boards,
// some behind a real ser2net, with faulty ones among them.
#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <csignal>
#include <memory>
#include <vector>

#include "components/serialport/ComPortLock.h"
#include "components/serialport/PortNames.h"
#include "support/CardProgram.h"
#include "support/FarEnd.h"
#include "support/PortWindowFixture.h"
#include "support/Ser2Net.h"
#include "support/TestSupport.h"

namespace {

// A hang guard while a run or a board's reply is awaited; not a timing assertion.
constexpr int kGuardMs = 120000;

// With TOLVANE_BINARY_DIR unset the path starts at the root directory, so the program isn't found
// and the board's `started` stays false.
QString binary(const char *path)
{
    return qEnvironmentVariable("TOLVANE_BINARY_DIR") + QLatin1Char('/') + QLatin1String(path);
}

// A simulated board on a virtual port of its own, its card in a file.
struct Board {
    // Blocks until the board says it is listening, so a test can hand its name to a card run
    // straight away. It doesn't throw or fail the test on a bad start: the caller has to check
    // `started`.
    Board(const QString &name, const QString &image, const QStringList &options = {})
        : name(name)
        , image(image)
    {
        // Merged, so that a message is found by reading standard output whichever stream the board
        // wrote it to.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(
            binary("tools/board/tolvane-board"),
            QStringList{"--name", name, "--image", image, "--size", "64K", "--busy-ms", "0"} +
                options);
        // The wait for the message is skipped when the process didn't start. An empty read counts
        // as a failed start too.
        started = process.waitForStarted() && !readStdoutUntil(process, "listening").isEmpty();
        // The device behind the name, for those that need a path and not the name: ser2net, and
        // the lock file check after an interrupt.
        device = PortNames::virtualPortTarget(name);
    }
    ~Board()
    {
        // Ends the board and waits for it, so that the name can be taken again. The rows of a
        // data-driven test start boards under the same names one after another.
        process.terminate();
        process.waitForFinished(kGuardMs);
    }
    QString name;
    QString image;
    QString device;
    QProcess process;
    bool started = false;
};

using Result = CardResult;

// The guard ends a run that hangs. `childSetup` lets a test change the child's descriptors, as
// progressLinesOnATerminal does for standard error.
Result card(const QStringList &args, const std::function<void()> &childSetup = {})
{
    return runCard(args, childSetup, kGuardMs);
}

// The report's objects by port.
QMap<QString, QJsonObject> byPort(const QByteArray &json, int *exitCode = nullptr)
{
    // Output that isn't a JSON object gives an empty object here, hence an empty map and an exit
    // code of -1, so the caller's comparisons fail instead of this function.
    const QJsonObject top = QJsonDocument::fromJson(json).object();
    if (exitCode)
        *exitCode = top.value(QLatin1String("exit_code")).toInt(-1);
    // Sorted by port name, not in report order. A port reported twice would leave one entry, so
    // comparing the size with the number of ports also catches duplicates.
    QMap<QString, QJsonObject> ports;
    for (const QJsonValue &v : top.value(QLatin1String("ports")).toArray())
        ports.insert(v.toObject().value(QLatin1String("port")).toString(), v.toObject());
    return ports;
}

} // namespace

// The slots run in the order declared, each with boards of its own that end with it. What they
// share is the temporary directory, so file names there must not clash unless rewriting is meant.
class TestCardBench : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sixteenBoards();
    void verifyCatchesAFlippedByte();
    void faultsAmongHealthyBoards_data();
    void faultsAmongHealthyBoards();
    void interruptEndsEveryPort_data();
    void interruptEndsEveryPort();
    void sameBytesOnEveryLine();
    void progressLinesOnATerminal();

private:
    QString file(const QString &name, const QByteArray &bytes);
    std::unique_ptr<Board> board(const QString &name, const QStringList &options = {});

    // Holds the card images, texts and ports files of all tests, and is removed with the test
    // object.
    QTemporaryDir m_dir;
};

void TestCardBench::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

// Writes the bytes and returns the path, so that a call can stand inside an argument list. A name
// used again is overwritten, as flip.txt is with the same text.
QString TestCardBench::file(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(name);
    writeFile(path, bytes);
    return path;
}

// Warns without failing, because QVERIFY can't be used in a function that returns a value. Tests
// check `started` themselves.
std::unique_ptr<Board> TestCardBench::board(const QString &name, const QStringList &options)
{
    // A card of its own for each, also for a name used again.
    static int n = 0;
    auto b = std::make_unique<Board>(
        name, m_dir.filePath(QStringLiteral("%1-%2.img").arg(name).arg(++n)), options);
    if (!b->started)
        qWarning() << "board" << name << "did not start";
    return b;
}

void TestCardBench::sixteenBoards()
{
    if (Ser2Net::program().isEmpty())
        QSKIP("ser2net is not installed (scripts/setup.sh installs it)");
    // A failed QVERIFY returns from the slot at once, and the owning pointers still stop the
    // processes then. The servers are declared after the boards, so they are destroyed first,
    // before the devices they hold open go.
    std::vector<std::unique_ptr<Board>> boards;
    std::vector<std::unique_ptr<Ser2Net>> servers;
    QStringList args{"write",        "1024", file("three.txt", cardText(1100)),
                     "--report",     "json", "--delay=0",
                     "--idle-ms=300"};
    QStringList names;
    for (int i = 0; i < 16; ++i) {
        boards.push_back(board(QStringLiteral("BENCH%1").arg(i)));
        QVERIFY(boards.back()->started);
        QString name = boards.back()->name;
        // Every other one behind ser2net: by telnet and by raw TCP in turn.
        if (i % 2) {
            servers.push_back(std::make_unique<Ser2Net>(boards.back()->device));
            QVERIFY2(servers.back()->isRunning(), qPrintable(servers.back()->error()));
            // i = 1, 5, 9 and 13 go by telnet; 3, 7, 11 and 15 by raw TCP. The other eight use the
            // board's own name.
            name = i % 4 == 1 ? servers.back()->rfc2217Name() : servers.back()->rawName();
        }
        // The report is keyed by the name given on the command line, which for a served board
        // isn't the board's name.
        names << name;
        args << "--port" << name;
    }
    const Result r = card(args);
    QVERIFY2(r.code == 0, r.out.constData());
    QCOMPARE(r.err, QByteArray());
    const auto ports = byPort(r.out);
    QCOMPARE(ports.size(), 16);
    // 1100 bytes need three blocks of 512, 1536 bytes in all, so 436 dots of padding follow the
    // text.
    const QByteArray padded = cardText(1100) + QByteArray(1536 - 1100, '.');
    for (int i = 0; i < 16; ++i) {
        const QJsonObject o = ports.value(names[i]);
        QCOMPARE(o.value("result").toString(), QStringLiteral("ok"));
        // The default of -1 keeps a missing exit code from passing as 0.
        QCOMPARE(o.value("exit_code").toInt(-1), 0);
        QCOMPARE(o.value("command").toString(), QStringLiteral("write"));
        QCOMPARE(o.value("address").toInt(), 1024);
        QCOMPARE(o.value("blocks").toInt(), 3);
        // The command line, the data and the read-back's command line.
        QCOMPARE(o.value("bytes_sent").toInt(), 12 + 1536 + 12);
        // The key must be there and hold null: a missing key gives an undefined value, for which
        // isNull() is false.
        QVERIFY(o.value("first_difference").isNull());
        QCOMPARE(o.value("answer").toString(), QStringLiteral("OK wrote 3 block(s) at 00000400"));
        // The image is the card byte for byte, so the offset in the file is the card address. This
        // checks what arrived without relying on the tool's own read-back.
        QCOMPARE(readFile(boards[i]->image).mid(1024, 1536), padded);
    }
}

void TestCardBench::verifyCatchesAFlippedByte()
{
    auto good = board(QStringLiteral("GOOD"));
    // The option takes a card address, so 600 bytes into a write that starts at 1024.
    auto bad = board(QStringLiteral("FAULTY"), {"--flip-byte", QString::number(1024 + 600)});
    auto other = board(QStringLiteral("OTHER"));
    QVERIFY(good->started && bad->started && other->started);
    // Two jobs for three ports: the last has to wait for a place, and must still run although
    // another port fails.
    const Result r =
        card({"write", "1024", file("flip.txt", cardText(1100)), "--port=GOOD", "--port=FAULTY",
              "--port=OTHER", "--jobs=2", "--delay=0", "--idle-ms=300", "--report=json"});
    int status = -1;
    const auto ports = byPort(r.out, &status);
    QVERIFY2(r.code == 6, r.out.constData());
    QCOMPARE(status, 6);
    QVERIFY2(ports.value("GOOD").value("result").toString() == u"ok", r.out.constData());
    QCOMPARE(ports.value("OTHER").value("result").toString(), QStringLiteral("ok"));
    const QJsonObject f = ports.value("FAULTY");
    QCOMPARE(f.value("result").toString(), QStringLiteral("verify failed"));
    QCOMPARE(f.value("exit_code").toInt(), 6);
    // Counted from the start of the write, while the error text names the card's own block: 1624 =
    // 3 * 512 + 88, with blocks numbered from 0 at address 0.
    QCOMPARE(f.value("first_difference").toInt(), 600);
    // Card address 1624: block 3 at 00000600, its byte 88, read with its low bit flipped.
    QCOMPARE(f.value("error").toString(),
             QStringLiteral("verify failed: block 3 (at 00000600) differs at byte 88: wrote %1, "
                            "read %2")
                 .arg(QString::number(uchar(cardText(1100).at(600)), 16).toUpper())
                 .arg(QString::number(uchar(cardText(1100).at(600)) ^ 1, 16).toUpper()));
    // The card itself took the write: only its read-back was wrong.
    QCOMPARE(readFile(bad->image).mid(1024, 1100), cardText(1100));

    // verify on its own finds the same, and the good boards pass it.
    const Result v = card(
        {"verify", "1024", file("flip.txt", cardText(1100)), "--port=FAULTY", "--idle-ms=300"});
    QCOMPARE(v.code, 6);
    QVERIFY2(v.err.startsWith("tolvane-card: verify failed: block 3 (at 00000600) differs at byte "
                              "88"),
             v.err.constData());
    // Also needs the first run's data on both cards. Status 0 shows that the difference comes from
    // the faulty board and not from the text.
    QCOMPARE(card({"verify", "1024", file("flip.txt", cardText(1100)), "--port=GOOD",
                   "--port=OTHER", "--idle-ms=300"})
                 .code,
             0);
}

// The same five ports in each row; what differs is the report format and the checks made on it.
void TestCardBench::faultsAmongHealthyBoards_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("json") << "json";
    QTest::newRow("table") << "table";
    QTest::newRow("junit") << "junit";
}

void TestCardBench::faultsAmongHealthyBoards()
{
    QFETCH(QString, format);
    auto one = board(QStringLiteral("HEALTHY1"));
    auto two = board(QStringLiteral("HEALTHY2"));
    QVERIFY(one->started && two->started);
    // A board whose line has gone dead, one that reads and never answers, one not there.
    // The silent one first: a pseudo-terminal made after the dead one's end could take its
    // number, and the dead one's name would lead to it.
    FarEnd silent(QStringLiteral("SILENT"));
    QVERIFY(silent.registered);
    FarEnd dead(QStringLiteral("DEAD"));
    QVERIFY(dead.registered);
    // The name stays registered but now leads to a line without a far end, unlike the missing
    // path, which doesn't exist at all.
    dead.pty.closeMaster();
    const QString missing = m_dir.filePath(QStringLiteral("ttyMissing"));
    // Some names from a ports file, with its comments and blank lines.
    const QString list = file("bench.ports", "# the bench\nHEALTHY1\n\nDEAD   # broken\n" +
                                                 QFile::encodeName(missing) + "\n");
    // The ports end with 0, 3, 3, 5 and 0 in the order given, so the run's status is 5.
    const Result r =
        card({"write", "0", file("faults.txt", cardText(700)), "--ports", list, "--port=SILENT",
              "--port=HEALTHY2", "--delay=0", "--idle-ms=300", "--report", format});
    // The highest code among them: no answer.
    QCOMPARE(r.code, 5);
    if (format == u"json") {
        int status = -1;
        const auto ports = byPort(r.out, &status);
        QCOMPARE(status, 5);
        // In the map's order: the missing port's absolute path comes first because '/' sorts
        // before the capital letters.
        QCOMPARE(ports.keys(), (QStringList{missing, "DEAD", "HEALTHY1", "HEALTHY2", "SILENT"}));
        QCOMPARE(ports.value("HEALTHY1").value("result").toString(), QStringLiteral("ok"));
        QCOMPARE(ports.value("HEALTHY2").value("result").toString(), QStringLiteral("ok"));
        QCOMPARE(ports.value("SILENT").value("result").toString(), QStringLiteral("no answer"));
        QCOMPARE(ports.value("SILENT").value("exit_code").toInt(), 5);
        QCOMPARE(ports.value("SILENT").value("error").toString(),
                 QStringLiteral("no answer within 300 ms"));
        QCOMPARE(ports.value(missing).value("result").toString(), QStringLiteral("cannot open"));
        QCOMPARE(ports.value(missing).value("exit_code").toInt(), 3);
        QCOMPARE(ports.value(missing).value("error").toString(),
                 QStringLiteral("Unable to open com port (win error code: 2)"));
        QCOMPARE(ports.value("DEAD").value("exit_code").toInt(), 3);
        QVERIFY(ports.value("DEAD").value("error").toString().contains("win error code"));
        // Names the ports that set the overall status. DEAD and the missing one failed with 3, so
        // they don't belong here.
        QCOMPARE(QJsonDocument::fromJson(r.out).object().value("exit_code_from").toArray(),
                 QJsonArray{"SILENT"});
    } else if (format == u"table") {
        const QList<QByteArray> lines = r.out.trimmed().split('\n');
        // A heading, five ports and the summary.
        QCOMPARE(lines.size(), 1 + 5 + 1);
        QVERIFY(lines[0].startsWith("PORT"));
        // In the order given, the file's names where --ports stands.
        QVERIFY2(lines[1].startsWith("HEALTHY1") && lines[1].contains("  ok  ") &&
                     lines[1].endsWith("OK wrote 2 block(s) at 00000000"),
                 lines[1].constData());
        QVERIFY(lines[2].startsWith("DEAD"));
        QVERIFY(lines[3].startsWith(QFile::encodeName(missing)));
        QVERIFY2(lines[4].startsWith("SILENT") && lines[4].contains("no answer") &&
                     lines[4].endsWith("no answer within 300 ms"),
                 lines[4].constData());
        QVERIFY(lines[5].startsWith("HEALTHY2"));
        QCOMPARE(lines[6], QByteArray("2 of 5 port(s) ok; exit status 5 from SILENT"));
    } else {
        // DEAD, the missing port and SILENT count as failures; none is reported as a JUnit error.
        QVERIFY2(r.out.contains("<testsuite name=\"tolvane-card write 0\" tests=\"5\" "
                                "failures=\"3\" errors=\"0\""),
                 r.out.constData());
        QVERIFY(r.out.contains("<testcase classname=\"tolvane-card write 0\" name=\"HEALTHY1\""));
        QVERIFY(r.out.contains(
            "<failure type=\"no answer\" message=\"exit code 5: no answer within 300 ms\">"));
    }
    // Standard error is no terminal: no progress lines.
    QCOMPARE(r.err, QByteArray());
}

void TestCardBench::interruptEndsEveryPort_data()
{
    // `running` is how many of the four ports can be under way when the signal comes: all of them
    // without --jobs, two with --jobs=2.
    QTest::addColumn<int>("jobs"); // 0: all
    QTest::addColumn<int>("running");
    QTest::newRow("all at once") << 0 << 4;
    QTest::newRow("--jobs=2") << 2 << 2;
}

void TestCardBench::interruptEndsEveryPort()
{
    QFETCH(int, jobs);
    QFETCH(int, running);
    std::vector<std::unique_ptr<Board>> boards;
    QStringList args{
        "write",        "0", file("long.txt", cardText(8192)), "--delay=1000", "--idle-ms=300",
        "--report=json"};
    if (jobs)
        args << QStringLiteral("--jobs=%1").arg(jobs);
    for (int i = 0; i < 4; ++i) {
        boards.push_back(board(QStringLiteral("STOPME%1").arg(i)));
        QVERIFY(boards.back()->started);
        args << "--port" << boards.back()->name;
    }
    // Started directly and not through card(), since the test has to signal the program while it
    // runs.
    QProcess p;
    withDefaultSignals(p);
    p.start(cardProgram(), args);
    QVERIFY(p.waitForStarted());
    // Each paces its own write: all that may run are under way at once, in their first
    // second's pause; none can end before the stop and let another in.
    for (int i = 0; i < running; ++i)
        QVERIFY(!readStdoutUntil(boards[i]->process, "waiting for 8192 data bytes").isEmpty());
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(kGuardMs));
    // The program must handle the signal and leave by itself with 128 + 2, not be killed by it.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 130);
    int status = -1;
    const auto ports = byPort(p.readAllStandardOutput(), &status);
    QCOMPARE(status, 130);
    QCOMPARE(ports.size(), 4);
    for (int i = 0; i < 4; ++i) {
        // Ports still waiting for a place are reported as interrupted too, so all four appear.
        const QJsonObject o = ports.value(boards[i]->name);
        QCOMPARE(o.value("result").toString(), QStringLiteral("interrupted"));
        QCOMPARE(o.value("exit_code").toInt(), 130);
        // Those not let in yet were never opened.
        QCOMPARE(o.value("bytes_sent").toInt() > 0, i < running);
        QVERIFY(!QFileInfo::exists(
            QDir(ComPortLock::directory()).filePath(ComPortLock::lockName(boards[i]->device))));
    }
    // The boards written get no more data, and their ports are free again.
    for (int i = 0; i < running; ++i)
        QVERIFY(!readStdoutUntil(boards[i]->process, "ERROR write timed out after").isEmpty());
    QCOMPARE(card({"read", "0", "--port", boards.front()->name, "--idle-ms=300"}).code, 0);
}

void TestCardBench::sameBytesOnEveryLine()
{
    const QByteArray text = cardText(1300);
    QByteArray window;
    {
        // The same text, address, padding and delay go through the port window first, and the
        // bytes it puts on the line become the reference. They are copied out before the fixture
        // goes.
        PortWindowFixture f;
        QVERIFY(f.ready());
        QVERIFY(f.openPort());
        f.setEdit("txtDelay", QStringLiteral("0"));
        f.setEdit("edAddr", QStringLiteral("2048"));
        f.setEdit("edPad", QStringLiteral("#"));
        f.pick(2);
        f.memo()->setText(text);
        QVERIFY(f.sendText());
        QVERIFY2(f.d->shown.isEmpty(), qPrintable(f.d->texts("error").join(u'\n')));
        window = f.lineBytes();
    }
    // Far ends that read and never answer, so only the write goes out on each.
    std::vector<std::unique_ptr<FarEnd>> far;
    QStringList args{"write",     "2048",          file("same.txt", text), "--pad=#",
                     "--delay=0", "--idle-ms=100", "--report=json"};
    for (int i = 0; i < 4; ++i) {
        far.push_back(std::make_unique<FarEnd>(QStringLiteral("LINE%1").arg(i)));
        QVERIFY(far.back()->registered);
        args << "--port" << QStringLiteral("LINE%1").arg(i);
    }
    const Result r = card(args);
    // Expected, as no far end answers; the comparison below is what decides the test.
    QCOMPARE(r.code, 5);
    for (const auto &f : far) {
        // Waits for as many bytes as the window sent. The size is then compared on its own, so
        // that extra bytes fail as well.
        QVERIFY(f->pty.waitForBytes(window.size()));
        QCOMPARE(f->pty.received().size(), window.size());
        QVERIFY(f->pty.received() == window);
    }
}

void TestCardBench::progressLinesOnATerminal()
{
    auto one = board(QStringLiteral("SHOWN1"));
    auto two = board(QStringLiteral("SHOWN2"));
    QVERIFY(one->started && two->started);
    // Standard error on a pseudo-terminal of the test's own.
    Pty terminal;
    QVERIFY(terminal.isOpen());
    const int fd = terminal.slaveFd();
    // Only standard error goes to the terminal; standard output is still captured, so the table
    // and the progress lines can be checked apart.
    const Result r = card({"write", "0", file("shown.txt", cardText(1300)), "--port=SHOWN1",
                           "--port=SHOWN2", "--delay=0", "--idle-ms=300"},
                          [fd] { ::dup2(fd, STDERR_FILENO); });
    QCOMPARE(r.code, 0);
    // With all ports ok, the summary leaves out the exit status part.
    QVERIFY(r.out.endsWith("2 of 2 port(s) ok\n"));
    // Each port's line, redrawn in place, ends showing its result.
    QTRY_VERIFY_WITH_TIMEOUT(terminal.received().contains("\r\x1b[KSHOWN2  3/3 blocks") &&
                                 terminal.received().endsWith("  ok\n"),
                             kGuardMs);
    const QByteArray shown = terminal.received();
    QVERIFY2(shown.contains("\r\x1b[KSHOWN1  0/3 blocks  "), shown.constData());
    // Moves the cursor up two lines, one per port, so that the next drawing covers the last.
    QVERIFY2(shown.contains("\x1b[2A"), shown.constData());
    // The last drawing: SHOWN1's finished line directly followed by SHOWN2's. 1300 bytes make the
    // three blocks.
    QVERIFY2(shown.contains(" B/s  ok\n\r\x1b[KSHOWN2  3/3 blocks  "), shown.constData());
}

QTEST_MAIN(TestCardBench)
#include "tst_cardbench.moc"
