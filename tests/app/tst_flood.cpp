// The shown window under a flood of received data.
#include <QtTest>

#include <thread>

#include "components/terminal/TerminalParser.h"
#include "components/terminal/TerminalScreen.h"
#include "support/PortWindowFixture.h"

class TestFlood : public QObject {
    Q_OBJECT

private slots:
    void tenMebibytesReachPaneAndCapture();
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

    // Waits in a real event loop, as the program runs, until the capture is complete.
    QEventLoop loop;
    connect(
        w->port(), &TComPort::rxBlock, &loop,
        [&] {
            if (w->capture().text().size() >= captured.size())
                loop.quit();
        },
        Qt::QueuedConnection);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit); // hang guard
    QElapsedTimer clock;
    clock.start();
    std::thread writer([&] { f.pty().write(flood); });
    loop.exec();
    writer.join();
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

QTEST_MAIN(TestFlood)
#include "tst_flood.moc"
