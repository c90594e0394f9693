#include <QtTest>

#include <thread>

#include "support/PortWindowFixture.h"

// The shown window under a flood of received data.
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

    // Lines without CR, so the capture is exactly what was sent.
    QByteArray line;
    for (int i = 0; i < 63; ++i)
        line += char('!' + i);
    line += '\n';
    QByteArray flood;
    while (flood.size() < 10 * 1024 * 1024)
        flood += line;
    const QByteArray tail("\nEND OF FLOOD\n");
    flood += tail;

    int blocks = 0;
    connect(w->ComPort1, &TComPort::rxBlock, this, [&](const QByteArray &) { ++blocks; });
    auto *terminal = f.c<TComTerminal>("ComTerminal1");
    const int framesBefore = terminal->frameCount();

    // The operator clicks while the flood runs: the click is answered before the flood ends.
    bool answered = false;
    qsizetype capturedWhenAnswered = -1;
    QTimer::singleShot(0, this, [&] {
        QTimer::singleShot(0, this, [&] {
            f.click("btnSend");
            answered = true;
            capturedWhenAnswered = w->strRxText.size();
        });
    });

    // Waits in a real event loop, as the program runs, until the capture is complete.
    QEventLoop loop;
    connect(
        w->ComPort1, &TComPort::rxBlock, &loop,
        [&] {
            if (w->strRxText.size() >= flood.size())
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

    QCOMPARE(w->strRxText.size(), flood.size());
    QVERIFY(w->strRxText == flood);
    QVERIFY(answered);
    QVERIFY(capturedWhenAnswered < flood.size());
    QVERIFY(f.d->texts("notice").isEmpty()); // Send on an open port writes, no notice
    // The pane shows the end of the flood.
    QTRY_VERIFY(terminal->screen().text().endsWith("END OF FLOOD"));
    // Repaints are coalesced: far fewer than the blocks that arrived.
    const int frames = terminal->frameCount() - framesBefore;
    QVERIFY2(blocks > 100, qPrintable(QString::number(blocks)));
    QVERIFY2(frames < blocks / 4,
             qPrintable(QStringLiteral("%1 frames for %2 blocks").arg(frames).arg(blocks)));
}

QTEST_MAIN(TestFlood)
#include "tst_flood.moc"
