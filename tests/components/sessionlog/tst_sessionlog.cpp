// The session log's files: exact bytes, names, modes, timestamps, syncing and failures.
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>

#include "components/sessionlog/SessionLog.h"
#include "support/SessionLogSupport.h"

using namespace std::chrono_literals;

namespace {

// Gives 0 when the path cannot be read, so a missing file fails a comparison with 0600 or 0700
// instead of passing unnoticed.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    // Drops the file type bits and keeps the permissions along with the set-ID and sticky bits, so
    // a stray one of those would show as well.
    return st.st_mode & 07777;
}

// XOR with the round number reorders the 256 values without losing one: round 1 runs 1, 0, 3, 2
// and so on. Blocks that were swapped or repeated between rounds would therefore show in a
// comparison.
QByteArray everyByte(int rounds)
{
    QByteArray bytes;
    for (int r = 0; r < rounds; ++r)
        for (int c = 0; c < 256; ++c)
            bytes.append(char(c ^ r));
    return bytes;
}

} // namespace

// Most tests hand SessionLog a FakeSystem, through which they move the clock, limit the room for
// writes, and hold or count syncs. Results arrive in two ways: flush() before looking at files or
// state, or a spy waiting for finished or stopped while the event loop runs.
class TestSessionLog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void rawLogIsExact();
    void safeName_data();
    void safeName();
    void namesNeverOverwrite();
    void writtenWithoutWaitingForClose();
    void timestampedLog();
    void clockSetBack();
    void syncedOncePerSecond();
    void slowSyncHoldsUpNoWrite();
    void writeFailurePartWay();
    void unusableFolder();

private:
    std::shared_ptr<FakeSystem> m_system;
    std::unique_ptr<QTemporaryDir> m_folder;
};

void TestSessionLog::init()
{
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    // A new system per test starts the clock again at the moment found in the expected names,
    // 20261225-231515, with the sync count and the room unaffected by earlier tests.
    m_system = std::make_shared<FakeSystem>();
    // Replacing the pointer deletes the previous test's folder with its files, so file names do
    // not collide between tests.
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
}

void TestSessionLog::rawLogIsExact()
{
    // Two levels that do not exist yet: open() has to create both, and the mode of each is checked
    // below.
    const QString folder = m_folder->filePath(QStringLiteral("new/logs"));
    // 10240 bytes, given in blocks of 333: thirty full ones and a last one of 250, so block
    // borders do not line up with the 256-byte rounds.
    const QByteArray bytes = everyByte(40);
    {
        SessionLog log(m_system);
        // The spy is connected before open(), so the signal cannot be missed however soon it
        // comes.
        QSignalSpy finished(&log, &SessionLog::finished);
        log.open(folder, QStringLiteral("COM1"), false);
        log.event(SessionLog::Event::Opened);
        for (qsizetype i = 0; i < bytes.size(); i += 333)
            log.received(
                QByteArrayView(bytes).sliced(i, std::min<qsizetype>(333, bytes.size() - i)),
                m_system->now());
        // A sent command must leave no trace here: the raw log holds received bytes alone, and
        // without timestamps there is no text file to note it in.
        log.sent("@0010000000", SessionLog::Sent::Command);
        log.close();
        // close() does not itself promise that the work is done; finished does, and the wait runs
        // the event loop that delivers it.
        QVERIFY(finished.wait(10000));
        QCOMPARE(log.fileName(), folder + QStringLiteral("/COM1-20261225-231515.log"));
    }
    const QString path = folder + QStringLiteral("/COM1-20261225-231515.log");
    QCOMPARE(contentOf(path), bytes);
    QCOMPARE(modeOf(path), mode_t(0600));
    QCOMPARE(modeOf(folder), mode_t(0700));
    QCOMPARE(modeOf(m_folder->filePath(QStringLiteral("new"))), mode_t(0700));
    // Without timestamps there is no text beside it.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"COM1-20261225-231515.log"});
}

void TestSessionLog::safeName_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("name");
    QTest::newRow("COM") << "COM1"
                         << "COM1";
    // A slash at the start leaves no underscore behind, while those between parts become one each.
    QTest::newRow("device path") << "/dev/pts/7"
                                 << "dev_pts_7";
    // A run of unusable characters gives a single underscore, so "://" turns into "_"; dots inside
    // the name stay.
    QTest::newRow("network") << "rfc2217://board.local:4000"
                             << "rfc2217_board.local_4000";
    // Leading dots and slashes go, so a port name can neither climb out of the folder nor make a
    // hidden file.
    QTest::newRow("hidden") << "../.x"
                            << "x";
    // With no usable character left, a fixed word keeps the file name from starting with the
    // date's hyphen.
    QTest::newRow("nothing left") << "///"
                                  << "port";
}

void TestSessionLog::safeName()
{
    QFETCH(QString, port);
    QFETCH(QString, name);
    QCOMPARE(SessionLog::safeName(port), name);
}

void TestSessionLog::namesNeverOverwrite()
{
    const QString folder = m_folder->path();
    // One that was there before, and the text of another kept by someone.
    QFile old(folder + QStringLiteral("/COM1-20261225-231515.log"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    QFile text(folder + QStringLiteral("/COM1-20261225-231515-2.txt"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.close();
    QStringList names;
    // The plain name is taken by a .log and -2 by a .txt, so the first log gets -3. Its files stay
    // after it is destroyed, which pushes the second to -4.
    for (int i = 0; i < 2; ++i) {
        SessionLog log(m_system);
        log.open(folder, QStringLiteral("COM1"), true);
        log.received("x", m_system->now());
        // Lets the opening and the write get done, so that fileName() has its answer on the next
        // line.
        log.flush();
        names.append(QFileInfo(log.fileName()).fileName());
    }
    QCOMPARE(names, (QStringList{"COM1-20261225-231515-3.log", "COM1-20261225-231515-4.log"}));
    QCOMPARE(contentOf(old.fileName()), QByteArray("old"));
    QCOMPARE(contentOf(text.fileName()), QByteArray());
    // A number counts as free when both the .log and the .txt are; no .log may be left behind
    // under a number whose text was taken.
    QVERIFY(!QFile::exists(folder + QStringLiteral("/COM1-20261225-231515-2.log")));
    QCOMPARE(modeOf(folder + QStringLiteral("/COM1-20261225-231515-3.txt")), mode_t(0600));
}

void TestSessionLog::writtenWithoutWaitingForClose()
{
    // The real clocks: the bytes reach the file while the log stays open.
    SessionLog log;
    log.open(m_folder->path(), QStringLiteral("COM1"), true);
    log.received("no line end", SessionLog::Clock::now());
    // The name stays empty until the file has been opened, which happens while this thread goes
    // on, so it is polled.
    QTRY_VERIFY_WITH_TIMEOUT(!log.fileName().isEmpty(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(contentOf(log.fileName()), QByteArray("no line end"), 10000);
    // And the unfinished line reaches the text after the quiet gap.
    QString text = log.fileName();
    text.replace(QStringLiteral(".log"), QStringLiteral(".txt"));
    // Just the end is compared, because the stamp comes from the real clock.
    QTRY_VERIFY_WITH_TIMEOUT(contentOf(text).endsWith(" < no line end\n"), 10000);
}

void TestSessionLog::timestampedLog()
{
    QString path;
    {
        SessionLog log(m_system);
        log.open(m_folder->path(), QStringLiteral("COM1"), true);
        log.event(SessionLog::Event::Opened);
        // received() is told when its bytes came, whereas sent() and event() take the time from
        // the system. That is why the clock is moved before those calls, and why start is kept for
        // the blocks.
        const auto start = m_system->now();
        log.received("Boot", start + 1ms);
        // Ends the line begun at 1 ms and opens the prompt at 2 ms, so one block feeds two lines
        // with different stamps.
        log.received("ed\r\n> ", start + 2ms);
        m_system->advance(3ms);
        log.sent("@00", SessionLog::Sent::Command);
        // Bulk data is noted by its size alone; the bytes themselves are not passed in.
        log.sentData(1024);
        log.received("@00\r\n", start + 4ms);
        m_system->advance(10ms);
        log.event(SessionLog::Event::Lost);
        m_system->advance(1s);
        log.event(SessionLog::Event::Back);
        // This has no line end, so the Closed event has to push it out. It also holds an escape
        // byte, written \x1B, and a backslash, which is doubled in the text.
        log.received("\x1b[2J\\", start + 1s + 20ms);
        m_system->advance(10ms);
        log.event(SessionLog::Event::Closed);
        log.flush();
        path = log.fileName();
    }
    // The raw file has the received blocks joined without marks, stamps or the sent "@00"; the one
    // "@00" in it is the device's reply.
    QCOMPARE(contentOf(path), QByteArray("Booted\r\n> @00\r\n\x1b[2J\\"));
    path.replace(QStringLiteral(".log"), QStringLiteral(".txt"));
    QCOMPARE(contentOf(path), QByteArray("2026-12-25 23:15:15.000000+00:00 * Port opened\n"
                                         "2026-12-25 23:15:15.001000+00:00 < Booted\\x0D\\x0A\n"
                                         "2026-12-25 23:15:15.002000+00:00 < > \n"
                                         "2026-12-25 23:15:15.003000+00:00 > @00\n"
                                         "2026-12-25 23:15:15.003000+00:00 * Text data sent: "
                                         "1024 bytes\n"
                                         "2026-12-25 23:15:15.004000+00:00 < @00\\x0D\\x0A\n"
                                         "2026-12-25 23:15:15.013000+00:00 * Device lost\n"
                                         "2026-12-25 23:15:16.013000+00:00 * Device back\n"
                                         "2026-12-25 23:15:16.020000+00:00 < \\x1B[2J\\\\\n"
                                         "2026-12-25 23:15:16.023000+00:00 * Port closed\n"));
}

void TestSessionLog::clockSetBack()
{
    QString path;
    {
        SessionLog log(m_system);
        log.open(m_folder->path(), QStringLiteral("COM1"), true);
        const auto start = m_system->now();
        log.received("before\n", start + 1s);
        // The wall clock goes back an hour; the line's clock goes on.
        m_system->wall -= std::chrono::nanoseconds(1h).count();
        m_system->advance(2s);
        log.received("after\n", m_system->now());
        log.event(SessionLog::Event::Closed);
        log.flush();
        path = log.fileName();
    }
    path.replace(QStringLiteral(".log"), QStringLiteral(".txt"));
    QCOMPARE(contentOf(path), QByteArray("2026-12-25 23:15:16.000000+00:00 < before\\x0A\n"
                                         "2026-12-25 23:15:17.000000+00:00 < after\\x0A\n"
                                         "2026-12-25 23:15:17.000000+00:00 * Port closed\n"));
}

void TestSessionLog::syncedOncePerSecond()
{
    SessionLog log(m_system);
    QSignalSpy finished(&log, &SessionLog::finished);
    log.open(m_folder->path(), QStringLiteral("COM1"), false);
    // 25 steps of 100 ms make 2.5 s of flowing data. The flush in each step gets the block written
    // before the fake clock moves again, which keeps the sync count predictable.
    for (int i = 1; i <= 25; ++i) {
        m_system->advance(100ms);
        log.received("0123456789", m_system->now());
        log.flush();
    }
    // At 1 s and 2 s of data flowing, then at the end.
    QCOMPARE(m_system->syncs.load(), 2);
    log.close();
    QVERIFY(finished.wait(10000));
    // Closing syncs once more, for the half second of data that came after the sync at 2 s.
    QCOMPARE(m_system->syncs.load(), 3);
    QCOMPARE(contentOf(log.fileName()).size(), 250);
}

void TestSessionLog::slowSyncHoldsUpNoWrite()
{
    m_system->holdSyncs(true);
    SessionLog log(m_system);
    QSignalSpy finished(&log, &SessionLog::finished);
    log.open(m_folder->path(), QStringLiteral("COM1"), false);
    // Goes past the one-second interval, so the first block already brings on a sync, which then
    // hangs on the hold set above.
    m_system->advance(2s);
    log.received("first ", m_system->now());
    QVERIFY(m_system->waitSyncing());
    // The disk has not finished that sync; what comes meanwhile still reaches the file.
    log.received("second", m_system->now());
    QTRY_COMPARE_WITH_TIMEOUT(contentOf(log.fileName()), QByteArray("first second"), 10000);
    QCOMPARE(m_system->syncs.load(), 1);
    // Released before close(), because closing needs a sync of its own before finished can come.
    // The count of 2 is the held sync and that last one.
    m_system->holdSyncs(false);
    log.close();
    QVERIFY(finished.wait(10000));
    QCOMPARE(m_system->syncs.load(), 2);
}

void TestSessionLog::writeFailurePartWay()
{
    const QByteArray bytes = everyByte(8);
    // 2048 bytes are offered in blocks of 100 with room for 1000: ten blocks fit and the eleventh
    // fails.
    m_system->room = 1000;
    SessionLog log(m_system);
    QSignalSpy stopped(&log, &SessionLog::stopped);
    QSignalSpy finished(&log, &SessionLog::finished);
    log.open(m_folder->path(), QStringLiteral("COM1"), false);
    for (qsizetype i = 0; i < bytes.size(); i += 100) {
        log.received(QByteArrayView(bytes).sliced(i, std::min<qsizetype>(100, bytes.size() - i)),
                     m_system->now());
        log.flush();
    }
    QVERIFY(log.isStopped());
    // Input after the failure is dropped quietly, with no second stopped signal; closing must
    // still lead to finished.
    log.received("more", m_system->now());
    log.close();
    QVERIFY(finished.wait(10000));
    QCOMPARE(stopped.size(), 1);
    const QString path = m_folder->filePath(QStringLiteral("COM1-20261225-231515.log"));
    QCOMPARE(stopped.at(0).at(0).toString(),
             QStringLiteral("Session log stopped: %1: No space left on device (error code: 28)")
                 .arg(path));
    // Everything written before the failure stays in the file, up to the last byte that fitted.
    QCOMPARE(contentOf(path), bytes.left(1000));
}

void TestSessionLog::unusableFolder()
{
    // A file where the folder would be.
    const QString blocked = m_folder->filePath(QStringLiteral("file"));
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    SessionLog log(m_system);
    QSignalSpy stopped(&log, &SessionLog::stopped);
    // A path below a regular file fails with ENOTDIR, which is 20 on Linux. Unlike a folder
    // without write permission, this stops root too.
    log.open(blocked + QStringLiteral("/logs"), QStringLiteral("COM1"), true);
    log.received("x", m_system->now());
    log.event(SessionLog::Event::Opened);
    QVERIFY(stopped.wait(10000));
    log.received("y", m_system->now());
    log.flush();
    // Delivers signals that are still queued, so a second stopped caused by "y" would be counted
    // below.
    QCoreApplication::processEvents();
    QCOMPARE(stopped.size(), 1);
    QCOMPARE(stopped.at(0).at(0).toString(),
             QStringLiteral("Session log stopped: %1/logs: Not a directory (error code: 20)")
                 .arg(blocked));
    // No file was ever opened, so there is no name to report.
    QVERIFY(log.fileName().isEmpty());
}

QTEST_GUILESS_MAIN(TestSessionLog)
#include "tst_sessionlog.moc"
