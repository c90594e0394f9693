// The terminal's answers to a far end that has stopped reading, through the
// real window: they are dropped without a box, and the window stays with the
// operator however often the far end asks. The longest time the event loop is
// held is printed as a figure; only a generous watchdog bounds it here.
#include <QElapsedTimer>

#include "seriallink/AnswerQueue.h"
#include "support/PortWindowFixture.h"

class TestAnswers : public QObject {
    Q_OBJECT

private slots:
    void stuckLineNeverHoldsTheWindow();
};

void TestAnswers::stuckLineNeverHoldsTheWindow()
{
    PortWindowFixture f;
    QVERIFY(f.ready());
    // Eight seconds a write of an answer: one that waited for the line would show.
    f.setEdit("edWTO", QStringLiteral("1000"));
    QVERIFY(f.openPort());
    f.pty().pauseReading(true);
    fillLine(f.pty());
    f.d->clear();
    auto *terminal = f.c<TComTerminal>("ComTerminal1");

    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    connect(&tick, &QTimer::timeout, this, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    // The far end asks for the device attributes every 50 ms.
    QTimer asking;
    asking.setInterval(50);
    connect(&asking, &QTimer::timeout, this, [&] { f.pty().write("shown\x1b[c"); });
    int raised = 0;
    connect(&terminal->session(), &TerminalSession::StrRecieved, this,
            [&](QByteArray &) { ++raised; });
    tick.start();
    asking.start();

    // Halfway the operator clears the pane: the click waits its turn like any event.
    QTRY_VERIFY_WITH_TIMEOUT(raised >= 10, 60000);
    qint64 clickWait = -1;
    QByteArray afterClick = "unset";
    const qint64 posted = clock.nsecsElapsed();
    QTimer::singleShot(0, this, [&] {
        clickWait = clock.nsecsElapsed() - posted;
        f.click("btnClearTerm");
        afterClick = terminal->screen().text();
    });
    QTRY_VERIFY_WITH_TIMEOUT(clickWait >= 0, 60000);
    QCOMPARE(afterClick, QByteArray());
    QTRY_VERIFY_WITH_TIMEOUT(raised >= 20, 60000);
    asking.stop();
    tick.stop();

    qInfo("stuck line, asked every 50 ms: event loop held %.1f ms at most, a click waited %.1f ms "
          "(answers wait at most %lld ms)",
          double(longest) / 1e6, double(clickWait) / 1e6, qlonglong(AnswerQueue::Bound.count()));
    QVERIFY2(longest < 5'000'000'000, "the window was held for seconds"); // a watchdog
    QCOMPARE(f.d->texts("error"), QStringList());
    QCOMPARE(f.d->texts("notice"), QStringList());
}

QTEST_MAIN(TestAnswers)
#include "tst_answers.moc"
