// Send&Text of the real window, the far end a pseudo-terminal: the padding,
// the command line, the data and where the pauses fall, and what may happen
// while a transfer runs.
#include "support/PortWindowFixture.h"

#include <QTimer>

#include "app/TransferBar.h"
#include "components/terminalview/ComTerminal.h"

namespace {

// Recognisable bytes, so that a byte out of place shows.
QByteArray sample(qsizetype n)
{
    static const QByteArray pattern = "The quick brown fox jumps over the lazy dog 0123456789.\r\n";
    QByteArray out;
    out.reserve(n);
    while (out.size() < n)
        out += pattern;
    out.truncate(n);
    return out;
}

// A pause after every full packet of 64 data bytes.
QList<qsizetype> everyPacket(qsizetype dataBytes)
{
    QList<qsizetype> out;
    for (qsizetype n = 64; n <= dataBytes; n += 64)
        out << n;
    return out;
}

const QString kRunning = QStringLiteral("A text transfer is running: wait until it has ended");

} // namespace

class TestTextTransfer : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void workedExamples_data();
    void workedExamples();
    void refusals_data();
    void refusals();
    void secondTransferSendsOneBlockMore();
    void portClosedHalfWay();
    void othersRefusedWhileRunning();
    void closingTheWindowEndsTheTransfer();
    void optionOfTheList_data();
    void optionOfTheList();
    void modalBoxDoesNotStopTheBytes_data();
    void modalBoxDoesNotStopTheBytes();
    void stopAfterAByte_data();
    void stopAfterAByte();
    void barFigures_data();
    void barFigures();
    void barDuringAndAfter_data();
    void barDuringAndAfter();

private:
    // The text into the editor, opened by picking "2 - Write".
    void prepare(const QByteArray &text);
    // Runs action once this many data bytes have been written, before the next one, as an
    // operator's click arrives between two writes.
    void afterDataBytes(qsizetype n, std::function<void()> action);
    QByteArray editor() const { return f->c<TMemo>("memCom")->Text(); }

    struct Pause {
        int ms;
        qsizetype afterData; // data bytes written when it began
        bool farEndHasThem;  // the packet had left the device
    };
    std::unique_ptr<PortWindowFixture> f;
    QObject *m_context = nullptr;
    qsizetype m_writes = 0; // the transfer's writes since it began
    qsizetype m_commandSize = 0;
    QList<Pause> m_pauses;
};

void TestTextTransfer::init()
{
    f = std::make_unique<PortWindowFixture>();
    QVERIFY(f->ready());
    m_writes = 0;
    m_pauses.clear();
    m_context = new QObject;
    BlockTransfer &t = f->w()->transfer();
    connect(&t, &BlockTransfer::progress, m_context, [this] { ++m_writes; });
    connect(&t, &BlockTransfer::pauseStarted, m_context, [this](int ms) {
        const qsizetype data = f->w()->transfer().written();
        m_pauses.append({ms, data, f->pty().waitForBytes(m_commandSize + data)});
    });
}

void TestTextTransfer::cleanup()
{
    delete m_context;
    m_context = nullptr;
    f.reset();
}

void TestTextTransfer::prepare(const QByteArray &text)
{
    f->pick(2);
    QVERIFY(f->c<TMemo>("memCom")->isVisible());
    f->c<TMemo>("memCom")->setText(text);
    f->w()->setMemoChanged(false);
    m_writes = 0;
    m_commandSize = 12;
}

void TestTextTransfer::afterDataBytes(qsizetype n, std::function<void()> action)
{
    auto *once = new QObject(m_context);
    connect(&f->w()->transfer(), &BlockTransfer::progress, once,
            [n, once, action](qsizetype written) {
                if (written == n) {
                    delete once;
                    action();
                }
            });
}

void TestTextTransfer::workedExamples_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("edits"); // "name text", typed before the transfer
    QTest::addColumn<bool>("byButton");     // editor opened by its button, not by the list
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QList<qsizetype>>("pauses"); // data bytes written before each pause
    QTest::addColumn<QString>("blocks");

    const QByteArray one = "@20100000400";
    const QByteArray two = "@20200000400";
    auto row = [](const char *name, const QByteArray &text, const QStringList &edits,
                  const QByteArray &command, const QByteArray &data, const char *blocks) {
        QTest::newRow(name) << text << edits << false << command << data << everyPacket(data.size())
                            << QString::fromLatin1(blocks);
    };
    auto pads = [](qsizetype n, char c = '.') { return QByteArray(n, c); };

    row("empty", "", {}, one, pads(512), "1");
    row("10 bytes", sample(10), {}, one, sample(10) + pads(502), "1");
    row("511 bytes", sample(511), {}, one, sample(511) + pads(1), "1");
    row("512 bytes", sample(512), {}, one, sample(512), "1");
    row("600 bytes", sample(600), {}, two, sample(600) + pads(424), "2");
    row("1023 bytes", sample(1023), {}, two, sample(1023) + pads(1), "2");
    row("1024 bytes", sample(1024), {}, two, sample(1024), "2");
    // The long ones pause 1 ms: 504 real pauses of 50 ms would take 25 s.
    row("32256 bytes: 63 blocks", sample(32256), {"txtDelay 1"}, "@23F00000400", sample(32256),
        "63");
    row("ABC CR LF DE", "ABC\r\nDE", {}, one, "ABC\r\nDE" + pads(505), "1");
    row("every byte value", allBytes(), {}, one, allBytes() + pads(256), "1");
    row("block size 1024, 300 bytes", sample(300), {"edMin 1024"}, one, sample(300) + pads(724),
        "1");
    row("block size 1024, 1100 bytes", sample(1100), {"edMin 1024"}, two, sample(1100) + pads(948),
        "2");
    row("block size 256, 300 bytes", sample(300), {"edMin 256"}, two, sample(300) + pads(212), "2");
    row("pad character 0", sample(10), {"edPad 0"}, one, sample(10) + pads(502, '\x30'), "1");
    row("more than PadString's width", sample(32257), {"txtDelay 1"}, "@24000000400",
        sample(32257) + pads(511), "64");
    // No pause after the bytes that do not fill a last packet.
    QTest::newRow("block size 100: a short last packet")
        << sample(150) << QStringList{"edMin 100", "edAddr 0"} << false
        << QByteArray("@20200000000") << sample(150) + pads(50) << QList<qsizetype>{64, 128, 192}
        << "2";
    QTest::newRow("delay 0: no pause") << sample(10) << QStringList{"txtDelay 0"} << false << one
                                       << sample(10) + pads(502) << QList<qsizetype>{} << "1";
    // The option code is the one the list shows, not the one last chosen in it.
    QTest::newRow("editor opened by its button")
        << sample(10) << QStringList{} << true << QByteArray("@20100000400")
        << sample(10) + pads(502) << everyPacket(512) << "1";
}

void TestTextTransfer::workedExamples()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, edits);
    QFETCH(bool, byButton);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, data);
    QFETCH(QList<qsizetype>, pauses);
    QFETCH(QString, blocks);

    QVERIFY(f->openPort());
    f->setEdit("edAddr", QStringLiteral("1024"));
    for (const QString &e : edits) {
        const qsizetype space = e.indexOf(u' ');
        f->setEdit(e.left(space).toLatin1().constData(), e.mid(space + 1));
    }
    if (byButton) {
        f->click("btnEditor");
        f->c<TMemo>("memCom")->setText(text);
        m_writes = 0;
    } else {
        prepare(text);
    }
    f->d->clear();
    m_commandSize = command.size();

    QVERIFY(f->sendText());
    QVERIFY2(f->d->shown.isEmpty(), qPrintable(f->d->texts("error").join(u'\n')));
    QCOMPARE(f->lineBytes(), command + data);
    // One write for the command line and one for each data byte.
    QCOMPARE(m_writes, 1 + data.size());
    QList<qsizetype> at;
    // Every pause is the packet delay: 50 unless the row sets it.
    const int delay = f->c<QLineEdit>("txtDelay")->text().toInt();
    if (edits.filter(QStringLiteral("txtDelay")).isEmpty())
        QCOMPARE(delay, 50);
    for (const Pause &p : m_pauses) {
        at << p.afterData;
        QCOMPARE(p.ms, delay);
        QVERIFY2(p.farEndHasThem, qPrintable(QString::number(p.afterData)));
    }
    QCOMPARE(at, pauses);
    QCOMPARE(f->c<QLineEdit>("edBlocks")->text(), blocks);
    QCOMPARE(editor(), data + "\r\n");
    QVERIFY(f->w()->memoChanged());
    QCOMPARE(f->c<QLineEdit>("edOptSel")->text(), QStringLiteral("2"));
    QVERIFY(!f->w()->transferRunning());
}

void TestTextTransfer::refusals_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("padded"); // editor padded and edBlocks rewritten before the refusal
    QTest::addColumn<QString>("optSel");
    // edOptSel starts as "7": the list's index (2) written into it shows how far it got.
    QTest::newRow("port closed") << false << QStringList{"edMin abc"} << "Com Port not open!"
                                 << "" << false << "7";
    QTest::newRow("block size not an integer")
        << true << QStringList{"edMin abc"} << ""
        << "'abc' is not a valid integer value." << false << "7";
    QTest::newRow("no pad character") << true << QStringList{"edPad "} << "Enter a pad character"
                                      << "" << false << "7";
    QTest::newRow("delay not an integer") << true << QStringList{"txtDelay 5x"} << ""
                                          << "'5x' is not a valid integer value." << false << "2";
    QTest::newRow("negative delay")
        << true << QStringList{"txtDelay -1"} << "Packet delay must not be negative"
        << "" << false << "2";
    QTest::newRow("negative block size")
        << true << QStringList{"edMin -512"} << "Block size must be at least 1"
        << "" << false << "2";
    QTest::newRow("block size 0") << true << QStringList{"edMin 0"} << ""
                                  << "Division by zero." << false << "2";
    // Padded to a size the editor cannot hold, its text would be lost at the refill.
    QTest::newRow("block size beyond the editor's capacity")
        << true << QStringList{"edMin 1000000000"} << ""
        << "Text exceeds memo capacity." << false << "2";
    QTest::newRow("largest block size") << true << QStringList{"edMin 2147483647"} << ""
                                        << "Text exceeds memo capacity." << false << "2";
    QTest::newRow("address 100") << true << QStringList{"edAddr 100"}
                                 << "Address must be divisible by 512"
                                 << "" << true << "2";
    QTest::newRow("address not an integer") << true << QStringList{"edAddr 1k"} << ""
                                            << "'1k' is not a valid integer value." << true << "2";
}

void TestTextTransfer::refusals()
{
    QFETCH(bool, open);
    QFETCH(QStringList, edits);
    QFETCH(QString, notice);
    QFETCH(QString, error);
    QFETCH(bool, padded);
    QFETCH(QString, optSel);

    if (open)
        QVERIFY(f->openPort());
    const QByteArray text = sample(10);
    prepare(text);
    f->setEdit("edOptSel", QStringLiteral("7"));
    // The marker empties the list's selection; Send&Text needs "2 - Write" shown.
    f->c<QComboBox>("cbxOpt")->setCurrentIndex(2);
    f->setEdit("edBlocks", QStringLiteral("5"));
    for (const QString &e : edits) {
        const qsizetype space = e.indexOf(u' ');
        f->setEdit(e.left(space).toLatin1().constData(), e.mid(space + 1));
    }
    f->d->clear();

    f->click("btnSendLog");
    QCOMPARE(f->d->texts("notice"), notice.isEmpty() ? QStringList() : QStringList{notice});
    QCOMPARE(f->d->texts("error"), error.isEmpty() ? QStringList() : QStringList{error});
    QCOMPARE(editor(), padded ? text + QByteArray(502, '.') + "\r\n" : text);
    QCOMPARE(f->c<QLineEdit>("edBlocks")->text(), padded ? QStringLiteral("1") : "5");
    QCOMPARE(f->c<QLineEdit>("edOptSel")->text(), optSel);
    if (open)
        QCOMPARE(f->lineBytes(), QByteArray());
    QVERIFY(m_pauses.isEmpty());
    QVERIFY(!f->w()->transferRunning());
}

void TestTextTransfer::secondTransferSendsOneBlockMore()
{
    QVERIFY(f->openPort());
    f->setEdit("edAddr", QStringLiteral("1024"));
    prepare(sample(10));
    QVERIFY(f->sendText());
    const QByteArray first = sample(10) + QByteArray(502, '.');
    QCOMPARE(f->lineBytes(), "@20100000400" + first);
    f->pty().clearReceived();
    m_writes = 0;
    m_pauses.clear();

    // The editor now ends with CR LF: the unedited text is one block longer.
    QVERIFY(f->sendText());
    const QByteArray second = first + "\r\n" + QByteArray(510, '.');
    QCOMPARE(f->lineBytes(), "@20200000400" + second);
    QCOMPARE(f->c<QLineEdit>("edBlocks")->text(), QStringLiteral("2"));
    QCOMPARE(editor(), second + "\r\n");
    QCOMPARE(m_pauses.size(), 16);
    QVERIFY(m_pauses.last().farEndHasThem);
    QVERIFY(f->d->shown.isEmpty());
}

void TestTextTransfer::portClosedHalfWay()
{
    QVERIFY(f->openPort());
    const QByteArray text = sample(512); // no padding: the editor shows whether it was refilled
    prepare(text);
    afterDataBytes(100, [this] {
        // Closing discards what the far end has not read yet, as a purge does.
        QVERIFY(f->pty().waitForBytes(12 + 100));
        f->click("btnComOpen");
    });

    QVERIFY(f->sendText());
    QCOMPARE(f->d->texts("error"),
             QStringList{QStringLiteral("WriteFile function failed (win error code: 9)")});
    QVERIFY(!f->w()->port()->Connected());
    QCOMPARE(f->c<QPushButton>("btnComOpen")->text(), QStringLiteral("&Open"));
    QVERIFY(!f->w()->transferRunning());
    QCOMPARE(editor(), text); // the refill did not run
    QCOMPARE(m_pauses.size(), 1);
    QVERIFY(f->pty().waitForBytes(12 + 100));
    QCOMPARE(f->pty().received(), "@20100000000" + text.left(100));

    // Open again: the terminal types once more, and the next transfer starts afresh.
    f->pty().clearReceived();
    QVERIFY(f->openPort());
    f->click("btnCloseMemo");
    QTest::keyClicks(f->c<TComTerminal>("ComTerminal1"), QStringLiteral("q"));
    QCOMPARE(f->lineBytes(), QByteArray("q"));
}

void TestTextTransfer::othersRefusedWhileRunning()
{
    QVERIFY(f->openPort());
    const QByteArray text = sample(512);
    prepare(text);
    auto *terminal = f->c<TComTerminal>("ComTerminal1");
    afterDataBytes(100, [&] {
        f->click("btnSendLog");   // a second transfer
        f->click("btnCloseMemo"); // terminal mode, where Send is enabled
        f->click("btnSend");
        QTest::keyClicks(terminal, QStringLiteral("xyz"));
    });

    QVERIFY(f->sendText());
    QCOMPARE(f->d->texts("notice"), (QStringList{kRunning, kRunning}));
    QVERIFY(f->d->texts("error").isEmpty());
    // Nothing came between the transfer's bytes, and it ran to its end.
    QCOMPARE(f->lineBytes(), "@20100000000" + text);
    QCOMPARE(m_pauses.size(), 8);
    QCOMPARE(editor(), text + "\r\n");
    QVERIFY(!f->w()->transferRunning());

    // Once it has ended, Send and typing reach the line again.
    f->pty().clearReceived();
    f->click("btnSend");
    QTest::keyClicks(terminal, QStringLiteral("q"));
    QCOMPARE(f->lineBytes(), QByteArray("@20100000000q"));
}

void TestTextTransfer::closingTheWindowEndsTheTransfer()
{
    QVERIFY(f->openPort());
    const QByteArray text = sample(512);
    prepare(text);
    afterDataBytes(101, [this] { f->w()->close(); });

    QVERIFY(f->sendText());
    QVERIFY(!f->w()->isVisible());
    QVERIFY(f->d->shown.isEmpty());
    QVERIFY(!f->w()->transferRunning());
    QCOMPARE(editor(), text);
    // The close arrives after the 101st byte; no byte follows it.
    QCOMPARE(f->lineBytes(), "@20100000000" + text.left(101));
}

// The list's option goes out; any other than "2 - Write" is refused before anything is done.
void TestTextTransfer::optionOfTheList_data()
{
    QTest::addColumn<int>("listed"); // -1: the editor opened by its button after picking 1
    QTest::newRow("editor after 1 - Read(ASC)") << -1;
    QTest::newRow("0 - Read (HEX)") << 0;
    QTest::newRow("1 - Read(ASC)") << 1;
    QTest::newRow("3 - Erase") << 3;
}

void TestTextTransfer::optionOfTheList()
{
    QFETCH(int, listed);
    QVERIFY(f->openPort());
    f->pick(1);
    QCOMPARE(f->w()->optionCode(), QByteArray("1"));
    f->click("btnEditor");
    const QByteArray text = sample(10);
    f->c<TMemo>("memCom")->setText(text);
    if (listed >= 0)
        f->pick(listed);
    f->d->clear();

    QVERIFY(f->sendText());
    if (listed < 0) {
        QVERIFY(f->d->shown.isEmpty());
        QCOMPARE(f->lineBytes(), "@20100000000" + text + QByteArray(502, '.'));
        return;
    }
    QCOMPARE(f->d->texts("notice"),
             QStringList{QStringLiteral("Send&Text writes to the card: choose 2 - Write")});
    QCOMPARE(f->lineBytes(), QByteArray());
    QCOMPARE(editor(), text);
}

// A box with a loop of its own, opened while the transfer runs, is up until the transfer
// has ended: the bytes and the pauses went on meanwhile.
void TestTextTransfer::modalBoxDoesNotStopTheBytes_data()
{
    QTest::addColumn<bool>("setupDialog"); // else the second Send&Text's notice
    QTest::newRow("second Send&Text's notice") << false;
    QTest::newRow("port setup dialog") << true;
}

void TestTextTransfer::modalBoxDoesNotStopTheBytes()
{
    QFETCH(bool, setupDialog);
    QVERIFY(f->openPort());
    const QByteArray text = sample(1024);
    prepare(text);
    BlockTransfer &t = f->w()->transfer();
    bool boxUp = false;
    bool endedWhileUp = false;
    qsizetype farEndAtOpening = -1;
    connect(&t, &BlockTransfer::finished, m_context, [&] { endedWhileUp = boxUp; });
    auto modalLoop = [&] {
        boxUp = true;
        farEndAtOpening = f->pty().received().size();
        QEventLoop loop;
        connect(&t, &BlockTransfer::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit); // a hang guard
        if (t.running())
            loop.exec();
        boxUp = false;
    };
    f->d->onBox = [&] {
        if (f->d->shown.last().text == kRunning)
            modalLoop();
    };
    f->w()->setPortSetupRunner([&](TComSetupFrm &) {
        modalLoop();
        return 0; // cancelled
    });
    // From the event loop, as the operator's click comes, not from inside the transfer.
    afterDataBytes(100, [&] {
        QTimer::singleShot(0, m_context,
                           [&] { f->click(setupDialog ? "btnComSetup" : "btnSendLog"); });
    });

    QVERIFY(f->sendText());
    QVERIFY(endedWhileUp);
    QVERIFY(farEndAtOpening < 12 + text.size());
    QCOMPARE(f->lineBytes(), "@20200000000" + text);
    QCOMPARE(m_pauses.size(), 16);
    for (const Pause &p : m_pauses) {
        QCOMPARE(p.ms, 50);
        QVERIFY(p.farEndHasThem);
    }
    QCOMPARE(editor(), text + "\r\n");
}

void TestTextTransfer::stopAfterAByte_data()
{
    QTest::addColumn<qsizetype>("after"); // data bytes written when it is stopped
    QTest::addColumn<bool>("byButton");   // else Esc
    QTest::newRow("Stop on the bar after 100") << qsizetype(100) << true;
    QTest::newRow("Esc after 1") << qsizetype(1) << false;
    QTest::newRow("Esc after the command line") << qsizetype(0) << false;
    QTest::newRow("Stop in the last packet") << qsizetype(511) << true;
}

void TestTextTransfer::stopAfterAByte()
{
    QFETCH(qsizetype, after);
    QFETCH(bool, byButton);
    QVERIFY(f->openPort());
    const QByteArray text = sample(512); // no padding: the editor shows whether it was refilled
    prepare(text);
    afterDataBytes(after, [&] {
        if (byButton)
            f->click("btnTransferStop");
        else
            QTest::keyClick(f->c<TMemo>("memCom"), Qt::Key_Escape);
    });

    QVERIFY(f->sendText());
    QCOMPARE(f->d->texts("notice"),
             QStringList{QStringLiteral("Transfer stopped after %1 of 512 bytes").arg(after)});
    QVERIFY(f->d->texts("error").isEmpty());
    QCOMPARE(f->lineBytes(), "@20100000000" + text.left(after));
    QCOMPARE(editor(), text);
    QVERIFY(!f->w()->transferRunning());
}

void TestTextTransfer::barFigures_data()
{
    QTest::addColumn<qsizetype>("written");
    QTest::addColumn<qsizetype>("total");
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("text");
    QTest::newRow("at the start") << qsizetype(0) << qsizetype(60416) << 512 << qint64(0)
                                  << "0 of 118 blocks sent";
    QTest::newRow("in the eighth block")
        << qsizetype(3968) << qsizetype(60416) << 512 << qint64(3300)
        << "7 of 118 blocks sent, 1202 bytes/s, 0:46 left";
    QTest::newRow("one block of two") << qsizetype(512) << qsizetype(1024) << 512 << qint64(1000)
                                      << "1 of 2 blocks sent, 512 bytes/s, 0:01 left";
    QTest::newRow("all sent") << qsizetype(512) << qsizetype(512) << 512 << qint64(250)
                              << "1 of 1 block sent, 2048 bytes/s, 0:00 left";
}

void TestTextTransfer::barFigures()
{
    QFETCH(qsizetype, written);
    QFETCH(qsizetype, total);
    QFETCH(int, blockSize);
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, text);
    QCOMPARE(TransferBar::progressText(written, total, blockSize, elapsedMs), text);
}

// The bar over the editor's lower edge while it runs; after it, how it ended and the
// board's first line, or that none came.
void TestTextTransfer::barDuringAndAfter_data()
{
    QTest::addColumn<QByteArray>("answer"); // sent by the far end once it has every byte
    QTest::addColumn<QString>("ending");
    QTest::newRow("answered within the last pause")
        << QByteArray("\r\n\x1b[32mOK\x1b[0m wrote 2 block(s) at 00000000\r\n> ")
        << QStringLiteral("OK wrote 2 block(s) at 00000000");
    QTest::newRow("no answer") << QByteArray() << QStringLiteral("no answer from the board");
}

void TestTextTransfer::barDuringAndAfter()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, ending);
    QVERIFY(f->openPort());
    f->w()->setAnswerWaitMs(100);
    prepare(sample(1024));
    auto *bar = f->c<TransferBar>("transferBar");
    auto *memo = f->c<TMemo>("memCom");
    QString atHalf;
    afterDataBytes(512, [&] { atHalf = bar->text(); });
    connect(&f->w()->transfer(), &BlockTransfer::progress, m_context, [&](qsizetype written) {
        if (written == 1024 && !answer.isEmpty()) {
            QVERIFY(f->pty().waitForBytes(12 + 1024));
            QVERIFY(f->pty().write(answer));
        }
    });

    f->click("btnSendLog");
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->text(), QStringLiteral("0 of 2 blocks sent"));
    QCOMPARE(bar->geometry().bottom(), memo->geometry().bottom());
    QCOMPARE(bar->width(), memo->width());
    QVERIFY(bar->height() < memo->height() / 4);
    QVERIFY(f->c<QPushButton>("btnTransferStop")->isVisible());
    QSignalSpy ended(f->w(), &TTolvane::transferEnded);
    QVERIFY(ended.wait(60000));
    // The figures change a few times a second, not at every byte: at the half, what was shown.
    QVERIFY2(atHalf.startsWith(u'0') || atHalf.startsWith(u'1'), qPrintable(atHalf));
    QVERIFY(!f->c<QPushButton>("btnTransferStop")->isVisible());
    const QRegularExpression end(QStringLiteral("^2 blocks sent in 0:\\d\\d \u2014 %1$")
                                     .arg(QRegularExpression::escape(ending)));
    QTRY_VERIFY_WITH_TIMEOUT(end.match(bar->text()).hasMatch(), 10000);
    QVERIFY(bar->isVisible());
    QVERIFY(f->d->shown.isEmpty()); // no box
}

QTEST_MAIN(TestTextTransfer)
#include "tst_texttransfer.moc"
