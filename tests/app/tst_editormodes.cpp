// The two modes of the display area and the capture of received text, through the window.
#include "support/WindowFixture.h"

#include <QSignalSpy>

namespace {

// A raised child moves to the end of its parent's child list and a lowered one to the front, so
// the higher index is painted on top. This holds only while memCom and ComTerminal1 share one
// parent: for a control that is not in the list indexOf gives -1.
bool memoInFront(const TTolvane *w)
{
    const QObjectList &siblings = w->control<QWidget>("memCom")->parent()->children();
    return siblings.indexOf(w->control<QObject>("memCom")) >
           siblings.indexOf(w->control<QObject>("ComTerminal1"));
}

// Records, in order, what each step of a mode change does to the controls.
class StepRecorder : public QObject {
public:
    // Watches the named controls through event filters and adds two signals, so that text,
    // visibility, stacking and list changes land in one list in the order they happen. Create it
    // after any preparation whose effects should not be recorded.
    StepRecorder(TTolvane *w, const QStringList &names)
        : m_w(w)
    {
        // Each name has to match a widget in the window, because the result of findChild is used
        // directly.
        for (const QString &name : names)
            w->findChild<QWidget *>(name)->installEventFilter(this);
        // currentIndexChanged is sent only when the index really changes, so setting the list to
        // the item it already shows leaves no step.
        auto *opt = w->control<QComboBox>("cbxOpt");
        connect(opt, &QComboBox::currentIndexChanged, this,
                [this](int index) { steps << QStringLiteral("cbxOpt %1").arg(index); });
        // A text change is no widget event the filter looks at, so it comes in by signal. It lets
        // a test see that the memo is filled before it is shown.
        connect(w->control<TMemo>("memCom"), &TMemo::Change, this,
                [this] { steps << QStringLiteral("memCom changed"); });
    }
    QStringList steps;

protected:
    // Turns the event into a line such as "btnSend disabled". Qt sends these change events after
    // the state has changed, so isEnabled() and the child order read here are already the new
    // ones.
    bool eventFilter(QObject *o, QEvent *e) override
    {
        const QString name = o->objectName();
        // The cast is valid because the constructor installs the filter on widgets only.
        auto *widget = static_cast<QWidget *>(o);
        switch (e->type()) {
        case QEvent::Show:
            steps << name + QStringLiteral(" shown");
            break;
        case QEvent::Hide:
            steps << name + QStringLiteral(" hidden");
            break;
        case QEvent::EnabledChange:
            steps << name + (widget->isEnabled() ? QStringLiteral(" enabled")
                                                 : QStringLiteral(" disabled"));
            break;
        // The event goes to the control that was raised or lowered, but the text tells where the
        // memo now lies relative to the terminal.
        case QEvent::ZOrderChange:
            steps << name + (memoInFront(m_w) ? QStringLiteral(" in front")
                                              : QStringLiteral(" at back"));
            break;
        default:
            break;
        }
        // False lets the event go on to the control, so recording does not alter the behaviour
        // under test.
        return false;
    }

private:
    TTolvane *m_w;
};

// The list also holds controls that a mode change must leave alone, such as btnExit and edAddr.
// Since stepOrder compares whole lists, a stray event from one of them fails the test.
const QStringList kModeControls = {
    "memCom",  "ComTerminal1", "btnClearTerm", "btnSendLog",   "btnSaveLog", "btnClearLog",
    "btnLoad", "btnCopy",      "btnPaste",     "btnCloseMemo", "btnSend",    "btnEditor",
    "btnExit", "btnTermSetup", "btnComOpen",   "edAddr",       "cbxOpt"};

} // namespace

// Each test drives the window by clicks, option picks and received blocks, then reads the memo,
// the capture and the recorded dialogs. The private slots are run by Qt Test, and a slot ending in
// _data supplies the rows for the slot of the same name without it.
class TestEditorModes : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void controlStates_data();
    void controlStates();
    void stepOrder();
    void leavingKeepsTextAndFields();
    void writeOptionOpensEditorOnce();
    void capture_data();
    void capture();
    void openingTwiceCapturesTwice();
    void clearEmptiesCapture();
    void enterInTheLastLine();
    void captureBeyondCapacity_data();
    void captureBeyondCapacity();

private:
    std::unique_ptr<WindowFixture> f;
};

// Qt Test calls this before each test function and again before each data row, so no row sees
// text, options or dialogs left by another. If the check fails, the test itself is not run.
void TestEditorModes::init()
{
    f = std::make_unique<WindowFixture>();
    QVERIFY(f->ready());
}

// Destroys the fixture after each row, also when a check ended the test early.
void TestEditorModes::cleanup()
{
    f.reset();
}

// One table of the two modes: each control's state at the start (after the operator
// chose "3 - Erase"), in editor mode, and in terminal mode again.
void TestEditorModes::controlStates_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QStringList>("states"); // terminal, editor, terminal again, editor again
    // Takes one value per mode and lays it out for four readings: "no", "yes" becomes no, yes, no,
    // yes. A control that fails to come back on closing, or to change on the second opening,
    // therefore breaks its row.
    auto row = [](const char *control, const char *property, const char *terminal,
                  const char *editor) {
        QTest::addRow("%s %s", control, property)
            << QString::fromLatin1(control) << QString::fromLatin1(property)
            << QStringList{terminal, editor, terminal, editor};
    };
    for (const char *shownInEditor : {"memCom", "btnSendLog", "btnSaveLog", "btnClearLog",
                                      "btnLoad", "btnCopy", "btnPaste", "btnCloseMemo"})
        row(shownInEditor, "visible", "no", "yes");
    row("btnClearTerm", "visible", "yes", "no");
    row("btnSend", "enabled", "yes", "no");
    row("btnEditor", "enabled", "yes", "no");
    // This is not a widget property: controlStates() answers it with memoInFront().
    row("memCom", "over ComTerminal1", "no", "yes");
    // The covered terminal stays shown and working; the rest is alike in both modes.
    for (const char *same : {"ComTerminal1", "btnExit", "btnTermSetup", "btnComOpen", "edAddr",
                             "cbxOpt", "edOptSel"}) {
        row(same, "visible", "yes", "yes");
        row(same, "enabled", "yes", "yes");
    }
    // isEnabled() does not depend on visibility, so these stay "yes" in the mode that hides them.
    // Hiding must not be done by disabling.
    for (const char *same : {"btnSendLog", "btnSaveLog", "btnClearLog", "btnLoad", "btnCopy",
                             "btnPaste", "btnCloseMemo", "btnClearTerm", "memCom"})
        row(same, "enabled", "yes", "yes");
    // The list shows another item; what it chose stays.
    QTest::newRow("cbxOpt shown") << "cbxOpt"
                                  << "shown"
                                  << QStringList{"3 - Erase", "2 - Write", "0 - Read (HEX)",
                                                 "2 - Write"};
    // The option code and its field keep the operator's 3 while the list itself goes from item 3
    // to 2, 0 and 2.
    row("strOption", "value", "3", "3");
    row("edOptSel", "text", "3", "3");
}

// Reads one state four times, around open, close and open, and compares the whole sequence, so a
// failure shows at which step it went wrong.
void TestEditorModes::controlStates()
{
    QFETCH(QString, control);
    QFETCH(QString, property);
    QFETCH(QStringList, states);
    // Option 3 differs from both items that the mode changes show, 2 and 0. If a mode change
    // overwrote the code or the field, the value would no longer be 3.
    f->pick(3);
    auto state = [&]() -> QString {
        const auto yesNo = [](bool b) { return b ? QStringLiteral("yes") : QStringLiteral("no"); };
        // strOption is asked first because it is read from the window's option code and not looked
        // up as a widget.
        if (control == u"strOption")
            return QString::fromLatin1(f->w()->optionCode());
        QWidget *widget = f->w()->findChild<QWidget *>(control);
        // A name that matches nothing gives a text no row expects, so the comparison fails with a
        // readable message instead of a null access.
        if (!widget)
            return QStringLiteral("<no control>");
        if (property == u"visible")
            return yesNo(widget->isVisible());
        if (property == u"enabled")
            return yesNo(widget->isEnabled());
        if (property == u"over ComTerminal1")
            return yesNo(memoInFront(f->w()));
        // What is left are the rows "shown" and "text": a combo box gives its current item, and
        // the remaining one, edOptSel, is a line edit.
        if (auto *list = qobject_cast<QComboBox *>(widget))
            return list->currentText();
        return qobject_cast<QLineEdit *>(widget)->text();
    };
    QStringList seen{state()};
    f->click("btnEditor");
    seen << state();
    f->click("btnCloseMemo");
    seen << state();
    f->click("btnEditor");
    seen << state();
    QCOMPARE(seen, states);
}

// Pins the exact order of both mode changes. The recorder lists every watched event, so an extra,
// lost or swapped step fails as well as a wrong end state.
void TestEditorModes::stepOrder()
{
    // The operator's last option is Erase: the modes change only what the list shows.
    f->pick(3);
    QCOMPARE(f->w()->optionCode(), QByteArray("3"));
    QCOMPARE(f->c<QLineEdit>("edOptSel")->text(), QStringLiteral("3"));
    QVERIFY(!memoInFront(f->w()));

    // Created after pick(3), so that the index change made by the pick is not among the steps. It
    // is a local object and is gone before cleanup() destroys the window.
    StepRecorder rec(f->w(), kModeControls);
    f->click("btnEditor");
    // The text arrives first, while the memo is still hidden and behind the terminal. Only then is
    // it raised and shown, the buttons follow, and the list turns to item 2 last.
    QCOMPARE(rec.steps, (QStringList{"memCom changed", "memCom in front", "btnCopy shown",
                                     "btnPaste shown", "memCom shown", "btnLoad shown",
                                     "btnSend disabled", "btnClearTerm hidden", "btnSendLog shown",
                                     "btnSaveLog shown", "btnClearLog shown", "btnCloseMemo shown",
                                     "btnEditor disabled", "cbxOpt 2"}));
    QVERIFY(memoInFront(f->w()));
    QCOMPARE(f->c<QComboBox>("cbxOpt")->currentText(), QStringLiteral("2 - Write"));
    // The list now shows item 2, yet the option code is still 3: a change of the list made by the
    // mode itself must not count as the operator's choice.
    QCOMPARE(f->w()->optionCode(), QByteArray("3"));
    QCOMPARE(f->c<QLineEdit>("edOptSel")->text(), QStringLiteral("3"));

    // Start an empty list, so that the next comparison holds the steps of closing alone.
    rec.steps.clear();
    f->click("btnCloseMemo");
    // Closing is not the mirror image of opening: the list changes first, and the memo is hidden
    // before it goes to the back. No "memCom changed" may appear, because closing leaves the text
    // alone.
    QCOMPARE(rec.steps,
             (QStringList{"cbxOpt 0", "memCom hidden", "memCom at back", "btnCopy hidden",
                          "btnPaste hidden", "btnClearTerm shown", "btnSend enabled",
                          "btnLoad hidden", "btnSendLog hidden", "btnSaveLog hidden",
                          "btnClearLog hidden", "btnEditor enabled", "btnCloseMemo hidden"}));
    QVERIFY(!memoInFront(f->w()));
    QCOMPARE(f->c<QComboBox>("cbxOpt")->currentText(), QStringLiteral("0 - Read (HEX)"));
    QCOMPARE(f->w()->optionCode(), QByteArray("3"));
    QCOMPARE(f->c<QLineEdit>("edOptSel")->text(), QStringLiteral("3"));
}

// Closing the editor must touch neither the memo's text, nor its changed flag, nor the capture,
// and must raise no dialog.
void TestEditorModes::leavingKeepsTextAndFields()
{
    f->receive("abc");
    f->click("btnEditor");
    // Put the caret behind the final line break, so that the typed word forms a last line of its
    // own without a break.
    f->memo()->setCursorPosition(f->memo()->length());
    QTest::keyClicks(f->memo(), "typed");
    const QByteArray text = f->memo()->Text();
    QCOMPARE(text, QByteArray("\r\nabc\r\ntyped"));

    // Created after the typing, so the count covers the close alone and has to stay 0.
    QSignalSpy changes(f->memo(), &TMemo::Change);
    f->click("btnCloseMemo");
    QCOMPARE(f->memo()->Text(), text);
    QVERIFY(f->w()->memoChanged());
    QCOMPARE(f->w()->capture().text(), QByteArray("abc"));
    QCOMPARE(changes.count(), 0);
    QVERIFY(f->d->shown.isEmpty());

    // Unchanged stays unchanged across a close, too.
    f->w()->setMemoChanged(false);
    f->click("btnEditor");
    // The opening has just added the capture to the memo and so set the flag again. It is cleared
    // once more to test the close by itself.
    f->w()->setMemoChanged(false);
    f->click("btnCloseMemo");
    QVERIFY(!f->w()->memoChanged());
}

// Choosing option 2 in terminal mode does what btnEditor does, including the transfer of the
// capture. While the editor is open, it sets only the option code and its field.
void TestEditorModes::writeOptionOpensEditorOnce()
{
    f->receive("rx");
    f->pick(2);
    QVERIFY(f->memo()->isVisible());
    QVERIFY(!f->button("btnEditor")->isEnabled());
    QCOMPARE(f->memo()->Text(), QByteArray("\r\nrx\r\n"));
    QCOMPARE(f->w()->optionCode(), QByteArray("2"));
    QCOMPARE(f->c<QLineEdit>("edOptSel")->text(), QStringLiteral("2"));

    // Chosen again in editor mode it adds nothing; other options leave the editor open.
    f->receive("more");
    // With "more" received, a second transfer would add "rxmore" to the memo. The unchanged text
    // and the count of 0 show that picking 2 again made none.
    QSignalSpy changes(f->memo(), &TMemo::Change);
    f->pick(1);
    QCOMPARE(f->w()->optionCode(), QByteArray("1"));
    f->pick(2);
    QCOMPARE(f->w()->optionCode(), QByteArray("2"));
    QCOMPARE(f->c<QLineEdit>("edOptSel")->text(), QStringLiteral("2"));
    QCOMPARE(f->memo()->Text(), QByteArray("\r\nrx\r\n"));
    QCOMPARE(changes.count(), 0);
    QVERIFY(f->memo()->isVisible());

    // Erase in terminal mode opens nothing.
    f->click("btnCloseMemo");
    f->pick(3);
    QVERIFY(!f->memo()->isVisible());
    QCOMPARE(f->w()->optionCode(), QByteArray("3"));
}

// Each row follows the same bytes through two stages: the capture keeps everything the terminal
// hands on, flow bytes included, while the memo gets it without DC1 and DC3, between the initial
// line break and one added at the end.
void TestEditorModes::capture_data()
{
    QTest::addColumn<QList<QByteArray>>("blocks");
    QTest::addColumn<QByteArray>("captured"); // the capture: what the terminal handed on
    QTest::addColumn<QByteArray>("memo");     // the memo after the first opening

    const QByteArray high = allBytes().mid(0x80);
    // DC3 at index 19 goes before DC1 at 17. The other way round, the first removal would shift
    // DC3 to index 18 and the second would take the wrong byte.
    QByteArray noFlow = allBytes();
    noFlow.remove(19, 1).remove(17, 1);

    // Even an empty capture adds a line break on opening: the initial CR LF and the added one give
    // two.
    QTest::newRow("nothing") << QList<QByteArray>{} << QByteArray() << QByteArray("\r\n\r\n");
    // An empty block leaves no text, but capture() still expects it to be handed on once.
    QTest::newRow("empty block") << QList<QByteArray>{""} << QByteArray() << QByteArray("\r\n\r\n");
    QTest::newRow("plain") << QList<QByteArray>{"ab", "c"} << QByteArray("abc")
                           << QByteArray("\r\nabc\r\n");
    // The literals are split after \x11 because a hex escape takes in all hex digits that follow,
    // and a and b are hex digits. Of the captured bytes only "ab" reaches the memo.
    QTest::newRow("DC1 and DC3") << QList<QByteArray>{"\x11"
                                                      "a\x13",
                                                      "\x13\x11"
                                                      "b\x11"}
                                 << QByteArray("\x11"
                                               "a\x13\x13\x11"
                                               "b\x11")
                                 << QByteArray("\r\nab\r\n");
    QTest::newRow("only flow bytes") << QList<QByteArray>{"\x11\x13\x11"}
                                     << QByteArray("\x11\x13\x11") << QByteArray("\r\n\r\n");
    // Escape sequences are kept byte for byte: the memo gets the raw ESC codes, not their effect
    // on the terminal.
    QTest::newRow("escape sequences")
        << QList<QByteArray>{"\x1b[1;31mred\x1b[0m", "\x1b[2J\x1b[H\x1b"
                                                     "7"}
        << QByteArray("\x1b[1;31mred\x1b[0m\x1b[2J\x1b[H\x1b"
                      "7")
        << QByteArray("\r\n\x1b[1;31mred\x1b[0m\x1b[2J\x1b[H\x1b"
                      "7\r\n");
    QTest::newRow("0x80 to 0xFF") << QList<QByteArray>{high.left(64), high.mid(64)} << high
                                  << QByteArray("\r\n" + high + "\r\n");
    // The lengths are given because a plain literal would end at the NUL: 5 bytes of capture, and
    // with a CR LF on either side 9 in the memo.
    QTest::newRow("NUL, BEL, DEL")
        << QList<QByteArray>{QByteArray("a\0b\x07\x7f", 5)} << QByteArray("a\0b\x07\x7f", 5)
        << QByteArray("\r\na\0b\x07\x7f\r\n", 9);
    // The memo keeps a lone LF as it is when the text comes from the capture, and the closing CR
    // LF is still added after it.
    QTest::newRow("lone LF") << QList<QByteArray>{"a\nb\n"} << QByteArray("a\nb\n")
                             << QByteArray("\r\na\nb\n\r\n");
    // The terminal puts an LF after every CR it receives.
    QTest::newRow("lone CR") << QList<QByteArray>{"a\rb"} << QByteArray("a\r\nb")
                             << QByteArray("\r\na\r\nb\r\n");
    // The LF put after the CR joins the one the board sent, so each CR LF arrives as CR LF LF.
    QTest::newRow("CR LF from the board")
        << QList<QByteArray>{"line 1\r\n", "line 2\r\n"} << QByteArray("line 1\r\n\nline 2\r\n\n")
        << QByteArray("\r\nline 1\r\n\nline 2\r\n\n\r\n");
    // The result is the same when the pair is split between blocks: "a\r" becomes "a\r\n", and the
    // next block still brings its own LF.
    QTest::newRow("CR at block end, LF in the next")
        << QList<QByteArray>{"a\r", "\nb"} << QByteArray("a\r\n\nb")
        << QByteArray("\r\na\r\n\nb\r\n");
    QTest::newRow("every byte") << QList<QByteArray>{allBytes()} << withAppendedLF(allBytes())
                                << QByteArray("\r\n" + withAppendedLF(noFlow) + "\r\n");
}

// Follows the blocks from the terminal's signal to the capture and then to the memo, checking that
// nothing reaches the memo before the editor is opened.
void TestEditorModes::capture()
{
    QFETCH(QList<QByteArray>, blocks);
    QFETCH(QByteArray, captured);
    QFETCH(QByteArray, memo);

    // Captured in terminal mode and the block shown as received: the handler changes nothing.
    QList<QByteArray> handedOn;
    // Declared after handedOn and used as the connection's context, so the connection ends before
    // the list that the lambda refers to is destroyed.
    QObject context;
    // The signal passes the block by reference, and slots run in the order they were connected.
    // This late one therefore sees the block as the earlier slots left it.
    connect(&f->c<TComTerminal>("ComTerminal1")->session(), &TerminalSession::StrRecieved, &context,
            [&](QByteArray &s) { handedOn << s; });
    for (const QByteArray &b : blocks)
        f->receive(b);
    QCOMPARE(f->w()->capture().text(), captured);
    // One signal for each block, empty ones included. The check also keeps the index in the loop
    // below within range, because QCOMPARE leaves the function when it fails.
    QCOMPARE(handedOn.size(), blocks.size());
    for (qsizetype i = 0; i < blocks.size(); ++i)
        QCOMPARE(handedOn[i], withAppendedLF(blocks[i]));
    QVERIFY(!f->w()->memoChanged());
    // Receiving alone leaves the memo with its initial line and counts as no change.
    QCOMPARE(f->memo()->Text(), QByteArray("\r\n"));

    // The first opening keeps the memo's initial empty line above the capture.
    f->click("btnEditor");
    QCOMPARE(f->memo()->Text(), memo);
    QVERIFY(f->w()->memoChanged());
    // The captured text keeps its flow bytes and is not emptied by opening.
    QCOMPARE(f->w()->capture().text(), captured);
    QVERIFY(f->d->shown.isEmpty());
}

// Each opening adds the whole capture again, not only what has arrived since the last one, because
// opening does not empty it.
void TestEditorModes::openingTwiceCapturesTwice()
{
    f->receive("one ");
    f->click("btnEditor");
    // Captured while the editor is open, shown only at the next opening.
    f->receive("two\x13");
    QCOMPARE(f->memo()->Text(), QByteArray("\r\none \r\n"));
    // The terminal goes on drawing behind the memo, so the new text is on its screen before the
    // memo has it.
    QVERIFY(f->c<TComTerminal>("ComTerminal1")->screen().text().contains("one two"));
    f->click("btnCloseMemo");
    f->receive("three");
    f->click("btnEditor");
    QCOMPARE(f->w()->capture().text(), QByteArray("one two\x13three"));
    // The second opening adds "one twothree" below the "one " of the first. DC3 stays in the
    // capture but does not reach the memo.
    QCOMPARE(f->memo()->Text(), QByteArray("\r\none \r\none twothree\r\n"));

    // A memo whose text does not end in a line break gets one before the capture.
    f->click("btnCloseMemo");
    f->memo()->setText("typed");
    f->click("btnEditor");
    // A line break is added here too, but in front: "typed" is closed by it and the capture
    // becomes the last line, with none after it. A memo that ends in a break gets the new one
    // behind the capture.
    QCOMPARE(f->memo()->Text(), QByteArray("typed\r\none twothree"));
}

// Clear empties the memo and the capture together, so the next opening brings only what was
// received afterwards.
void TestEditorModes::clearEmptiesCapture()
{
    f->receive("before");
    f->click("btnEditor");
    // The opening marked the memo as changed, so an answer is laid ready for the question.
    // Answering No does not stop the clearing.
    f->d->answers = {Dialogs::Answer::No};
    f->click("btnClearLog");
    QVERIFY(f->memo()->Text().isEmpty());
    QVERIFY(f->w()->capture().text().isEmpty());
    f->click("btnCloseMemo");
    f->receive("after");
    f->click("btnEditor");
    // No empty line stands on top this time: the initial one went with the clearing, and an empty
    // memo gets no break in front.
    QCOMPARE(f->memo()->Text(), QByteArray("after\r\n"));
}

// Enter in the last line of an opened editor: the empty line after the final break stays
// one row, not two.
void TestEditorModes::enterInTheLastLine()
{
    f->receive("rx");
    f->click("btnEditor");
    TMemo *memo = f->memo();
    // The text is 6 bytes long, so the row after the final CR LF starts at 6, where the text ends.
    QCOMPARE(memo->rowStarts(), (std::vector<qint32>{0, 2, 6}));
    // The caret stands between r and x, so Enter splits the word and x moves to row 2, which
    // starts at 5.
    memo->setCursorPosition(3);
    QTest::keyClick(memo, Qt::Key_Return);
    QCOMPARE(memo->Text(), QByteArray("\r\nr\r\nx\r\n"));
    QCOMPARE(memo->rowStarts(), (std::vector<qint32>{0, 2, 5, 8}));
    QCOMPARE(memo->cursorRow(), 2);
    // The caret goes down to the last line and no further.
    QTest::keyClick(memo, Qt::Key_Down);
    QTest::keyClick(memo, Qt::Key_Down);
    // Position 8 is the length of the text. The first Down reaches that empty last row and the
    // second has nowhere to go.
    QCOMPARE(memo->cursorPosition(), 8);
    QCOMPARE(memo->cursorRow(), 3);
}

// A capture larger than the memo holds: the editor opens with its most recent part and
// says how much it left out; the capture stays whole, and Clear empties it.
void TestEditorModes::captureBeyondCapacity_data()
{
    QTest::addColumn<QByteArray>("memo"); // before the opening
    QTest::addColumn<QByteArray>("captured");
    QTest::addColumn<QByteArray>("memoAfter");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("leftOut"); // no notice when 0
    // Capacity 20: with the initial line and the one added, 16 bytes of capture fit.
    QTest::newRow("fits exactly") << QByteArray("\r\n") << QByteArray("abcdefghijklmnop")
                                  << QByteArray("\r\nabcdefghijklmnop\r\n") << 16 << 0;
    // 2 + 17 + 2 would make 21 bytes, so the oldest byte, a, is dropped and the end of the capture
    // is kept.
    QTest::newRow("one byte over") << QByteArray("\r\n") << QByteArray("abcdefghijklmnopq")
                                   << QByteArray("\r\nbcdefghijklmnopq\r\n") << 16 << 1;
    // DC1 and DC3 are taken out before the fit is worked out: 22 captured bytes become 20, the
    // last 16 are shown and "ab\r\n" is left out. The notice thus counts bytes without the flow
    // control.
    QTest::newRow("line breaks and flow control")
        << QByteArray("\r\n") << QByteArray("ab\x11\r\n\ndefghijk\x13lmnopqr")
        << QByteArray("\r\n\ndefghijklmnopqr\r\n") << 16 << 4;
    // 16 bytes of text and the break in front leave room for 2, so "yz" is shown and x left out.
    QTest::newRow("after a text of its own") << QByteArray("0123456789abcdef") << QByteArray("xyz")
                                             << QByteArray("0123456789abcdef\r\nyz") << 2 << 1;
    QTest::newRow("room for the empty line only")
        << QByteArray("0123456789abcdefgh") << QByteArray("xyz")
        << QByteArray("0123456789abcdefgh\r\n") << 0 << 3;
    // 19 bytes and a line break would make 21, so not even the break is added and the memo stays
    // as it was.
    QTest::newRow("no room") << QByteArray("0123456789abcdefghi") << QByteArray("xyz")
                             << QByteArray("0123456789abcdefghi") << 0 << 3;
}

// Checks text, changed flag and notice for one row, then clears and opens again to show that the
// editor recovers from an oversized capture.
void TestEditorModes::captureBeyondCapacity()
{
    QFETCH(QByteArray, memo);
    QFETCH(QByteArray, captured);
    QFETCH(QByteArray, memoAfter);
    QFETCH(int, shown);
    QFETCH(int, leftOut);
    f->memo()->setCapacity(20);
    f->memo()->setText(memo);
    // Setting the text marks the memo as changed. The flag is cleared so that its later value
    // comes from the opening alone.
    f->w()->setMemoChanged(false);
    // Appended straight to the capture, past the terminal, so no LF is put after a CR and the byte
    // counts of the rows hold exactly.
    f->w()->capture().append(captured);
    f->click("btnEditor");
    QCOMPARE(f->memo()->Text(), memoAfter);
    // The flag follows the text: in the "no room" row nothing was added, so the memo must not
    // count as changed although a notice came up.
    QCOMPARE(f->w()->memoChanged(), memoAfter != memo);
    QCOMPARE(f->w()->capture().text(), captured);
    const QStringList notice{
        QStringLiteral("Text exceeds memo capacity: the editor shows the last %1 bytes of the "
                       "captured text; the first %2 bytes are left out. Clear empties the capture.")
            .arg(shown)
            .arg(leftOut)};
    QCOMPARE(f->d->texts("notice"), leftOut ? notice : QStringList());
    // The total is checked as well, so a dialog of another kind cannot go unnoticed.
    QCOMPARE(f->d->kinds().size(), leftOut ? 1 : 0);
    // The notice comes when the editor is open, with Clear at hand.
    QVERIFY(f->memo()->isVisible());
    QVERIFY(f->button("btnClearLog")->isVisible());
    QCOMPARE(f->c<QComboBox>("cbxOpt")->currentIndex(), 2);

    f->d->answers = {Dialogs::Answer::No};
    f->click("btnClearLog");
    QVERIFY(f->w()->capture().text().isEmpty());
    f->click("btnCloseMemo");
    f->receive("new");
    // Forget the dialogs recorded so far, so that the last check speaks of the coming opening
    // only.
    f->d->clear();
    f->click("btnEditor");
    QCOMPARE(f->memo()->Text(), QByteArray("new\r\n"));
    QVERIFY(f->d->shown.isEmpty());
}

// The test class is defined in a source file and has Q_OBJECT, so its moc output must be included
// after it for the slots to be found.
QTEST_MAIN(TestEditorModes)
#include "tst_editormodes.moc"
