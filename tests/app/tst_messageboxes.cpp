// The real message boxes and file dialogs, driven offscreen through the window.
#include <QtTest>

#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <deque>
#include <functional>

#include "app/MessageBoxes.h"
#include "components/controls/SpinButton.h"
#include "support/WindowFixture.h"

namespace {

// Answers the modal boxes as they come up, one step per box, in order.
class ModalScript : public QObject {
public:
    using Step = std::function<void(QWidget *)>;
    // The timer fires inside the event loop that a modal box runs for itself, so the code that
    // opened the box stays blocked until a step has answered it. Build the script before the call
    // that opens the first box, or nothing is there to answer.
    explicit ModalScript(std::initializer_list<Step> steps)
        : m_steps(steps)
    {
        connect(&m_timer, &QTimer::timeout, this, &ModalScript::poll);
        m_timer.start(1);
    }
    ~ModalScript() override
    {
        // A box nobody expected is closed, so that the test cannot hang on it.
        if (QWidget *extra = QApplication::activeModalWidget())
            extra->close();
    }
    // A step is taken out before it runs, so this is already true inside the last one. Ask only
    // after the action under test has returned.
    bool done() const { return m_steps.empty(); }
    // Class name and title of what came up after the steps had run out. Tests check at their end
    // that it is empty and print it if not.
    QStringList unexpected;

private:
    void poll()
    {
        QWidget *box = QApplication::activeModalWidget();
        // A step may wait for its box to go; it is not the next box meanwhile.
        if (!box || !box->isVisible() || m_busy)
            return;
        // A step may run the event loop itself, as QTRY_VERIFY does, and the timer then calls poll
        // again. Without the flag that call would hand the same box to the next step.
        m_busy = true;
        // Clears the flag on both ways out, the early return below and the normal end.
        const auto done = qScopeGuard([this] { m_busy = false; });
        // A step whose check fails returns with its box still open. The next poll gives that box
        // to the following step, and once none is left the box is noted and rejected here, so that
        // the blocked call returns and the test ends.
        if (m_steps.empty()) {
            unexpected << box->metaObject()->className() + QStringLiteral(" ") + box->windowTitle();
            if (auto *dialog = qobject_cast<QDialog *>(box))
                dialog->reject();
            return;
        }
        // Moved out and removed before the call, so the front of the queue is the next box's step
        // by the time this one runs.
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        step(box);
    }
    std::deque<Step> m_steps;
    QTimer m_timer;
    bool m_busy = false;
};

QStringList buttonTexts(QMessageBox *box)
{
    QStringList out;
    for (QAbstractButton *b : box->buttons())
        out << b->text();
    return out;
}

// The buttons as they stand in their row, left to right.
QStringList buttonRow(QMessageBox *box)
{
    QList<QAbstractButton *> buttons = box->buttons();
    // The positions compare because the buttons share one parent, and they are set only when the
    // box has been laid out: call this on a box that is showing.
    std::sort(buttons.begin(), buttons.end(),
              [](QAbstractButton *a, QAbstractButton *b) { return a->x() < b->x(); });
    QStringList out;
    for (QAbstractButton *b : buttons)
        out << b->text();
    return out;
}

QLineEdit *fileNameEdit(QFileDialog *dialog)
{
    // This is the object name inside Qt's own file dialog. A native dialog has no such child, and
    // the result would be null.
    return dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
}

// Types the path into the name field and confirms it. A name matching a listed file selects
// that file as the listing fills in, and a selection outweighs the typed name unless the field
// has the focus, which offscreen it may not: clearing it makes the typed name the one chosen,
// whatever the folder holds and however far it has been read.
void choose(QFileDialog *dialog, const QString &path)
{
    fileNameEdit(dialog)->setText(path);
    dialog->selectFile(path);
    // QFileDialog makes accept() protected while QDialog has it public. The call through the base
    // is virtual, so the file dialog's own version still runs.
    static_cast<QDialog *>(dialog)->accept(); // as the Open or Save button does
}

// On its screen, whole, and centred on the part of it that windows may take.
void checkCentredOnScreen(QWidget *box)
{
    // availableGeometry() leaves out panels and task bars, and frameGeometry() counts the title
    // bar and borders. A failed check returns from this helper only: the calling step goes on to
    // answer its box, and the test is failed all the same.
    const QRect screen = box->screen()->availableGeometry();
    const QRect g = box->frameGeometry();
    const QString where =
        QStringLiteral("%1,%2 %3x%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
    QVERIFY2(screen.contains(g), qPrintable(where));
    // One pixel is allowed because centres are whole numbers and an odd difference in size cannot
    // be halved.
    QVERIFY2(qAbs(g.center().x() - screen.center().x()) <= 1, qPrintable(where));
    QVERIFY2(qAbs(g.center().y() - screen.center().y()) <= 1, qPrintable(where));
}

// The buttons' row stands centred under the text.
void checkButtonsCentred(QMessageBox *box)
{
    QRect row;
    // The buttons' own coordinates are relative to their container, so they are mapped to the box
    // first. The union starts from a null rectangle, which adds nothing.
    for (QAbstractButton *b : box->buttons())
        row |= QRect(b->mapTo(box, QPoint(0, 0)), b->size());
    // Compares the free space on both sides. In a box 300 wide with the row from 100 to 199, the
    // left is 100 and the right 299 - 199 = 100. Up to 2 pixels of difference pass.
    QVERIFY(qAbs((row.left() - box->rect().left()) - (box->rect().right() - row.right())) <= 2);
}

// The label that shows a message box's text.
QLabel *textLabel(QMessageBox *box)
{
    // The box may hold other labels, for its icon for example, so the right one is known by its
    // text.
    for (QLabel *label : box->findChildren<QLabel *>())
        if (label->text() == box->text())
            return label;
    return nullptr;
}

// The text as the box lays it out: in lines no wider than half the screen.
QString laidOut(QMessageBox *box, const QString &text)
{
    QLabel *label = textLabel(box);
    return label ? MessageBoxes::boxText(text, label->font(), box->screen()->availableGeometry())
                 : QStringLiteral("<no label>");
}

// Presses a half of the spin button, and releases it once the press has been handled.
void spinPress(TSpinButton *spin, bool up)
{
    // Three pixels from the top edge is the up half, three from the bottom the down half. Press
    // and release are separate functions so that a test can look at the button while it is held.
    QTest::mousePress(spin, Qt::LeftButton, {},
                      QPoint(spin->width() / 2, up ? 3 : spin->height() - 3));
}

void spinRelease(TSpinButton *spin, bool up)
{
    // Goes straight to the widget, even past a modal box. A release that a box should hold back
    // has to be sent through the window instead.
    QTest::mouseRelease(spin, Qt::LeftButton, {},
                        QPoint(spin->width() / 2, up ? 3 : spin->height() - 3));
}

// The order counts: both dialogs must start with the first filter selected.
const QStringList kFilters = {"*.txt(Text) (*.txt)", "*.log(Log) (*.log)", "*.asc(ASCII) (*.asc)"};

void closeByWindowSystem(QWidget *w)
{
    // The event goes to the native window's handle, the way a click on the title bar's close box
    // arrives, and not through the widget's close(). The handle exists only after the box has been
    // shown.
    QCloseEvent close;
    QApplication::sendEvent(w->windowHandle(), &close);
}

} // namespace

// The boxes are real here, so an action that opens one returns only after it has been answered.
// Each test builds a ModalScript first, then acts, then checks that the expected boxes came and no
// others: a box that failed to appear would otherwise go unnoticed, as its step simply would not
// run.
class TestMessageBoxes : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void confirmBox_data();
    void confirmBox();
    void okBoxes_data();
    void okBoxes();
    void longMessage_data();
    void longMessage();
    void spinOnBadAddress_data();
    void spinOnBadAddress();
    void spinReleasedDuringOtherBox();
    void saveDialog();
    void openDialog();

private:
    std::unique_ptr<WindowFixture> f;
};

void TestMessageBoxes::init()
{
    // Real boxes instead of recorded ones. The window is not activated here, so a test that needs
    // an active window sees to that itself.
    f = std::make_unique<WindowFixture>(WindowFixture::Boxes::Real);
    QVERIFY(f->ready());
}

void TestMessageBoxes::cleanup()
{
    f.reset();
}

// The press column is a key, "close box", or a button's exact text with its ampersand. Enter must
// act as the default button, Yes; Escape and the close box as the escape button, Cancel.
void TestMessageBoxes::confirmBox_data()
{
    QTest::addColumn<QString>("press");
    QTest::addColumn<QString>("answer");
    QTest::newRow("Enter") << "Enter"
                           << "Yes";
    QTest::newRow("Yes") << "&Yes"
                         << "Yes";
    QTest::newRow("No") << "&No"
                        << "No";
    QTest::newRow("Alt+N") << "Alt+N"
                           << "No";
    QTest::newRow("Cancel") << "Cancel"
                            << "Cancel";
    QTest::newRow("Escape") << "Escape"
                            << "Cancel";
    QTest::newRow("close box") << "close box"
                               << "Cancel";
}

void TestMessageBoxes::confirmBox()
{
    QFETCH(QString, press);
    QFETCH(QString, answer);
    // Opening the editor leaves the memo marked as changed, and that is why Clear has something to
    // ask about.
    f->click("btnEditor");
    const QByteArray text = f->c<TMemo>("memCom")->Text();
    QVERIFY(f->w()->memoChanged());

    bool seen = false;
    bool saveAsked = false;
    ModalScript script{[&](QWidget *widget) {
                           auto *box = qobject_cast<QMessageBox *>(widget);
                           QVERIFY(box);
                           seen = true;
                           QCOMPARE(box->windowTitle(), QStringLiteral("Confirm"));
                           QCOMPARE(box->text(), QStringLiteral("File has changed, save?"));
                           QCOMPARE(box->icon(), QMessageBox::Question);
                           QCOMPARE(buttonRow(box), (QStringList{"&Yes", "&No", "Cancel"}));
                           QCOMPARE(box->defaultButton()->text(), QStringLiteral("&Yes"));
                           QCOMPARE(box->escapeButton()->text(), QStringLiteral("Cancel"));
                           checkCentredOnScreen(box);
                           checkButtonsCentred(box);
                           // The key goes to the box and not to a button, so the box has to find
                           // its default button by itself.
                           if (press == u"Enter")
                               QTest::keyClick(box, Qt::Key_Return);
                           else if (press == u"Escape")
                               QTest::keyClick(box, Qt::Key_Escape);
                           else if (press == u"Alt+N") {
                               // A window manager activates a new box; offscreen, we do.
                               box->windowHandle()->requestActivate();
                               // Waiting here runs the event loop while the box is still up; the
                               // script's busy flag keeps the next step from starting.
                               QTRY_COMPARE(QApplication::activeWindow(), box);
                               QTest::keyClick(box, Qt::Key_N, Qt::AltModifier);
                               // The button shows itself pressed for a moment first.
                               QTRY_VERIFY(!box->isVisible());
                           } else if (press == u"close box")
                               closeByWindowSystem(box);
                           else
                               for (QAbstractButton *b : box->buttons())
                                   if (b->text() == press)
                                       b->click();
                       },
                       [&](QWidget *widget) {
                           // Yes runs Save: its dialog, cancelled here.
                           QVERIFY(qobject_cast<QFileDialog *>(widget));
                           saveAsked = true;
                           static_cast<QDialog *>(widget)->reject();
                       }};
    f->click("btnClearLog");
    QVERIFY(seen);
    // Works both ways: Yes must open the save dialog, and No and Cancel must not. The second step
    // stays unused for those two, so done() is not checked here.
    QCOMPARE(saveAsked, answer == u"Yes");
    QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(u',')));
    if (answer == u"Cancel") {
        QCOMPARE(f->c<TMemo>("memCom")->Text(), text);
        QVERIFY(f->w()->memoChanged());
    } else {
        // Also reached after Yes, although the save dialog was cancelled: the memo is emptied all
        // the same. Only Cancel in the question keeps the text and its changed mark.
        QVERIFY(f->c<TMemo>("memCom")->Text().isEmpty());
        QVERIFY(!f->w()->memoChanged());
    }
}

// Notice and error carry the application name as their caption, information its own word. The
// information box is tried with Escape too, which must close it although OK is its only button.
void TestMessageBoxes::okBoxes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("key");
    QTest::newRow("notice") << "notice"
                            << "Tolvane Ver 1.0b" << int(QMessageBox::NoIcon)
                            << "Contents copied to the clipboard" << int(Qt::Key_Return);
    QTest::newRow("information, Enter")
        << "information"
        << "Information" << int(QMessageBox::Information) << "There is no text on the Clipboard"
        << int(Qt::Key_Return);
    QTest::newRow("information, Escape")
        << "information"
        << "Information" << int(QMessageBox::Information) << "There is no text on the Clipboard"
        << int(Qt::Key_Escape);
    QTest::newRow("error") << "error"
                           << "Tolvane Ver 1.0b" << int(QMessageBox::Critical)
                           << "'abc' is not a valid integer value." << int(Qt::Key_Return);
}

void TestMessageBoxes::okBoxes()
{
    QFETCH(QString, kind);
    QFETCH(QString, caption);
    QFETCH(int, icon);
    QFETCH(QString, text);
    QFETCH(int, key);
    bool seen = false;
    ModalScript script{[&](QWidget *widget) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        QVERIFY(box);
        seen = true;
        QCOMPARE(box->windowTitle(), caption);
        QCOMPARE(int(box->icon()), icon);
        QCOMPARE(box->text(), text);
        QCOMPARE(buttonTexts(box), QStringList{"OK"});
        checkCentredOnScreen(box);
        checkButtonsCentred(box);
        QTest::keyClick(box, Qt::Key(key));
        // Checked at once, without waiting: the key must have closed the box by the time keyClick
        // returns.
        QVERIFY(!box->isVisible());
    }};
    // Each kind is raised by a real action: copying the memo, pasting from an empty clipboard, or
    // opening the port with a receive timeout that is not a number.
    if (kind == u"notice") {
        f->click("btnEditor");
        f->click("btnCopy");
    } else if (kind == u"information") {
        f->click("btnEditor");
        // The clipboard outlives the fixture, so text copied in an earlier row could still be
        // there, and paste would then have something to insert.
        QGuiApplication::clipboard()->clear();
        f->click("btnPaste");
    } else {
        f->c<QLineEdit>("edRTO")->setText(QStringLiteral("abc"));
        f->click("btnComOpen");
    }
    QVERIFY(seen);
    QVERIFY(script.done());
    QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(u',')));
}

void TestMessageBoxes::longMessage_data()
{
    QTest::addColumn<QString>("field");
    // No blank anywhere, so the text can only be broken inside the word.
    QTest::newRow("one word of 100 000 characters") << QString(100000, u'9');
    QString words;
    // Each word is the length reached so far, which gives "0 2 4 6 8 10 13 " and so on: words that
    // differ and grow longer.
    while (words.size() < 100000)
        words += QStringLiteral("%1 ").arg(words.size());
    QTest::newRow("100 000 characters of words") << words;
    // Again 100 000 characters, 5 times 20 000, but with far more line breaks than a screen has
    // room for.
    QTest::newRow("many lines") << QStringLiteral("line\n").repeated(20000);
}

void TestMessageBoxes::longMessage()
{
    QFETCH(QString, field);
    // Written without a full stop, while the box's text is expected to end with one: showError has
    // to add it.
    const QString message = QStringLiteral("'%1' is not a valid integer value").arg(field);
    bool seen = false;
    ModalScript script{[&](QWidget *widget) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        QVERIFY(box);
        seen = true;
        checkCentredOnScreen(box);
        // The start and the end stay; the middle gives way to one line of its own.
        const QStringList lines = box->text().split(u'\n');
        // Five characters stay clear of the first line break in all three rows; with "line\n" they
        // are the quote and "line".
        QVERIFY(box->text().startsWith(message.left(5)));
        // The box may break its lines within this ending, so breaks are turned back into blanks
        // before comparing.
        QVERIFY(QString(box->text())
                    .replace(u'\n', u' ')
                    .endsWith(QStringLiteral("' is not a valid integer value.")));
        // Compares whole lines, so the ellipsis (U+2026) must stand on a line by itself.
        QVERIFY(lines.contains(QString(QChar(0x2026))));
        // No line is wider than half the screen, and the label shows each whole.
        QLabel *label = textLabel(box);
        QVERIFY(label);
        const QFontMetrics fm(label->font());
        const int half = box->screen()->availableGeometry().width() / 2;
        for (const QString &line : lines) {
            // Two limits per line: half the screen for the layout, and the label's inner width,
            // beyond which the end of the line would be cut off.
            QVERIFY2(fm.horizontalAdvance(line) <= half, qPrintable(line));
            QVERIFY(fm.horizontalAdvance(line) <= label->contentsRect().width());
        }
        // The label must be tall enough for all lines, and it and the buttons must lie inside the
        // box, or a long message would push OK out of reach.
        QVERIFY(label->height() >= lines.size() * fm.lineSpacing());
        QVERIFY(box->rect().contains(label->geometry()));
        for (QAbstractButton *b : box->buttons())
            QVERIFY(box->rect().contains(QRect(b->mapTo(box, QPoint(0, 0)), b->size())));
        QTest::keyClick(box, Qt::Key_Return);
    }};
    Guard::showError(message);
    QVERIFY(seen);
    QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(u',')));
}

// A lone sign, letters and an empty field: three texts that do not convert to a number, tried with
// both halves of the button.
void TestMessageBoxes::spinOnBadAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("up");
    QTest::newRow("'-', up") << "-" << true;
    QTest::newRow("'zz', down") << "zz" << false;
    QTest::newRow("empty, up") << "" << true;
}

void TestMessageBoxes::spinOnBadAddress()
{
    // The real box runs the event loop while it is up: no repeat may come from inside it.
    QFETCH(QString, text);
    QFETCH(bool, up);
    auto *spin = f->c<TSpinButton>("SpinButton1");
    auto *edAddr = f->c<QLineEdit>("edAddr");
    QStringList boxes;
    auto answer = [&](QWidget *widget) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        QVERIFY(box);
        boxes << box->text();
        // Checked while the box is up, since its event loop would let a repeat timer fire and
        // raise a second box on top.
        QVERIFY(!spin->isRepeating());
        QTest::keyClick(box, Qt::Key_Return);
    };
    // One step for the box that setText raises and one for each of the two presses. The copies
    // share the boxes list, which they hold by reference.
    ModalScript script{answer, answer, answer};
    edAddr->setText(text); // its own box first
    QCOMPARE(boxes.size(), 1);
    for (int press = 1; press <= 2; ++press) {
        spinPress(spin, up);
        // One box per press: 2 in all after the first and 3 after the second. A repeat while the
        // half is held would make it more.
        QCOMPARE(boxes.size(), 1 + press);
        // The half is still down here, as the release follows, so the failed step itself must have
        // ended the hold.
        QVERIFY(!spin->isRepeating());
        spinRelease(spin, up);
    }
    const QString error = QStringLiteral("'%1' is not a valid integer value.").arg(text);
    QCOMPARE(boxes, (QStringList{error, error, error}));
    // A failed step leaves the faulty text in the field for the user to correct.
    QCOMPARE(edAddr->text(), text);
    QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(u',')));
}

void TestMessageBoxes::spinReleasedDuringOtherBox()
{
    // A box that comes up while a half is held takes the mouse: the release made meanwhile
    // never reaches the button, so the hold ends with the box's coming.
    auto *spin = f->c<TSpinButton>("SpinButton1");
    auto *edAddr = f->c<QLineEdit>("edAddr");
    bool seen = false;
    ModalScript script{[&](QWidget *widget) {
        QVERIFY(qobject_cast<QMessageBox *>(widget));
        seen = true;
        // Through the window system, as the operator's release comes: the box holds it back.
        QWidget *window = spin->window();
        // Sent to the native window, where the modal box blocks it. spinRelease would reach the
        // widget directly and hide the case under test.
        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {},
                            spin->mapTo(window, QPoint(spin->width() / 2, 3)));
        QVERIFY(!spin->isRepeating());
        QTest::keyClick(widget, Qt::Key_Return);
    }};
    spinPress(spin, true);
    // One press up takes the address from its starting 00000 to 512, a single step.
    QCOMPARE(edAddr->text(), QStringLiteral("512"));
    QVERIFY(spin->isRepeating());
    // Runs from the event loop of the wait below, so the box comes up while the half is held. The
    // lambda returns only when the step has pressed Return.
    QTimer::singleShot(0, spin, [] { Guard::showError(QStringLiteral("Serial device lost")); });
    QTRY_VERIFY(seen);
    QVERIFY(!spin->isRepeating());
    // Still one step: no repeat went through while the box was up or after it closed.
    QCOMPARE(edAddr->text(), QStringLiteral("512"));
    QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(u',')));
}

void TestMessageBoxes::saveDialog()
{
    f->click("btnEditor");
    f->c<TMemo>("memCom")->setText("first");
    const QString folder = f->folder();
    // The proposed name matches a file in the start folder; the typed name still wins.
    const QString decoy = f->startFolder() + QStringLiteral("/mmc_memo.txt");
    // Sits where the dialog starts, under the name it proposes. A choice that fell back to the
    // listed file would overwrite it, and the check near the end would find "decoy" gone.
    writeFile(decoy, "decoy");
    // Three steps for the three presses of Save below: a new name, the same name again, and a
    // cancel.
    ModalScript script{[&](QWidget *widget) {
                           auto *dialog = qobject_cast<QFileDialog *>(widget);
                           QVERIFY(dialog);
                           QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
                           QCOMPARE(dialog->nameFilters(), kFilters);
                           QCOMPARE(dialog->selectedNameFilter(), kFilters[0]);
                           QCOMPARE(dialog->defaultSuffix(), QStringLiteral("txt"));
                           QCOMPARE(dialog->directory().absolutePath(), f->startFolder());
                           QCOMPARE(fileNameEdit(dialog)->text(), QStringLiteral("mmc_memo"));
                           // The default extension is added to a name typed without one.
                           choose(dialog, folder + QStringLiteral("/saved"));
                       },
                       [&](QWidget *widget) {
                           auto *dialog = qobject_cast<QFileDialog *>(widget);
                           QVERIFY(dialog);
                           // The name chosen last, in its folder; replaced without a question.
                           QCOMPARE(dialog->directory().absolutePath(), folder);
                           QCOMPARE(fileNameEdit(dialog)->text(), QStringLiteral("saved.txt"));
                           choose(dialog, folder + QStringLiteral("/saved.txt"));
                       },
                       [&](QWidget *widget) { static_cast<QDialog *>(widget)->reject(); }};
    f->click("btnSaveLog");
    // The remembered name has the added extension, and the second dialog starts from it.
    QCOMPARE(f->w()->saveDialog().fileName, folder + QStringLiteral("/saved.txt"));
    const QString saved = folder + QStringLiteral("/saved.txt");
    QCOMPARE(readFile(saved), QByteArray("first"));
    QVERIFY(!f->w()->memoChanged());

    f->c<TMemo>("memCom")->setText("second");
    f->click("btnSaveLog");
    QCOMPARE(readFile(saved), QByteArray("second"));

    // Cancelled: nothing saved, still changed.
    f->c<TMemo>("memCom")->setText("third");
    f->click("btnSaveLog");
    // A cancelled save must leave the changed mark set, or the text could later be dropped without
    // a question.
    QVERIFY(f->w()->memoChanged());
    QCOMPARE(readFile(saved), QByteArray("second"));
    QCOMPARE(readFile(decoy), QByteArray("decoy"));
    QVERIFY(script.done());
    QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(u',')));
}

void TestMessageBoxes::openDialog()
{
    f->click("btnEditor");
    const QString folder = f->folder();
    const QString missing = folder + QStringLiteral("/missing.txt");
    const QString present = folder + QStringLiteral("/present.log");
    writeFile(present, "present\n");
    // The first Load uses three steps: the dialog, the question about the changed memo, and the
    // error for the missing file. The second uses only the last step, because the memo no longer
    // counts as changed and no question comes.
    ModalScript script{
        [&](QWidget *widget) {
            auto *dialog = qobject_cast<QFileDialog *>(widget);
            QVERIFY(dialog);
            QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
            QCOMPARE(dialog->nameFilters(), kFilters);
            QCOMPARE(dialog->selectedNameFilter(), kFilters[0]);
            // Unlike the save dialog, this one adds no extension: a name typed without one is
            // looked for as typed.
            QVERIFY(dialog->defaultSuffix().isEmpty());
            QCOMPARE(dialog->directory().absolutePath(), f->startFolder());
            QVERIFY(fileNameEdit(dialog)->text().isEmpty());
            // A name that does not exist is taken; the load reports it.
            choose(dialog, missing);
        },
        [&](QWidget *widget) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            QVERIFY(box);
            QCOMPARE(box->text(), QStringLiteral("File has changed, save?"));
            for (QAbstractButton *b : box->buttons())
                if (b->text() == u"&No")
                    b->click();
        },
        [&](QWidget *widget) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            QVERIFY(box);
            QCOMPARE(box->windowTitle(), QStringLiteral("Tolvane Ver 1.0b"));
            QCOMPARE(box->icon(), QMessageBox::Critical);
            // The path depends on the machine and may be long enough to be broken into lines, so
            // the expected text is laid out in the same way before comparing.
            QCOMPARE(
                box->text(),
                laidOut(box, QStringLiteral("Cannot open file \"%1\". No such file or directory.")
                                 .arg(missing)));
            QTest::keyClick(box, Qt::Key_Return);
        },
        [&](QWidget *widget) {
            auto *dialog = qobject_cast<QFileDialog *>(widget);
            QVERIFY(dialog);
            // The dialog remembers the last choice even though loading it failed.
            QCOMPARE(dialog->directory().absolutePath(), folder);
            QCOMPARE(fileNameEdit(dialog)->text(), QStringLiteral("missing.txt"));
            choose(dialog, present);
        }};
    f->click("btnLoad");
    // The failed load has still emptied the memo: after No the old text is gone, and the empty
    // memo counts as unchanged.
    QVERIFY(f->c<TMemo>("memCom")->Text().isEmpty());
    QVERIFY(!f->w()->memoChanged());
    f->click("btnLoad");
    // The file's bare LF has become CR LF, the line end the memo's text uses.
    QCOMPARE(f->c<TMemo>("memCom")->Text(), QByteArray("present\r\n"));
    QCOMPARE(f->w()->openDialog().fileName, present);
    QVERIFY(!f->w()->memoChanged());
    QVERIFY(script.done());
    QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(u',')));
}

QTEST_MAIN(TestMessageBoxes)
#include "tst_messageboxes.moc"
