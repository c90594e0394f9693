// The terminal pane: settings and the setup form, keys, painting.
#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include "components/serialport/ComPort.h"
#include "components/terminalview/ComTerminal.h"
#include "components/terminalview/ComTrmSetForm.h"
#include "seriallink/PortControl.h"
#include "support/TestSupport.h"

namespace {

// Finds the first descendant, at any depth, whose caption equals the text in full; null when there
// is none, so callers check the result before they use it.
template <typename W> W *byText(QWidget *parent, const QString &text)
{
    for (W *w : parent->findChildren<W *>()) {
        // A group box has a title and no text(), so the choice must be made at compile time: an
        // ordinary if would not compile for QGroupBox.
        if constexpr (std::is_base_of_v<QGroupBox, W>) {
            if (w->title() == text)
                return w;
        } else if (w->text() == text) {
            return w;
        }
    }
    return nullptr;
}

// The spin box that a label names.
QSpinBox *fieldOf(QWidget *form, const QString &label)
{
    QLabel *l = byText<QLabel>(form, label);
    // Goes through the label's buddy, so a spin box counts as found only if the form ties its
    // label to it. A missing label, a missing buddy or a buddy of another type gives null.
    return l ? qobject_cast<QSpinBox *>(l->buddy()) : nullptr;
}

// Puts every control of the form to the given settings, the way an operator would.
void operate(TComTrmSetForm &form, const TermSettings &s)
{
    // QVERIFY2 returns from the lambda, not from operate or the test. A missing control marks the
    // test as failed, and the remaining controls are still operated.
    auto check = [&](const char *text, bool on) {
        QCheckBox *box = byText<QCheckBox>(&form, QString::fromLatin1(text));
        QVERIFY2(box, text);
        // A click toggles the box, so it is clicked only when its state differs from the wanted
        // one.
        if (box->isChecked() != on)
            QTest::mouseClick(box, Qt::LeftButton);
    };
    auto choose = [&](const char *group, const char *text) {
        QGroupBox *g = byText<QGroupBox>(&form, QString::fromLatin1(group));
        QVERIFY2(g, group);
        // Searched inside the group rather than the whole form, so a caption has to stand under
        // its own title. Clicking a radio button that is already chosen leaves it chosen.
        QRadioButton *r = byText<QRadioButton>(g, QString::fromLatin1(text));
        QVERIFY2(r, text);
        r->click();
    };
    check("Echo typed charachters locally", s.localEcho);
    check("Send line feeds with carriage return", s.sendLF);
    check("Wrap lines that exceed terminal width", s.wrapLines);
    check("Force incoming data to 7 bit ASCII", s.force7Bit);
    check("Append line feeds to incoming carriage return", s.appendLF);
    choose("Caret", s.caret == TTermCaret::tcBlock ? "Block" : "Underline");
    choose("Emulation", s.emulation == TTermEmulation::teVT100orANSI ? "ANSI/VT100"
                        : s.emulation == TTermEmulation::teVT52      ? "VT52"
                                                                     : "None");
    choose("Cursor keys",
           s.arrowKeys == TArrowKeys::akTerminal ? "Act as terminal keys" : "Act as windows keys");
    QSpinBox *columns = fieldOf(&form, QStringLiteral("Columns"));
    QSpinBox *rows = fieldOf(&form, QStringLiteral("Rows"));
    // Both pointers are checked before use; a failure here leaves the sizes as they were.
    QVERIFY(columns && rows);
    columns->setValue(s.columns);
    rows->setValue(s.rows);
}

// A choice far from the defaults for the form tests. Its 80 x 24 differs from the default 64 x
// 100, so applying it also empties the screen.
TermSettings everythingChanged()
{
    TermSettings s;
    s.localEcho = false;
    s.sendLF = false;
    s.wrapLines = false;
    s.force7Bit = true;
    s.appendLF = false;
    s.caret = TTermCaret::tcUnderline;
    s.emulation = TTermEmulation::teVT52;
    s.columns = 80;
    s.rows = 24;
    s.arrowKeys = TArrowKeys::akWindows;
    return s;
}

// Shows the pane at 400 x 300; false when it never appeared.
bool showPane(TComTerminal &t)
{
    t.resize(400, 300);
    t.show();
    return QTest::qWaitForWindowExposed(&t);
}

// The shown pane as painted after the input, the caret hidden; null when the
// pane never appeared.
QImage paintedAfter(TComTerminal &t, const QByteArray &input)
{
    // QVERIFY returns without a value and can't stand in a function that returns an image. The
    // null image passes the failure on to the caller, which must check it.
    if (!showPane(t))
        return {};
    // The caret is hidden ahead of the input, since its pixels would otherwise count as part of
    // what the input painted.
    t.session().receiveBlock("\x1b[?25l" + input);
    return t.viewport()->grab().toImage();
}

} // namespace

// Makes the settings a type that QVariant can hold, which the data columns and QFETCH of setupForm
// rely on.
Q_DECLARE_METATYPE(TermSettings)

class TestTerminal : public QObject {
    Q_OBJECT

private slots:
    void defaults();
    void gridSizeChangeEmpties();
    void clearDisplay();
    void setupForm_data();
    void setupForm();
    void setupFormTexts();
    void setupFormModal_data();
    void setupFormModal();
    void setupFormAppliesWhatItShows_data();
    void setupFormAppliesWhatItShows();
    void typingWithoutOpenPortDropsCharacters();
    void tabMovesTheFocus();
    void windowsKeysMoveTheCaret();
    void painting();
    void paintedColours_data();
    void paintedColours();
    void graphicsJoin_data();
    void graphicsJoin();
    void blinkingText();
    void wideModeWidensTheView();
    void viewDoesNotFollowTheCaret();
};

void TestTerminal::defaults()
{
    TComTerminal t;
    QCOMPARE(t.settings(), TermSettings{});
    QCOMPARE(t.Columns(), 64);
    QCOMPARE(t.Rows(), 100);
    QCOMPARE(t.Caret(), TTermCaret::tcBlock);
    QCOMPARE(t.Emulation(), TTermEmulation::teVT100orANSI);
    QCOMPARE(t.ArrowKeys(), TArrowKeys::akTerminal);
    QCOMPARE(t.FontColor(), QColor(Qt::white));
    QCOMPARE(t.Color(), QColor(Qt::black));
    QCOMPARE(t.Font().pixelSize(), 12);
    // QFontInfo describes the font that was really matched on this machine, while the QFont holds
    // just the request.
    QVERIFY(QFontInfo(t.Font()).fixedPitch());
    QCOMPARE(t.screen().caretRow(), 0);
    QCOMPARE(t.screen().caretColumn(), 0);
    QCOMPARE(t.horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QCOMPARE(t.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
}

void TestTerminal::gridSizeChangeEmpties()
{
    TComTerminal t;
    t.session().receiveBlock("keep");
    // Setting the size already in force must leave the text alone; the changes further down show
    // that a different size drops it.
    t.setColumns(64);
    t.setRows(100);
    QCOMPARE(t.screen().text(), QByteArray("keep"));
    t.setColumns(80);
    QCOMPARE(t.screen().text(), QByteArray());
    QCOMPARE(t.screen().columns(), 80);
    // The column change emptied the screen, so new text is needed for the row check to prove
    // anything.
    t.session().receiveBlock("again");
    t.setRows(24);
    QCOMPARE(t.screen().text(), QByteArray());
    QCOMPARE(t.Rows(), 24);
    // Sizes out of range are clamped, not refused: 100000 becomes MaxColumns and 0 rows become 1.
    t.setColumns(100000);
    QCOMPARE(t.Columns(), TerminalScreen::MaxColumns);
    t.setRows(0);
    QCOMPARE(t.Rows(), 1);
}

void TestTerminal::clearDisplay()
{
    TComTerminal t;
    t.setWrapLines(false);
    // Red is still the current colour when the screen is cleared. The cell loop then shows that
    // clearing leaves default cells and doesn't fill them with that colour.
    t.session().receiveBlock("one\r\ntwo\x1b[31m");
    t.ClearDisplay();
    QCOMPARE(t.screen().text(), QByteArray());
    QCOMPARE(t.screen().caretRow(), 0);
    QCOMPARE(t.screen().caretColumn(), 0);
    for (int r = 0; r < t.Rows(); ++r)
        for (int c = 0; c < t.Columns(); ++c)
            QCOMPARE(t.screen().cell(r, c), TermCell{});
    // Clearing touches the content and the caret; the wrap setting changed above and the grid size
    // must survive it.
    QCOMPARE(t.WrapLines(), false);
    QCOMPARE(t.Columns(), 64);
}

void TestTerminal::setupForm_data()
{
    QTest::addColumn<TermSettings>("choice");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<TermSettings>("result");
    // True where the text must outlive the dialog: after Cancel, or after OK with the same rows
    // and columns.
    QTest::addColumn<bool>("keepsScreen");

    const TermSettings start;
    TermSettings onlyFlags = start;
    onlyFlags.localEcho = false;
    onlyFlags.emulation = TTermEmulation::teNone;
    // Changes one dimension alone, as either of the two is enough to empty the screen.
    TermSettings rowsOnly = start;
    rowsOnly.rows = 25;

    QTest::newRow("OK applies all") << everythingChanged() << true << everythingChanged() << false;
    QTest::newRow("Cancel changes nothing") << everythingChanged() << false << start << true;
    QTest::newRow("OK unchanged keeps the screen") << start << true << start << true;
    QTest::newRow("OK without a size change") << onlyFlags << true << onlyFlags << true;
    QTest::newRow("rows alone empty the screen") << rowsOnly << true << rowsOnly << false;
}

void TestTerminal::setupForm()
{
    QFETCH(TermSettings, choice);
    QFETCH(bool, ok);
    QFETCH(TermSettings, result);
    QFETCH(bool, keepsScreen);

    TComTerminal t;
    t.session().receiveBlock("content");
    TermSettings shown;
    // The runner takes the place of the modal run, so the form is operated in a plain call without
    // an event loop. It must be set before ShowTerminalSetup, and the locals it captures by
    // reference outlive that call.
    t.setSetupRunner([&](TComTrmSetForm &form) {
        shown = form.settings();
        operate(form, choice);
        QPushButton *button = byText<QPushButton>(&form, ok ? "OK" : "Cancel");
        // A missing button counts as Cancel. The cast is needed because both returns of the lambda
        // must have the same type, and form.result() is an int.
        if (!button)
            return int(QDialog::Rejected);
        QTest::mouseClick(button, Qt::LeftButton);
        return form.result();
    });
    t.ShowTerminalSetup();
    QCOMPARE(shown, TermSettings{}); // filled from the pane
    QCOMPARE(t.settings(), result);
    // The text tells an applied size change from settings applied in place: 64 x 100 to 64 x 25
    // empties it, while switching echo and emulation doesn't.
    QCOMPARE(t.screen().text(), keepsScreen ? QByteArray("content") : QByteArray());
}

void TestTerminal::setupFormTexts()
{
    TComTrmSetForm form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Setup"));
    for (const char *text :
         {"Echo typed charachters locally", "Send line feeds with carriage return",
          "Wrap lines that exceed terminal width", "Force incoming data to 7 bit ASCII",
          "Append line feeds to incoming carriage return"})
        QVERIFY2(byText<QCheckBox>(&form, QString::fromLatin1(text)), text);
    const QList<std::pair<const char *, QStringList>> groups = {
        {"Caret", {"Block", "Underline"}},
        {"Emulation", {"ANSI/VT100", "VT52", "None"}},
        {"Cursor keys", {"Act as terminal keys", "Act as windows keys"}},
    };
    for (const auto &[title, buttons] : groups) {
        QGroupBox *g = byText<QGroupBox>(&form, QString::fromLatin1(title));
        QVERIFY2(g, title);
        // The count catches an extra button, which the search by caption below would miss.
        QCOMPARE(g->findChildren<QRadioButton *>().size(), buttons.size());
        for (const QString &b : buttons)
            QVERIFY2(byText<QRadioButton>(g, b), qPrintable(b));
    }
    QSpinBox *columns = fieldOf(&form, QStringLiteral("Columns"));
    QSpinBox *rows = fieldOf(&form, QStringLiteral("Rows"));
    QVERIFY(columns && rows);
    // The limits match the clamping of setColumns and setRows, so the form can't offer a size that
    // the pane would then alter.
    QCOMPARE(columns->minimum(), 1);
    QCOMPARE(columns->maximum(), TerminalScreen::MaxColumns);
    QCOMPARE(rows->minimum(), 1);
    QCOMPARE(rows->maximum(), TerminalScreen::MaxRows);
    QPushButton *ok = byText<QPushButton>(&form, "OK");
    QVERIFY(ok && byText<QPushButton>(&form, "Cancel"));
    // The default button is the one Enter presses, which the "Enter" row of setupFormModal depends
    // on.
    QVERIFY(ok->isDefault());
}

void TestTerminal::setupFormModal_data()
{
    // Names the way the form is closed; the test maps "close", "Escape" and "Enter" to actions and
    // takes other values as a button caption.
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("applied");
    QTest::newRow("OK") << "OK" << true;
    QTest::newRow("Cancel") << "Cancel" << false;
    QTest::newRow("close") << "close" << false;
    QTest::newRow("Escape") << "Escape" << false;
    QTest::newRow("Enter presses OK") << "Enter" << true;
}

void TestTerminal::setupFormModal()
{
    QFETCH(QString, how);
    QFETCH(bool, applied);

    TComTerminal t;
    bool ran = false;
    // Armed before ShowTerminalSetup, which blocks until the form closes. The timer fires inside
    // the form's own event loop, the one place where the test can reach the open form.
    QTimer::singleShot(0, this, [&] {
        auto *form = qobject_cast<TComTrmSetForm *>(QApplication::activeModalWidget());
        // Without the form, ran stays false and the check after ShowTerminalSetup fails the test.
        if (!form)
            return;
        ran = true;
        // Everything is changed before each way of closing, so the rows that discard the input
        // have something to discard.
        operate(*form, everythingChanged());
        if (how == "close")
            form->close();
        else if (how == "Escape")
            QTest::keyClick(form, Qt::Key_Escape);
        else if (how == "Enter")
            QTest::keyClick(form, Qt::Key_Return);
        else
            QTest::mouseClick(byText<QPushButton>(form, how), Qt::LeftButton);
        // A form still open here would hang the test: close it for sure.
        if (form->isVisible())
            form->reject();
    });
    t.ShowTerminalSetup();
    QVERIFY(ran);
    QCOMPARE(t.settings(), applied ? everythingChanged() : TermSettings{});
}

void TestTerminal::setupFormAppliesWhatItShows_data()
{
    QTest::addColumn<QByteArray>("fromBoard");
    QTest::addColumn<bool>("ok");
    // Each board mode is paired with both buttons, which makes six rows, named for instance "VT52
    // mode, OK".
    for (const bool ok : {true, false}) {
        const char *button = ok ? ", OK" : ", Cancel";
        QTest::addRow("VT52 mode%s", button) << QByteArray("\x1b[?2l") << ok;
        QTest::addRow("autowrap off%s", button) << QByteArray("\x1b[?7l") << ok;
        QTest::addRow("132 columns%s", button) << QByteArray("\x1b[?3h") << ok;
    }
}

// The board's modes stand in for settings; the form shows the settings, and
// "OK" puts what it shows in force.
void TestTerminal::setupFormAppliesWhatItShows()
{
    QFETCH(QByteArray, fromBoard);
    QFETCH(bool, ok);

    TComTerminal t;
    t.session().receiveBlock(fromBoard);
    // Reads what parser and screen are using at this moment, in the same order as the settings
    // tuple below, so the two can be compared whole.
    auto inForce = [&] {
        return std::tuple(t.session().parser().activeEmulation(), t.screen().autowrap(),
                          t.screen().columns());
    };
    const auto settings = std::tuple(t.Emulation(), t.WrapLines(), t.Columns());
    const auto boardModes = inForce();
    // Guards the test itself: if the sequence had changed nothing, the final comparison would hold
    // whichever button was pressed.
    QVERIFY(boardModes != settings);

    TermSettings shown;
    t.setSetupRunner([&](TComTrmSetForm &form) {
        shown = form.settings();
        QTest::mouseClick(byText<QPushButton>(&form, ok ? "OK" : "Cancel"), Qt::LeftButton);
        return form.result();
    });
    t.ShowTerminalSetup();
    // The form shows the pane's settings, still the defaults, and not the mode the board switched
    // on.
    QCOMPARE(shown, TermSettings{});
    // OK puts the settings in force although none of them was edited; Cancel leaves the board's
    // mode running. After 132 columns, OK returns to 64.
    QVERIFY(inForce() == (ok ? settings : boardModes));
    if (ok) {
        using K = TerminalParser::CursorKey;
        // Checks the effect on the keys too: in VT52 mode the Up key would send ESC A, without the
        // bracket.
        QCOMPARE(t.session().parser().cursorKeySequence(K::Up), QByteArray("\x1b[A"));
    }
}

void TestTerminal::typingWithoutOpenPortDropsCharacters()
{
    ErrorRecorder errors;
    TComTerminal t;
    // First round: no port is bound to the pane at all. The second round below binds one that is
    // closed.
    QTest::keyClick(&t, Qt::Key_A);
    QTest::keyClick(&t, Qt::Key_Return);
    QCOMPARE(t.screen().text(), QByteArray());
    QCOMPARE(t.screen().caretColumn(), 0);

    TComPort port; // never opened
    // Declared after the port and the pane it connects, so it is destroyed before both.
    PortControl control(port);
    control.bindTerminal(t);
    QTest::keyClicks(&t, "Hello");
    QTest::keyClick(&t, Qt::Key_Return);
    QTest::keyClick(&t, Qt::Key_Up);
    // The characters are dropped without local echo, and neither Return nor Up moves the caret.
    QCOMPARE(t.screen().text(), QByteArray());
    QCOMPARE(t.screen().caretRow(), 0);
    // Typing into a closed port is no error: the recorder, created before the first key, has to
    // stay empty.
    QCOMPARE(errors.errors, QStringList());
}

void TestTerminal::tabMovesTheFocus()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // Created without a parent; the layout hands both widgets to the window, which deletes them.
    auto *t = new TComTerminal;
    auto *next = new QLineEdit;
    layout->addWidget(t);
    layout->addWidget(next);
    window.show();
    // Keyboard focus is given only within an active window, so hasFocus would fail without this
    // wait.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    t->setFocus();
    QVERIFY(t->hasFocus());
    QTest::keyClick(t, Qt::Key_Tab);
    QVERIFY(next->hasFocus());
    // The key went to focus handling alone; taken as a character, it would have moved the caret to
    // a tab stop.
    QCOMPARE(t->screen().caretColumn(), 0);
}

void TestTerminal::windowsKeysMoveTheCaret()
{
    TComTerminal t;
    // In this mode the arrows move the caret inside the pane, so they work with no port bound.
    t.setArrowKeys(TArrowKeys::akWindows);
    QTest::keyClick(&t, Qt::Key_Right);
    QTest::keyClick(&t, Qt::Key_Right);
    QTest::keyClick(&t, Qt::Key_Down);
    QCOMPARE(t.screen().caretRow(), 1);
    QCOMPARE(t.screen().caretColumn(), 2);
    QTest::keyClick(&t, Qt::Key_Left);
    QTest::keyClick(&t, Qt::Key_Up);
    // The second Up meets the top row and has no effect: from row 1 the caret goes to 0 and stays
    // there.
    QTest::keyClick(&t, Qt::Key_Up);
    QCOMPARE(t.screen().caretRow(), 0);
    QCOMPARE(t.screen().caretColumn(), 1);
}

void TestTerminal::painting()
{
    TComTerminal t;
    QVERIFY(showPane(t));
    // An underline leaves the middle of its cell free and has a definite place to check at the
    // end.
    t.setCaret(TTermCaret::tcUnderline);
    // With line feeds appended, each CR LF would go down two rows and the rows checked below would
    // be wrong.
    t.setAppendLF(false);
    // Two red blanks on row 0, four bold green letters on row 1, then three high bytes on row 2.
    // The caret check at column 3 expects each of these bytes to advance one column.
    t.session().receiveBlock("\x1b[41m  \x1b[0m\r\n\x1b[1;32mXXXX\x1b[0m\r\n\x9b\x80\xff");
    const QImage image = t.viewport()->grab().toImage();
    const QSize cell = t.cellSize();
    // Samples the centre of a cell, which shows the bare background when the cell holds a blank.
    auto at = [&](int row, int col) {
        return image.pixelColor(col * cell.width() + cell.width() / 2,
                                row * cell.height() + cell.height() / 2);
    };
    QCOMPARE(at(0, 0), QColor(170, 0, 0)); // red background
    QCOMPARE(at(0, 1), QColor(170, 0, 0));
    QCOMPARE(at(0, 3), QColor(Qt::black));
    // A cell that nothing was written to.
    QCOMPARE(at(5, 5), QColor(Qt::black));
    // Bold green text is drawn in bright green (smoothed at its edges).
    bool green = false;
    for (int y = cell.height(); y < 2 * cell.height(); ++y)
        for (int x = 0; x < 4 * cell.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // One matching pixel is enough. The limit of 200 lies above 170, the level of the
            // plain red here, so a colour at normal strength doesn't pass as bright.
            green = green || (c.green() > 200 && c.red() < 120 && c.blue() < 120);
        }
    QVERIFY(green);
    // The underline caret sits at the bottom of its cell.
    QCOMPARE(image.pixelColor(3 * cell.width() + 1, 3 * cell.height() - 1), QColor(Qt::white));
}

void TestTerminal::paintedColours_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QColor>("colour");

    // The cube starts at 16 and counts 36 per step of red: 196 - 16 = 180 = 5 * 36, so red is at
    // its highest step and green and blue are zero. The blank after each colour sequence is the
    // cell that gets painted.
    QTest::newRow("256 colours: the cube")
        << QByteArray("\x1b[48;5;196m ") << 0 << 0 << QColor(255, 0, 0);
    // The greys start at 232 with level 8 and rise by 10: 8 + 10 * (244 - 232) = 128.
    QTest::newRow("256 colours: the greys")
        << QByteArray("\x1b[48;5;244m ") << 0 << 0 << QColor(128, 128, 128);
    QTest::newRow("256 colours: the first sixteen")
        << QByteArray("\x1b[48;5;12m ") << 0 << 0 << QColor(85, 85, 255);
    QTest::newRow("direct background")
        << QByteArray("\x1b[48;2;10;20;30m ") << 0 << 0 << QColor(10, 20, 30);
    // Reversal makes the text colour the background, so a blank can show it without any glyph.
    QTest::newRow("direct foreground, reversed")
        << QByteArray("\x1b[38;2;40;50;60;7m ") << 0 << 0 << QColor(40, 50, 60);
    // Looks at a cell that was not written, since the mode has to turn the empty part of the
    // screen white as well.
    QTest::newRow("reverse screen") << QByteArray("\x1b[?5h") << 3 << 3 << QColor(Qt::white);
    // The two reversals cancel out, which gives the normal black again.
    QTest::newRow("reverse screen, reversed cell")
        << QByteArray("\x1b[?5h\x1b[7m ") << 0 << 0 << QColor(Qt::black);
    // Reverse screen swaps the default colours; a background set explicitly stays as it is.
    QTest::newRow("reverse screen keeps colours")
        << QByteArray("\x1b[?5h\x1b[41m ") << 0 << 0 << QColor(170, 0, 0);
    QTest::newRow("reverse screen off")
        << QByteArray("\x1b[?5h\x1b[?5l") << 3 << 3 << QColor(Qt::black);
}

void TestTerminal::paintedColours()
{
    QFETCH(QByteArray, input);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QColor, colour);

    TComTerminal t;
    const QImage image = paintedAfter(t, input);
    QVERIFY(!image.isNull());
    const QSize cell = t.cellSize();
    QCOMPARE(image.pixelColor(column * cell.width() + cell.width() / 2,
                              row * cell.height() + cell.height() / 2),
             colour);
}

void TestTerminal::graphicsJoin_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("edges"); // those with a lit pixel: left, right, top, bottom

    // The edges are listed in the order left, right, top, bottom, because the test builds its
    // string that way and compares it whole. The corner "l", for example, runs to the right and
    // down: "rb".
    const QList<std::pair<const char *, const char *>> pieces = {
        {"q", "lr"},   {"x", "tb"},  {"l", "rb"},  {"k", "lb"},  {"m", "rt"},
        {"j", "lt"},   {"t", "rtb"}, {"u", "ltb"}, {"w", "lrb"}, {"v", "lrt"},
        {"n", "lrtb"}, {"o", "lrt"}, {"s", "lrb"},
    };
    for (const auto &[piece, edges] : pieces)
        QTest::addRow("DEC %s", piece)
            << "\x1b(0" + QByteArray(piece) << QString::fromLatin1(edges);
    // The literal is split after the escape because F is a hex digit and would be read as part of
    // \x1b. In VT52 graphics "l" is a scan line, not the corner it is in the DEC set.
    QTest::newRow("VT52 top scan line") << QByteArray("\x1b[?2l\x1b"
                                                      "Fl")
                                        << "lrt";
    QTest::newRow("VT52 bottom scan line") << QByteArray("\x1b[?2l\x1b"
                                                         "Fs")
                                           << "lrb";
}

// Line pieces reach the edges of their cell, so neighbours join.
void TestTerminal::graphicsJoin()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, edges);

    TComTerminal t;
    const QImage image = paintedAfter(t, input);
    QVERIFY(!image.isNull());
    const QSize cell = t.cellSize();
    // Walks n pixels from a start point in steps of (dx, dy) and stops at the first that isn't
    // black. One lit pixel is enough for an edge to count as reached.
    auto lit = [&](int x0, int y0, int dx, int dy, int n) {
        for (int i = 0; i < n; ++i)
            if (image.pixelColor(x0 + i * dx, y0 + i * dy) != QColor(Qt::black))
                return true;
        return false;
    };
    const int w = cell.width(), h = cell.height();
    QString found;
    // The outermost pixel column is tested, so a line that stops one pixel short fails. A scan
    // line along the top also touches both side columns, which is why it expects "lrt".
    if (lit(0, 0, 0, 1, h))
        found += u'l';
    if (lit(w - 1, 0, 0, 1, h))
        found += u'r';
    if (lit(0, 0, 1, 0, w))
        found += u't';
    if (lit(0, h - 1, 1, 0, w))
        found += u'b';
    QCOMPARE(found, edges);
}

void TestTerminal::blinkingText()
{
    TComTerminal t;
    QVERIFY(showPane(t));
    // The blinking letters take columns 0 to 3, a blank takes 4, and the same letters without
    // blinking take 5 to 8 for comparison.
    t.session().receiveBlock("\x1b[?25l\x1b[5mXXXX\x1b[0m XXXX");
    const QSize cell = t.cellSize();
    // Lit pixels in the first row's cells [from, to).
    auto lit = [&](int from, int to) {
        // Grabbed afresh on each call, so the count reflects the blink phase of that moment.
        const QImage image = t.viewport()->grab().toImage();
        int n = 0;
        for (int y = 0; y < cell.height(); ++y)
            for (int x = from * cell.width(); x < to * cell.width(); ++x)
                n += image.pixelColor(x, y) != QColor(Qt::black);
        return n;
    };
    // Counted before the event loop runs again, while the blinking text is still visible; this is
    // the number it must come back to.
    const int shown = lit(0, 4);
    QVERIFY(shown > 0);
    QCOMPARE(lit(5, 9), shown);
    // The retrying comparison runs the event loop, which lets the blinking proceed; a plain
    // comparison would look just once. Ten seconds is the upper limit, not a fixed wait.
    QTRY_COMPARE_WITH_TIMEOUT(lit(0, 4), 0, 10000);
    QCOMPARE(lit(5, 9), shown); // plain text stays
    QTRY_COMPARE_WITH_TIMEOUT(lit(0, 4), shown, 10000);
}

void TestTerminal::wideModeWidensTheView()
{
    TComTerminal t;
    t.resize(400, 300);
    t.show();
    t.session().receiveBlock("\x1b[?3h");
    QCOMPARE(t.screen().columns(), TerminalScreen::WideColumns);
    // The wide mode changes the grid in use, not the configured width, which is what the pane
    // returns to when the mode ends.
    QCOMPARE(t.Columns(), 64);
    // The scroll range is the part of the grid that doesn't fit: with cells 7 pixels wide and a
    // viewport of 390, 64 columns would give 448 - 390 = 58.
    QCOMPARE(t.horizontalScrollBar()->maximum(),
             TerminalScreen::WideColumns * t.cellSize().width() - t.viewport()->width());
    t.session().receiveBlock("\x1b[?3l");
    QCOMPARE(t.horizontalScrollBar()->maximum(), 64 * t.cellSize().width() - t.viewport()->width());
}

void TestTerminal::viewDoesNotFollowTheCaret()
{
    TComTerminal t;
    // Small enough that the grid overflows both ways; the two checks below make sure there is
    // something to scroll.
    t.resize(300, 200);
    t.show();
    QVERIFY(t.verticalScrollBar()->maximum() > 0);
    QVERIFY(t.horizontalScrollBar()->maximum() > 0);
    QByteArray lines;
    // 300 lines run well past the 100 rows, so the caret ends on the last one, row 99, out of
    // sight of a view at the top.
    for (int i = 0; i < 300; ++i)
        lines += "line\r\n";
    t.session().receiveBlock(lines);
    QCOMPARE(t.screen().caretRow(), 99);
    QCOMPARE(t.verticalScrollBar()->value(), 0);
    t.verticalScrollBar()->setValue(t.verticalScrollBar()->maximum());
    // The reverse case: the caret jumps home to the top while the view stands at the bottom, and
    // the view must stay there.
    t.session().receiveBlock("\x1b[H");
    QCOMPARE(t.verticalScrollBar()->value(), t.verticalScrollBar()->maximum());
}

// Widgets need a full QApplication, unlike the session alone.
QTEST_MAIN(TestTerminal)
#include "tst_terminal.moc"
