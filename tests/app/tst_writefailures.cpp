// Writes that the far end holds up past the port's write time-out, through the
// real window: a far end that stopped us by XOFF and sends no XON, and one that
// does not read. Each is an error, shown once, and nothing is taken for sent.
#include "support/PortWindowFixture.h"

namespace {

const QString kTimedOut = QStringLiteral("WriteFile function failed (win error code: 110)");

enum class Hold { Xoff, NotReading };

// Printable bytes without a short period, so a byte out of place shows.
QByteArray text(qsizetype n)
{
    QByteArray out(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        out[i] = char('!' + (i + i / 89) % 90);
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Hold)

class TestWriteFailures : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void send_data();
    void send();
    void transfer_data();
    void transfer();

private:
    // Opens the port with a short write bound; XON/XOFF for a far end that uses it.
    bool open(Hold hold);
    // The far end stops taking bytes: its XOFF has reached the tool, or it stops reading.
    void hold(Hold hold);
    void release(Hold hold);
    std::unique_ptr<PortWindowFixture> f;
};

void TestWriteFailures::init()
{
    f = std::make_unique<PortWindowFixture>();
    QVERIFY(f->ready());
}

void TestWriteFailures::cleanup()
{
    f.reset();
}

bool TestWriteFailures::open(Hold hold)
{
    TComPort *port = f->w()->port();
    // A tenth of a second a write, whatever its length, keeps the waits short.
    f->setEdit("edWTO", QStringLiteral("0"));
    TComTimeouts t = port->Timeouts();
    t.WriteTotalConstant = 100;
    port->setTimeouts(t);
    if (hold == Hold::Xoff)
        port->setFlowControlSummary(TFlowControl::fcSoftware);
    return f->openPort();
}

void TestWriteFailures::hold(Hold hold)
{
    if (hold == Hold::NotReading) {
        f->pty().pauseReading(true);
        return;
    }
    QVERIFY(f->farEndFlow(false));
}

void TestWriteFailures::release(Hold hold)
{
    if (hold == Hold::NotReading)
        f->pty().pauseReading(false);
    else
        QVERIFY(f->farEndFlow(true));
}

void TestWriteFailures::send_data()
{
    QTest::addColumn<Hold>("hold");
    QTest::newRow("XOFF and never XON") << Hold::Xoff;
    QTest::newRow("far end not reading") << Hold::NotReading;
}

void TestWriteFailures::send()
{
    QFETCH(Hold, hold);
    const QByteArray command = "@00100000000";
    QVERIFY(open(hold));
    this->hold(hold);
    const QByteArray filler = hold == Hold::NotReading ? fillLine(f->pty()) : QByteArray();
    f->d->clear();

    f->click("btnSend");
    QCOMPARE(f->d->texts("error"), QStringList{kTimedOut});
    QVERIFY(f->d->texts("notice").isEmpty());
    QVERIFY(!f->focusOnOptionList());

    // What reached the line before the bound is the start of the command line, no more.
    // The filler stands for bytes still queued from before: the discarded rest may take
    // part of it along.
    release(hold);
    const QByteArray line = f->lineBytes();
    qsizetype kept = 0;
    while (kept < line.size() && line[kept] == 'f')
        ++kept;
    QVERIFY(kept <= filler.size());
    const QByteArray sent = line.mid(kept);
    QVERIFY2(sent.size() < command.size() && command.startsWith(sent), sent.constData());

    // The window goes on: the next Send reaches the line whole.
    f->pty().clearReceived();
    f->click("btnSend");
    QCOMPARE(f->lineBytes(), command);
    QCOMPARE(f->d->texts("error"), QStringList{kTimedOut});
}

void TestWriteFailures::transfer_data()
{
    QTest::addColumn<Hold>("hold");
    QTest::addColumn<qsizetype>("holdAfter"); // data bytes written when the far end holds
    QTest::newRow("XOFF after 100 data bytes, never XON") << Hold::Xoff << qsizetype(100);
    QTest::newRow("far end not reading") << Hold::NotReading << qsizetype(0);
}

void TestWriteFailures::transfer()
{
    QFETCH(Hold, hold);
    QFETCH(qsizetype, holdAfter);
    // Whole blocks, so that the editor shows any refill; more than the line takes unread.
    qsizetype blocks = 1;
    if (hold == Hold::NotReading) {
        f->pty().pauseReading(true);
        const qsizetype room = fillLine(f->pty()).size();
        f->pty().pauseReading(false);
        QVERIFY(f->pty().waitForBytes(room));
        f->pty().clearReceived();
        blocks = room / 512 + 8;
    }
    const QByteArray command =
        "@2" + QByteArray::number(blocks, 16).toUpper().rightJustified(2, '0') + "00000000";
    const QByteArray data = text(blocks * 512);
    QVERIFY(open(hold));
    f->setEdit("txtDelay", QStringLiteral("0"));
    f->pick(2);
    f->memo()->setText(data);
    f->w()->setMemoChanged(false);
    f->d->clear();

    // Held once that many data bytes are written, before the next one.
    // What was written before the hold has reached the far end first, as a pseudo-terminal
    // cannot say what it still holds, and the failure discards that.
    QObject context;
    connect(&f->w()->transfer(), &BlockTransfer::progress, &context, [&](qsizetype written) {
        if (written == holdAfter) {
            QVERIFY(f->pty().waitForBytes(command.size() + holdAfter));
            this->hold(hold);
        }
    });

    QVERIFY(f->sendText());
    QCOMPARE(f->d->texts("error"), QStringList{kTimedOut});
    QVERIFY(f->d->texts("notice").isEmpty());
    QVERIFY(!f->w()->transferRunning());
    // It stopped at the byte that failed: the editor was not refilled as if all were sent.
    QCOMPARE(f->memo()->Text(), data);
    QVERIFY(!f->w()->memoChanged());

    release(hold);
    const QByteArray line = f->lineBytes();
    const QByteArray whole = command + data;
    QVERIFY(line.size() >= command.size());
    QVERIFY(line.size() < whole.size());
    QVERIFY(whole.startsWith(line));
    if (hold == Hold::Xoff)
        QCOMPARE(line, command + data.left(holdAfter));

    // The window goes on: Send in terminal mode reaches the line whole.
    f->pty().clearReceived();
    f->click("btnCloseMemo");
    f->click("btnSend");
    QCOMPARE(f->lineBytes(), command);
    QCOMPARE(f->d->texts("error"), QStringList{kTimedOut});
}

QTEST_MAIN(TestWriteFailures)
#include "tst_writefailures.moc"
