// The shown window under a flood of received data.
#include <QtTest>

#include <thread>

#include "components/terminal/TerminalParser.h"
#include "components/terminal/TerminalScreen.h"
#include "support/PortWindowFixture.h"
#include "support/SessionLogSupport.h"

namespace {

// Writes the flood from a thread of its own in pieces of `piece` bytes and waits in a real
// event loop, as the program runs, until the capture holds `captured` bytes.
void floodUntilCaptured(PortWindowFixture &f, const QByteArray &flood, qsizetype captured,
                        qsizetype piece)
{
    TTolvane *w = f.w();
    QEventLoop loop;
    QObject::connect(
        w->port(), &TComPort::rxBlock, &loop,
        [&] {
            if (w->capture().text().size() >= captured)
                loop.quit();
        },
        Qt::QueuedConnection);
    QTimer::singleShot(240000, &loop, &QEventLoop::quit); // hang guard
    std::thread writer([&] {
        for (qsizetype i = 0; i < flood.size(); i += piece)
            f.pty().write(flood.mid(i, piece));
    });
    loop.exec();
    writer.join();
}

} // namespace

class TestFlood : public QObject {
    Q_OBJECT

private slots:
    void tenMebibytesReachPaneAndCapture();
    void twentyMegabytesLogged();
};

void TestFlood::tenMebibytesReachPaneAndCapture()
{
    PortWindowFixture f;
    QVERIFY(f.ready());
    TTolvane *w = f.w();
    QVERIFY(f.openPort());

    // Numbered CR LF lines: blocks split them anywhere, CR from LF too.
    QByteArray flood;
    for (int i = 0; flood.size() < 10 * 1024 * 1024; ++i)
        flood += QByteArray::number(i).rightJustified(8, '0') + ' ' + QByteArray(40 + i % 23, 'x') +
                 "\r\n";
    flood += "END OF FLOOD\r\n";
    const QByteArray captured = QByteArray(flood).replace("\r", "\r\n");

    int blocks = 0;
    bool paintedSinceBlock = false;
    auto *terminal = f.c<TComTerminal>("ComTerminal1");
    connect(w->port(), &TComPort::rxBlock, this, [&](const QByteArray &) {
        ++blocks;
        paintedSinceBlock = false;
    });
    connect(terminal, &TComTerminal::painted, this, [&] { paintedSinceBlock = true; });
    const int framesBefore = terminal->frameCount();

    // The operator clicks while the flood runs: the click is answered before the flood ends.
    bool answered = false;
    qsizetype capturedWhenAnswered = -1;
    QTimer::singleShot(0, this, [&] {
        QTimer::singleShot(0, this, [&] {
            f.click("btnSend");
            answered = true;
            capturedWhenAnswered = w->capture().text().size();
        });
    });

    QElapsedTimer clock;
    clock.start();
    floodUntilCaptured(f, flood, captured.size(), flood.size());
    qInfo("10 MiB received in %lld ms", clock.elapsed());

    QCOMPARE(w->capture().text().size(), captured.size());
    QVERIFY(w->capture().text() == captured);
    QVERIFY(answered);
    QVERIFY(capturedWhenAnswered < captured.size());
    QVERIFY(f.d->texts("notice").isEmpty()); // Send on an open port writes, no notice
    // The pane shows what the whole stream, read at once, shows.
    TerminalScreen expected(terminal->Columns(), terminal->Rows());
    TerminalParser(expected).feed(captured);
    QCOMPARE(terminal->screen().text(), expected.text());
    QVERIFY(terminal->screen().text().endsWith("END OF FLOOD"));
    // The last state is painted, and never more than one repaint per block was asked for.
    QTRY_VERIFY(paintedSinceBlock);
    const int frames = terminal->frameCount() - framesBefore;
    QVERIFY2(frames >= 1 && frames <= blocks + 1,
             qPrintable(QStringLiteral("%1 frames for %2 blocks").arg(frames).arg(blocks)));
}

void TestFlood::twentyMegabytesLogged()
{
    PortWindowFixture f;
    QVERIFY(f.ready());
    TTolvane *w = f.w();
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    w->port()->setLog(true);
    w->port()->setLogFolder(folder.path());
    w->port()->setLogTimestamps(true);
    QVERIFY(f.openPort());

    // Every byte value, SO and SI, escape sequences, lines of every end, no final line end.
    QByteArray flood;
    for (int i = 0; flood.size() < 20 * 1000 * 1000; ++i) {
        flood += QByteArray::number(i) + "\x1b[1;3" + QByteArray::number(i % 8) + "m\x0e" +
                 allBytes() + "\x0f\x1b[0m" +
                 (i % 3 == 0   ? "\r\n"
                  : i % 3 == 1 ? "\r"
                               : "\n");
    }
    flood += "no line end";
    const QByteArray captured = QByteArray(flood).replace("\r", "\r\n");

    // Writes of an odd size: escape sequences and CR LF pairs split between them.
    floodUntilCaptured(f, flood, captured.size(), 4093);
    QCOMPARE(w->capture().text().size(), captured.size());
    QVERIFY(w->capture().text() == captured);

    f.click("btnComOpen"); // closed: the log ends
    const QStringList logs = QDir(folder.path()).entryList({QStringLiteral("*.log")}, QDir::Files);
    QCOMPARE(logs.size(), 1);
    const QString raw = folder.filePath(logs[0]);
    QString text = raw;
    text.replace(QStringLiteral(".log"), QStringLiteral(".txt"));
    QTRY_VERIFY_WITH_TIMEOUT(contentOf(text).endsWith(" * Port closed\n"), 60000);
    const QByteArray logged = contentOf(raw);
    QCOMPARE(QCryptographicHash::hash(logged, QCryptographicHash::Sha256),
             QCryptographicHash::hash(flood, QCryptographicHash::Sha256));
    QVERIFY(logLineBytes(contentOf(text), '<') == flood);
}

QTEST_MAIN(TestFlood)
#include "tst_flood.moc"
