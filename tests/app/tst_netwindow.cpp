// The real window on a network port: ser2net in front of a pseudo-terminal.
// Send&Text's exact bytes, what the board sends in the pane and the capture,
// and a server that goes away in the middle of a transfer.
#include "support/PortWindowFixture.h"

#include <QTimer>

#include "components/terminalview/ComTerminal.h"
#include "support/Ser2Net.h"
#include "support/SettingsStore.h"

class TestNetPortWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void sendAndText_data();
    void sendAndText();
    void receivedInPaneAndCapture();
    void serverGoneDuringSendAndText();
    void storedAndLoaded();

private:
    // The window's port on ser2net in front of the fixture's far end.
    bool useServer(bool telnet);
    std::unique_ptr<PortWindowFixture> f;
    std::unique_ptr<Ser2Net> m_server;
};

void TestNetPortWindow::init()
{
    if (Ser2Net::program().isEmpty())
        QSKIP("ser2net is not installed (scripts/setup.sh installs it)");
    f = std::make_unique<PortWindowFixture>();
    QVERIFY(f->ready());
}

void TestNetPortWindow::cleanup()
{
    f.reset();
    m_server.reset();
}

bool TestNetPortWindow::useServer(bool telnet)
{
    m_server = std::make_unique<Ser2Net>(f->pty().slavePath());
    if (!m_server->isRunning()) {
        qWarning("%s", qPrintable(m_server->error()));
        return false;
    }
    f->w()->port()->setPort(telnet ? m_server->rfc2217Name() : m_server->rawName());
    return f->openPort();
}

void TestNetPortWindow::sendAndText_data()
{
    QTest::addColumn<bool>("telnet");
    QTest::newRow("rfc2217") << true;
    QTest::newRow("raw tcp") << false;
}

void TestNetPortWindow::sendAndText()
{
    QFETCH(bool, telnet);
    QVERIFY(useServer(telnet));
    QCOMPARE(f->c<QLabel>("lblComm")->toolTip(), f->w()->port()->Port());
    f->setEdit("edAddr", QStringLiteral("1024"));
    // Every byte value, 0xFF among them, then the padding to a whole block.
    const QByteArray text = allBytes() + QByteArray(10, '\xff');
    f->pick(2);
    f->memo()->setText(text);
    f->w()->setMemoChanged(false);
    f->d->clear();
    QVERIFY(f->sendText());
    QVERIFY2(f->d->shown.isEmpty(), qPrintable(f->d->texts("error").join(u'\n')));
    QCOMPARE(f->lineBytes().toHex(' '),
             ("@20100000400" + text + QByteArray(512 - text.size(), '.')).toHex(' '));
}

void TestNetPortWindow::receivedInPaneAndCapture()
{
    QVERIFY(useServer(true));
    const QByteArray first = QByteArray("abc") + "\xff\xff" + "def";
    const QByteArray second = QByteArray("ok") + "\xff";
    const QByteArray board = first + "\r\n" + second + "\r\n";
    QVERIFY(f->pty().write(board));
    QTRY_COMPARE_WITH_TIMEOUT(f->w()->capture().text(), withAppendedLF(board), 10000);
    const QByteArray screen = f->c<TComTerminal>("ComTerminal1")->screen().text();
    QVERIFY2(screen.contains(first) && screen.contains(second), screen.constData());
}

void TestNetPortWindow::serverGoneDuringSendAndText()
{
    QVERIFY(useServer(true));
    f->c<QLineEdit>("txtDelay")->setText(QStringLiteral("0"));
    const QByteArray text = QByteArray("A line of card text.\r\n").repeated(200).left(4096);
    f->pick(2);
    f->memo()->setText(text);
    f->w()->setMemoChanged(false);
    f->d->clear();
    QObject context;
    connect(&f->w()->transfer(), &BlockTransfer::progress, &context, [&](qsizetype written) {
        if (written == 299)
            QTimer::singleShot(0, &context, [&] { m_server->stop(); });
    });

    QVERIFY(f->sendText());
    QVERIFY(f->d->texts("error").contains(
        QStringLiteral("WriteFile function failed (win error code: 104)")));
    QVERIFY(!f->w()->transferRunning());
    QCOMPARE(f->memo()->Text(), text); // the refill did not run
    QVERIFY(f->pty().received().size() < 12 + text.size());
    // The window goes on: the port closes, and a click is answered.
    f->click("btnComOpen");
    QVERIFY(!f->w()->port()->Connected());
    QCOMPARE(f->c<QPushButton>("btnComOpen")->text(), QStringLiteral("&Open"));
}

// "&Save" and "Loa&d" keep a network port's name as any other.
void TestNetPortWindow::storedAndLoaded()
{
    m_server = std::make_unique<Ser2Net>(f->pty().slavePath());
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->error()));
    const QString name = m_server->rfc2217Name();
    f->w()->port()->setPort(name);
    f->click("btnCommSave");
    QVERIFY(readStore().contains("\"Port\"=\"" + name.toUtf8() + "\"\n"));
    f->w()->port()->setPort(QStringLiteral("COM1"));
    f->click("btnComLoad");
    QVERIFY2(f->d->shown.isEmpty(), qPrintable(f->d->texts("error").join(u'\n')));
    QCOMPARE(f->c<QLabel>("lblComm")->toolTip(), name);
    QVERIFY(f->openPort());
    f->w()->port()->SendString("stored");
    QCOMPARE(f->lineBytes(), QByteArray("stored"));
}

QTEST_MAIN(TestNetPortWindow)
#include "tst_netwindow.moc"
