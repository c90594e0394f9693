// The main window on the desktop it meets: whatever the scale factor and the screen's size.
// CTest runs it under several screens and scale factors (tests/CMakeLists.txt); every check
// holds for each of them.
#include <QtTest>

#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <cmath>

#include "app/WindowPlace.h"
#include "support/WindowFixture.h"

class TestDesktop : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void contentFits();
    void contentFitsWhereEdgesAreRounded();
    void wholeOnScreen();
    void placement_data();
    void placement();

private:
    QScrollArea *area() const { return f->w()->findChild<QScrollArea *>("scrollArea"); }
    // A scroll bar shown, or one that would be once the area is laid out.
    bool scrolls() const
    {
        for (const QScrollBar *bar : {area()->horizontalScrollBar(), area()->verticalScrollBar()})
            if (bar->isVisible() || bar->maximum() > 0)
                return true;
        return false;
    }
    std::unique_ptr<WindowFixture> f;
};

void TestDesktop::init()
{
    f = std::make_unique<WindowFixture>();
    QVERIFY(f->ready());
}

void TestDesktop::cleanup()
{
    f.reset();
}

// No scroll bar, and every control inside the client area.
void TestDesktop::contentFits()
{
    qInfo("scale %g, screen %dx%d", f->w()->devicePixelRatioF(),
          f->w()->screen()->availableGeometry().width(),
          f->w()->screen()->availableGeometry().height());
    QVERIFY(!scrolls());
    const QRect client = f->w()->rect();
    for (QWidget *control : area()->widget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        const QRect r(control->mapTo(f->w(), QPoint(0, 0)), control->size());
        QVERIFY2(client.contains(r), qPrintable(control->objectName()));
    }
}

// A window system may round each edge of the window to whole device pixels, and so lose
// one of them where an edge falls between two: at 1.5 the window at 289, 150 was 824 x 790
// device pixels, a logical pixel short of its content, which then scrolled.
void TestDesktop::contentFitsWhereEdgesAreRounded()
{
    const qreal factor = f->w()->devicePixelRatioF();
    if (factor == std::floor(factor))
        QSKIP("at a whole factor every edge falls on a device pixel");
    const QSize size = f->w()->size();
    auto lossy = [factor](int length) { return qRound((qRound(length * factor) - 1) / factor); };
    const QSize rounded(lossy(size.width()), lossy(size.height()));
    f->w()->resize(rounded);
    QTRY_COMPARE(area()->size(), rounded);
    QVERIFY2(!scrolls(),
             qPrintable(QStringLiteral("%1 x %2").arg(rounded.width()).arg(rounded.height())));
}

// Where the design's place leaves the window whole on the screen it stands there; else it is
// moved onto the screen's available area, or to its top-left where the area is too small.
void TestDesktop::wholeOnScreen()
{
    const QRect available = f->w()->screen()->availableGeometry();
    const QRect frame = f->w()->frameGeometry();
    QRect designed = frame;
    designed.moveTopLeft(WindowPlace::kDesigned);
    if (available.contains(designed)) {
        QCOMPARE(frame.topLeft(), WindowPlace::kDesigned);
        return;
    }
    for (auto [start, length, areaStart, areaLength] :
         {std::array{frame.x(), frame.width(), available.x(), available.width()},
          std::array{frame.y(), frame.height(), available.y(), available.height()}}) {
        if (length > areaLength) {
            QCOMPARE(start, areaStart);
        } else {
            QVERIFY(start >= areaStart);
            QVERIFY(start + length <= areaStart + areaLength);
        }
    }
    // Moved by the least: an edge of the window lies on the area's edge.
    QVERIFY(frame.right() == available.right() || frame.bottom() == available.bottom() ||
            frame.topLeft() == available.topLeft());
}

void TestDesktop::placement_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QPoint>("place");
    QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1080) << QPoint(289, 150);
    QTest::newRow("just whole") << QRect(0, 0, 289 + 558, 150 + 554) << QPoint(289, 150);
    QTest::newRow("1024x600") << QRect(0, 0, 1024, 600) << QPoint(289, 600 - 554);
    QTest::newRow("800x480") << QRect(0, 0, 800, 480) << QPoint(800 - 558, 0);
    QTest::newRow("panel on top, 1024x600")
        << QRect(0, 32, 1024, 568) << QPoint(289, 32 + 568 - 554);
    QTest::newRow("panel on the left") << QRect(300, 0, 1620, 1080) << QPoint(300, 150);
    QTest::newRow("too small both ways") << QRect(0, 24, 400, 300) << QPoint(0, 24);
}

void TestDesktop::placement()
{
    QFETCH(QRect, area);
    QFETCH(QPoint, place);
    QCOMPARE(WindowPlace::within(QRect(WindowPlace::kDesigned, QSize(558, 554)), area), place);
}

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
