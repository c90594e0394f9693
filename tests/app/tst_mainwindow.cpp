// The main window as it starts: its controls, tab order, accelerators, the About
// window and closing.
#include <QtTest>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "app/About.h"
#include "support/WindowFixture.h"

// Drives the main window as a user would, by clicks and keys, and compares its controls, focus,
// texts and windows with fixed expected values. Qt Test runs init and cleanup around each test
// function and each data row, so each run gets a window of its own through the fixture in f and
// none sees what another left behind. Tests find controls by object name; messages meant for the
// user are recorded in f->d under kinds such as "notice" and "error", and the tests read them
// there instead of answering boxes. An empty record therefore proves that nothing was shown.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void stateAtStart();
    void controlsInventory_data();
    void controlsInventory();
    void tabCycle();
    void enterInEditPressesNothing();
    void conversionFailureShowsErrorBox_data();
    void conversionFailureShowsErrorBox();
    void accelerators();
    void smallerWindowScrolls();
    void aboutWindow();
    void closeBoxAsksNothing();
    void screenshot();

private:
    std::unique_ptr<WindowFixture> f;
};

// A check that fails here makes Qt Test skip the test function, so the tests use f without testing
// it. The window has to be active because QApplication::focusWidget() is null otherwise, and the
// focus and Tab tests read it.
void TestMainWindow::init()
{
    f = std::make_unique<WindowFixture>();
    QVERIFY(f->ready());
    QVERIFY(f->activate());
}

void TestMainWindow::cleanup()
{
    // Destroys the window now. Left to the assignment in init, the old fixture would go only after
    // the new one had been built, and two main windows would exist at once.
    f.reset();
}

void TestMainWindow::stateAtStart()
{
    // The window title ends in "D" and the application name in "b": two separate strings, each
    // checked as it stands. Changing one does not call for changing the other.
    QCOMPARE(f->w()->windowTitle(), QStringLiteral("Tolvane Ver 1.0D"));
    QCOMPARE(QApplication::applicationName(), QStringLiteral("Tolvane Ver 1.0b"));
    QCOMPARE(f->w()->objectName(), QStringLiteral("Tolvane"));
    QCOMPARE(f->w()->pos(), QPoint(289, 150));
    QCOMPARE(f->w()->optionCode(), QByteArray("0"));
    QVERIFY(f->w()->capture().text().isEmpty());
    QVERIFY(!f->w()->memoChanged());

    auto *opt = f->c<QComboBox>("cbxOpt");
    QCOMPARE(QApplication::focusWidget(), opt);
    QCOMPARE(opt->currentText(), QStringLiteral("0 - Read (HEX)"));
    // Index -1 with a text showing: the list displays "0 - Read (HEX)" but no entry counts as
    // picked. The option in force is the "0" in optionCode() and edOptSel.
    QCOMPARE(opt->currentIndex(), -1);
    QCOMPARE(f->c<QLineEdit>("edOptSel")->text(), QStringLiteral("0"));
    QCOMPARE(f->c<QLabel>("lblHex")->text(), QStringLiteral("00000000"));
    QCOMPARE(f->c<QLabel>("lblComm")->text(), QStringLiteral("COM1"));
    QCOMPARE(f->c<QPushButton>("btnComOpen")->text(), QStringLiteral("O&pen"));
    for (const char *led : {"ComLed1", "TxLed", "RxLed", "CSTled"})
        QVERIFY2(!f->c<TComLed>(led)->isLit(), led);
    // The terminal and the memo take the same rectangle, so just one of them may be visible; at
    // start it is the terminal, and the editor's buttons are hidden with the memo.
    QVERIFY(f->c<TComTerminal>("ComTerminal1")->isVisible());
    for (const char *hidden : {"memCom", "btnCloseMemo", "btnSendLog", "btnSaveLog", "btnClearLog",
                               "btnLoad", "btnCopy", "btnPaste"})
        QVERIFY2(!f->c<QWidget>(hidden)->isVisible(), hidden);
    for (const char *disabled : {"edMCUbuff", "edMin", "edKey"})
        QVERIFY2(!f->c<QWidget>(disabled)->isEnabled(), disabled);
    // The untouched memo holds one line end, not nothing, and still does not count as changed.
    QCOMPARE(f->c<TMemo>("memCom")->Text(), QByteArray("\r\n"));
    QVERIFY(!f->w()->port()->Connected());
}

void TestMainWindow::controlsInventory_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hint");
    // Each row is named after its control, so a failure report says which control is wrong.
    auto row = [](const char *n, QRect r, const char *t, const char *h) {
        QTest::newRow(n) << QString::fromLatin1(n) << r << QString::fromLatin1(t)
                         << QString::fromLatin1(h);
    };
    // Places are x, y, width, height. Captions and hints are compared letter for letter, so a
    // change of spelling in the window has to be made here as well.
    row("Button1", {8, 8, 41, 17}, "A&bout", "About Tolvane");
    row("btnComLoad", {75, 80, 41, 17}, "Loa&d",
        "Loads prviously saved Comm settings to the Windows registry");
    row("edInBuff", {171, 56, 33, 21}, "512", "Serial comm receive buffer size");
    row("edRTO", {299, 56, 25, 21}, "5", "Recieve Time Out in milliseconds");
    row("edWTO", {299, 88, 25, 21}, "200", "Transmit timeout value");
    row("edOutBuff", {171, 88, 33, 21}, "1024", "Serial comm transmit buffer size");
    row("Button3", {408, 48, 9, 17}, "D", "");
    row("edKey", {512, 96, 25, 21}, "@", "Start key symbol of MMC code");
    row("edAddr", {152, 144, 73, 21}, "00000", "32bit address must be divisible by 512");
    row("edBlocks", {256, 144, 25, 21}, "1", "Number of Blocks, max 256");
    row("edPad", {480, 144, 17, 21}, ".", "Char to pad text so that the size equals 512 bytes");
    row("btnSend", {248, 168, 49, 17}, "&Send", "Send command to MMC");
    row("Label9", {32, 168, 76, 13}, "Opion Selected:", "");
    row("ComTerminal1", {8, 192, 537, 273}, "", "");
    row("memCom", {8, 192, 537, 273}, "", "");
    row("btnSendLog", {240, 472, 57, 17}, "Send&Text", "Send the file to the MMC");
    row("btnCloseMemo", {392, 496, 49, 17}, "&Close", "Close Editor");
}

void TestMainWindow::controlsInventory()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    QFETCH(QString, text);
    QFETCH(QString, hint);
    // The search goes through all levels of children, so a control is found whatever container
    // holds it. A renamed or removed control gives null and ends the row here.
    QWidget *widget = f->w()->findChild<QWidget *>(name);
    QVERIFY(widget);
    if (qobject_cast<QLabel *>(widget)) {
        // Labels are sized to their text: they keep their place and may only grow.
        QCOMPARE(widget->pos(), place.topLeft());
        QVERIFY(widget->width() >= place.width());
    } else {
        // geometry() counts from the parent's corner, and the mapTo() check below counts from the
        // window's. Both must give the same point, so a container that shifts its children fails
        // even if each child is right within it.
        QCOMPARE(widget->geometry(), place);
    }
    // Places are client-area coordinates.
    QCOMPARE(widget->mapTo(f->w(), QPoint(0, 0)), place.topLeft());
    QCOMPARE(widget->toolTip(), hint);
    // For a control that is none of these three kinds the text column is not compared; the
    // terminal and memo rows leave it empty.
    if (auto *b = qobject_cast<QPushButton *>(widget))
        QCOMPARE(b->text(), text);
    else if (auto *e = qobject_cast<QLineEdit *>(widget))
        QCOMPARE(e->text(), text);
    else if (auto *l = qobject_cast<QLabel *>(widget))
        QCOMPARE(l->text(), text);
}

// Starts on cbxOpt, which has the focus at start, and presses Tab once for each of the 23 names.
// The last is cbxOpt again, so the list is the whole cycle. Disabled and hidden controls such as
// edKey and memCom must not turn up in it.
void TestMainWindow::tabCycle()
{
    const QStringList expected = {
        "btnSend",    "btnEditor",  "btnExit",      "edAddr",      "ComTerminal1", "btnClearTerm",
        "edBlocks",   "Button1",    "btnTermSetup", "edPad",       "Button2",      "Button3",
        "edOptSel",   "txtDelay",   "edInBuff",     "edRTO",       "edWTO",        "edOutBuff",
        "btnComLoad", "btnComOpen", "btnComSetup",  "btnCommSave", "cbxOpt"};
    QStringList visited;
    for (int i = 0; i < expected.size(); ++i) {
        // The key goes to whatever has the focus at that moment, so the terminal too must let Tab
        // move on instead of keeping it as input.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *focus = QApplication::focusWidget();
        // The option list's own line edit stands for the list.
        if (focus && focus->parentWidget() && qobject_cast<QComboBox *>(focus->parentWidget()))
            focus = focus->parentWidget();
        // A lost focus still adds an entry, so the later names keep their positions in the
        // comparison.
        visited << (focus ? focus->objectName() : QStringLiteral("<none>"));
    }
    QCOMPARE(visited, expected);

    // Shift+Tab goes back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("btnCommSave"));
}

// Return and the keypad's Enter are different key codes, so both are tried in each edit.
void TestMainWindow::enterInEditPressesNothing()
{
    for (const char *name : {"edAddr", "edBlocks", "txtDelay", "edPad", "edRTO", "edOptSel"}) {
        auto *edit = f->c<QLineEdit>(name);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClick(edit, Qt::Key_Enter);
    }
    QTest::keyClick(f->c<QComboBox>("cbxOpt"), Qt::Key_Return);
    // A pressed button would show in one of these two checks: Send on a closed port records a
    // notice, and the editor button hides the terminal behind the memo.
    QVERIFY2(f->d->shown.isEmpty(), qPrintable(f->d->kinds().join(u',')));
    QVERIFY(f->c<TComTerminal>("ComTerminal1")->isVisible());

    // Enter in the option list picks nothing, even while it shows "2 - Write".
    f->c<QPushButton>("btnEditor")->click();
    QCOMPARE(f->c<QComboBox>("cbxOpt")->currentText(), QStringLiteral("2 - Write"));
    f->c<QComboBox>("cbxOpt")->setFocus();
    QTest::keyClick(f->c<QComboBox>("cbxOpt"), Qt::Key_Return);
    // Opening the editor changed the list's text only. The option in force stays "0" until an
    // entry is picked.
    QCOMPARE(f->w()->optionCode(), QByteArray("0"));
    QCOMPARE(f->c<QLineEdit>("edOptSel")->text(), QStringLiteral("0"));
    f->c<QPushButton>("btnCloseMemo")->click();

    // Enter on a focused button presses it.
    f->c<QPushButton>("btnSend")->setFocus();
    QTest::keyClick(f->c<QPushButton>("btnSend"), Qt::Key_Return);
    QCOMPARE(f->d->texts("notice"), QStringList{"Com Port not open!"});
}

// Each row spoils one numeric field and leaves the others as they start. A trailing blank is
// refused, not trimmed, and 2147483648 is one more than a signed 32-bit integer holds.
void TestMainWindow::conversionFailureShowsErrorBox_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("button");
    QTest::newRow("RTO abc") << "edRTO"
                             << "abc"
                             << "btnComOpen";
    QTest::newRow("WTO empty") << "edWTO"
                               << ""
                               << "btnComOpen";
    QTest::newRow("InBuff trailing blank") << "edInBuff"
                                           << "512 "
                                           << "btnComOpen";
    QTest::newRow("OutBuff too big") << "edOutBuff"
                                     << "2147483648"
                                     << "btnComOpen";
}

void TestMainWindow::conversionFailureShowsErrorBox()
{
    QFETCH(QString, edit);
    QFETCH(QString, text);
    QFETCH(QString, button);
    f->w()->findChild<QLineEdit *>(edit)->setText(text);
    auto *b = f->w()->findChild<QPushButton *>(button);
    const QString caption = b->text();
    QTest::mouseClick(b, Qt::LeftButton);
    // Comparing the whole list also proves that there was exactly one error. The faulty text is
    // quoted unchanged, so the empty field gives '' in the message.
    QCOMPARE(f->d->texts("error"),
             QStringList{QStringLiteral("'%1' is not a valid integer value.").arg(text)});
    // The failure stops the opening before anything changes: the button keeps its caption and the
    // port stays closed.
    QCOMPARE(b->text(), caption);
    QVERIFY(!f->w()->port()->Connected());
    // The window goes on working.
    f->click("btnSend");
    QCOMPARE(f->d->texts("notice"), QStringList{"Com Port not open!"});
}

void TestMainWindow::accelerators()
{
    // Alt+A (CleArTerm) is unique; Alt+S is shared by "&Save" and "&Send": Send wins.
    QTest::keyClick(f->w(), Qt::Key_S, Qt::AltModifier);
    // The notice is the sign that Send ran, since the port is closed. The key went to the window
    // and not to a button, so the accelerator had to find it.
    QCOMPARE(f->d->texts("notice"), QStringList{"Com Port not open!"});
    QTest::keyClick(f->w(), Qt::Key_E, Qt::AltModifier);
    QVERIFY(f->c<TMemo>("memCom")->isVisible());
}

void TestMainWindow::smallerWindowScrolls()
{
    auto *area = f->w()->findChild<QScrollArea *>(QStringLiteral("scrollArea"));
    QVERIFY(area);
    const QRect before = f->c<QWidget>("btnExit")->geometry();
    // Far smaller than the controls need: the terminal alone reaches to x 545 and y 465. The bars
    // appear once the event loop has handled the resize, hence the QTRY below.
    f->w()->resize(300, 200);
    QTRY_VERIFY(area->verticalScrollBar()->isVisible());
    QVERIFY(area->horizontalScrollBar()->isVisible());
    // geometry() is relative to the scrolled content, so an unchanged value means that the button
    // was neither moved nor squeezed to fit.
    QCOMPARE(f->c<QWidget>("btnExit")->geometry(), before);
}

void TestMainWindow::aboutWindow()
{
    // The About window exists, hidden, from the start; the button shows this one object and
    // creates none.
    QVERIFY(AboutBox);
    QVERIFY(!AboutBox->isVisible());
    f->click("Button1");
    QVERIFY(QTest::qWaitForWindowExposed(AboutBox));
    QCOMPARE(AboutBox->windowTitle(), QStringLiteral("About Tolvane"));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The horizontal and vertical distances are added, so both together may be off by 4 pixels at
    // most.
    QVERIFY((AboutBox->geometry().center() - screen.center()).manhattanLength() <= 4);

    // A second press shows no second window.
    f->click("Button1");
    const QWidgetList tops = QApplication::topLevelWidgets();
    // topLevelWidgets() lists hidden windows too, so the count goes by type and visibility.
    QCOMPARE(
        std::count_if(tops.begin(), tops.end(),
                      [](QWidget *t) { return qobject_cast<TAboutBox *>(t) && t->isVisible(); }),
        1);

    // Esc does nothing, Enter closes; the main window keeps working meanwhile.
    f->click("btnSend");
    QCOMPARE(f->d->texts("notice").size(), 1);
    QTest::keyClick(AboutBox, Qt::Key_Escape);
    QVERIFY(AboutBox->isVisible());
    // Moved away from the centre, so that the position check after showing it again can tell a
    // kept place from a new centring.
    AboutBox->move(40, 50);
    QTest::keyClick(AboutBox->OKButton, Qt::Key_Return);
    QVERIFY(!AboutBox->isVisible());

    // Shown again where it was left.
    f->click("Button1");
    QVERIFY(AboutBox->isVisible());
    QCOMPARE(AboutBox->pos(), QPoint(40, 50));
    QTest::mouseClick(AboutBox->OKButton, Qt::LeftButton);
    QVERIFY(!AboutBox->isVisible());
}

void TestMainWindow::closeBoxAsksNothing()
{
    f->w()->setMemoChanged(true);
    // close() returns true only if the window accepted the event. With the memo marked as changed,
    // this shows that unsaved text neither holds the window back nor raises a question.
    QVERIFY(f->w()->close());
    QVERIFY(f->d->shown.isEmpty());
}

void TestMainWindow::screenshot()
{
    // A picture of the window at start for a person to look at, not compared: kept in the
    // folder TOLVANE_SCREENSHOT_DIR names, else made in the test's own and gone with it.
    const QString out = QDir(qEnvironmentVariable("TOLVANE_SCREENSHOT_DIR", f->folder()))
                            .filePath(QStringLiteral("window-at-start.png"));
    // save() creates no folder, so a TOLVANE_SCREENSHOT_DIR that does not exist fails the test
    // here.
    QVERIFY(f->w()->grab().save(out));
    qInfo("saved %s", qPrintable(out));
}

// The class with Q_OBJECT stands in this .cpp, so the output of moc has to be included after it;
// without it the link fails.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
