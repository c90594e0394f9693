// Labels and the option list show their texts whole, from the places the design gives them.
#include <QtTest>

#include <QScrollArea>
#include <QScrollBar>

#include "support/SetupScript.h"
#include "support/WindowFixture.h"

namespace {

// The label holds its whole text, from its place, drawn above whatever it runs over.
void checkWhole(QLabel *label, const QPoint &place)
{
    QCOMPARE(label->pos(), place);
    const QFontMetrics fm(label->font());
    QVERIFY2(label->contentsRect().width() >= fm.horizontalAdvance(label->text()),
             qPrintable(QStringLiteral("%1 for %2").arg(label->width()).arg(label->text())));
    QVERIFY(label->contentsRect().height() >= fm.height());
    QWidget *canvas = label->parentWidget();
    QVERIFY(canvas->rect().contains(label->geometry()));
    const QObjectList order = canvas->children();
    for (QWidget *other : canvas->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (other != label && other->isVisible() && other->geometry().intersects(label->geometry()))
            QVERIFY2(order.indexOf(label) > order.indexOf(other), qPrintable(other->objectName()));
    }
}

} // namespace

class TestCaptions : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void portLabel_data();
    void portLabel();
    void hexLabel_data();
    void hexLabel();
    void optionItemsWhole();

private:
    std::unique_ptr<WindowFixture> f;
};

void TestCaptions::init()
{
    f = std::make_unique<WindowFixture>();
    QVERIFY(f->ready());
}

void TestCaptions::cleanup()
{
    f.reset();
}

void TestCaptions::portLabel_data()
{
    QTest::addColumn<QString>("port");
    QTest::newRow("COM1") << "COM1";
    QTest::newRow("COM10") << "COM10";
    QTest::newRow("COM250") << "COM250";
    QTest::newRow("ttyUSB0") << "ttyUSB0";
    QTest::newRow("device path") << "/dev/pts/1000";
    QTest::newRow("stable name")
        << "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    QTest::newRow("rfc2217") << "rfc2217://host:2217";
    QTest::newRow("raw tcp, IPv6") << "socket://[::1]:7000";
}

// lblComm keeps its place and stops short of its lamp: a name too long for that is cut in
// the middle, and its hint holds the whole name.
void TestCaptions::portLabel()
{
    QFETCH(QString, port);
    auto *label = f->c<QLabel>("lblComm");
    auto *lamp = f->c<TComLed>("ComLed1");
    auto *canvas = label->parentWidget();
    const QSize designCanvas = canvas->size();
    const int designWidth = label->width();
    QCOMPARE(label->text(), QStringLiteral("COM1"));
    QCOMPARE(label->toolTip(), QStringLiteral("COM1"));
    f->w()->setPortSetupRunner(
        scripted<TComSetupFrm>([](TComSetupFrm &form) { form.btnCancel()->click(); }));

    // The port frame's Setup sets the label to the port's name, whatever the dialog's answer.
    f->w()->port()->setPort(port);
    f->click("btnComSetup");
    QCOMPARE(label->toolTip(), port);
    checkWhole(label, QPoint(336, 48));
    const int lampLeft = lamp->x() + TComLed::lampRect().left();
    QVERIFY2(
        label->geometry().right() < lampLeft,
        qPrintable(
            QStringLiteral("%1 ends at %2").arg(label->text()).arg(label->x() + label->width())));
    const QString shown = label->text();
    if (label->fontMetrics().horizontalAdvance(port) <= lampLeft - label->x()) {
        QCOMPARE(shown, port);
    } else {
        QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
        QCOMPARE(shown.front(), port.front());
        QCOMPARE(shown.back(), port.back());
    }
    QCOMPARE(canvas->size(), designCanvas);
    auto *area = f->w()->findChild<QScrollArea *>(QStringLiteral("scrollArea"));
    QVERIFY(!area->horizontalScrollBar()->isVisible());

    // Back to a short name: the design's size again.
    f->w()->port()->setPort(QStringLiteral("COM1"));
    f->click("btnComSetup");
    QCOMPARE(label->text(), QStringLiteral("COM1"));
    QCOMPARE(label->width(), designWidth);
    QCOMPARE(canvas->size(), designCanvas);
    checkWhole(label, QPoint(336, 48));
}

void TestCaptions::hexLabel_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("hex");
    QTest::newRow("-512") << "-512"
                          << "FFFFFE00";
    QTest::newRow("-1") << "-1"
                        << "FFFFFFFF";
    QTest::newRow("$DDDDDDDD") << "$DDDDDDDD"
                               << "DDDDDDDD";
}

void TestCaptions::hexLabel()
{
    QFETCH(QString, address);
    QFETCH(QString, hex);
    f->type("edAddr", address);
    auto *label = f->c<QLabel>("lblHex");
    QCOMPARE(label->text(), hex);
    checkWhole(label, QPoint(192, 168));
}

void TestCaptions::optionItemsWhole()
{
    // Each item fits the text part, in the list's design place, and is not scrolled: the
    // caret at its end stands where the unscrolled text ends, also once the focus has gone.
    auto *list = f->c<QComboBox>("cbxOpt");
    QCOMPARE(list->geometry(), QRect(32, 144, 97, 21));
    QCOMPARE(list->font(), f->w()->font());
    QLineEdit *edit = list->lineEdit();
    QVERIFY(QRect(QPoint(0, 0), list->size()).contains(edit->geometry()));
    auto caretX = [edit] {
        edit->repaint(); // the line edit scrolls when it paints
        return edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().x();
    };
    edit->clear();
    const int start = caretX();
    const QFontMetrics fm(edit->font());
    for (int i = 0; i < list->count(); ++i) {
        const QString item = list->itemText(i);
        list->setFocus();
        list->setCurrentIndex(i);
        edit->end(false);
        QVERIFY2(qAbs(caretX() - (start + fm.horizontalAdvance(item))) <= 1, qPrintable(item));
        f->c<QLineEdit>("edAddr")->setFocus();
        QVERIFY2(qAbs(caretX() - (start + fm.horizontalAdvance(item))) <= 1, qPrintable(item));
        QVERIFY(caretX() < edit->width());
    }
}

QTEST_MAIN(TestCaptions)
#include "tst_captions.moc"
