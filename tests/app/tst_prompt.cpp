// The save-changes prompt of Load, Clear and Exit; the clipboard buttons; the close box.
#include "support/WindowFixture.h"

#include <QClipboard>
#include <QMimeData>
#include <QTimer>

namespace {

// Checks when unsaved memo text leads to a question and what each answer does: Load, Clear and
// Exit ask first, while Paste and the close box do not. A test queues file names and answers in
// the fixture's dialog record, clicks a button, and compares the boxes shown, the memo, the
// capture and the changed flag with what it expects. Clicks that may end the program go through
// runInLoop(), which tells an ended program from a running one. SaveName selects what prompt()
// queues for the save dialog: nothing, a usable path, a dismissal, or a path in a folder that does
// not exist.
enum class SaveName { None, Good, Cancelled, Failing };

QClipboard *clipboard()
{
    return QGuiApplication::clipboard();
}

// Runs action inside the application's event loop, as the program does, and says
// whether the program ended by itself (0) or was still running afterwards (1).
template <typename F> int runInLoop(const TTolvane *w, F action)
{
    // Queued so that it runs once exec() has started, since a quit requested before that has no
    // effect. If the window has gone after the action, nothing here calls exit, and the 0 has to
    // come from the program's own end. Actions may capture the caller's locals by reference,
    // because this function returns only after the loop has.
    QTimer::singleShot(0, w, [w, action] {
        action();
        if (w->isVisible())
            QApplication::exit(1);
    });
    // A hang guard only.
    QTimer guard;
    guard.setSingleShot(true);
    // 99 is neither of the two regular results, so a hang fails the caller's comparison instead of
    // passing for an ended or a running program.
    QObject::connect(&guard, &QTimer::timeout, &guard, [] { QApplication::exit(99); });
    guard.start(60000);
    return QApplication::exec();
}

} // namespace

// Placed outside the unnamed namespace because the macro specialises a Qt template, and ahead of
// the first use of SaveName as a test column.
Q_DECLARE_METATYPE(SaveName)

class TestPrompt : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void prompt_data();
    void prompt();
    void loadThenExitAsksNothing();
    void closeBoxAsksNothing();
    void paste_data();
    void paste();
    void pasteBeyondCapacity_data();
    void pasteBeyondCapacity();
    void copy();
    void copyEmptyMemo();

private:
    std::unique_ptr<WindowFixture> f;
};

void TestPrompt::init()
{
    f = std::make_unique<WindowFixture>();
    QVERIFY(f->ready());
}

void TestPrompt::cleanup()
{
    f.reset();
}

void TestPrompt::prompt_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QList<Dialogs::Answer>>("answers");
    QTest::addColumn<SaveName>("saveName");
    QTest::addColumn<QStringList>("boxes"); // after Load's own open dialog
    QTest::addColumn<bool>("goesOn");

    using A = Dialogs::Answer;
    const struct {
        const char *path;
        bool changed;
        QList<A> answers;
        SaveName saveName;
        QStringList boxes;
        // Whether the operation is carried out after the prompt. Dismissing the save dialog does
        // not hold it back; only a failed save or the answer Cancel does.
        bool goesOn;
    } paths[] = {
        {"unchanged", false, {}, SaveName::None, {}, true},
        {"Yes", true, {A::Yes}, SaveName::Good, {"confirm", "save"}, true},
        {"Yes, dialog cancelled", true, {A::Yes}, SaveName::Cancelled, {"confirm", "save"}, true},
        {"Yes, save fails", true, {A::Yes}, SaveName::Failing, {"confirm", "save", "error"}, false},
        {"No", true, {A::No}, SaveName::None, {"confirm"}, true},
        {"Cancel", true, {A::Cancel}, SaveName::None, {"confirm"}, false},
    };
    // Three operations times six paths give 18 rows, with names such as "Clear, Yes, save fails".
    for (const char *op : {"Load", "Clear", "Exit"}) {
        for (const auto &p : paths) {
            QTest::addRow("%s, %s", op, p.path) << QString::fromLatin1(op) << p.changed << p.answers
                                                << p.saveName << p.boxes << p.goesOn;
        }
    }
}

void TestPrompt::prompt()
{
    QFETCH(QString, operation);
    QFETCH(bool, changed);
    QFETCH(QList<Dialogs::Answer>, answers);
    QFETCH(SaveName, saveName);
    QFETCH(QStringList, boxes);
    QFETCH(bool, goesOn);

    // The memo shows the two received bytes between CR LF pairs, while the capture checked further
    // down holds just "rx".
    const QByteArray text("\r\nrx\r\n");
    f->receive("rx");
    f->click("btnEditor");
    QCOMPARE(f->memo()->Text(), text);
    QVERIFY(f->w()->memoChanged());
    if (!changed) {
        // A name other than saved.txt, so this preparatory save cannot be mistaken for one made
        // through the prompt.
        f->d->files = {f->path("before.txt")};
        f->click("btnSaveLog");
        QVERIFY(!f->w()->memoChanged());
        // Drops the save box just recorded, which would otherwise count among the boxes of the
        // operation under test.
        f->d->clear();
    }
    writeFile(f->path("load.txt"), "loaded\n");

    const bool load = operation == u"Load";
    // Names are used up in the order queued. Load opens its file dialog before it asks, so its
    // file has to come ahead of the name for the save dialog.
    if (load)
        f->d->files << f->path("load.txt");
    const QString saved =
        f->path(saveName == SaveName::Failing ? "nowhere/saved.txt" : "saved.txt");
    // An empty optional stands for a dialog closed without choosing a file.
    if (saveName == SaveName::Cancelled)
        f->d->files << std::nullopt;
    else if (saveName != SaveName::None)
        f->d->files << saved;
    f->d->answers = answers;

    const char *button = load ? "btnLoad" : operation == u"Clear" ? "btnClearLog" : "btnExit";
    const int rc = runInLoop(f->w(), [&] { f->click(button); });

    // Load shows its open dialog before it asks.
    QCOMPARE(f->d->kinds(), load ? QStringList{"open"} + boxes : boxes);
    if (!boxes.isEmpty())
        QCOMPARE(f->d->texts("confirm"), QStringList{"File has changed, save?"});
    if (saveName == SaveName::Failing)
        QCOMPARE(f->d->texts("error"),
                 QStringList{QStringLiteral("Cannot create file \"%1\". No such file or directory.")
                                 .arg(saved)});
    // In the failing case the name lies in another folder, so saved.txt must be missing there as
    // well.
    QCOMPARE(readFile(f->path("saved.txt")),
             saveName == SaveName::Good ? text : QByteArray("<missing>"));
    // Anything left in a queue would mean that an expected dialog was never shown.
    QVERIFY(f->d->files.isEmpty() && f->d->answers.isEmpty());

    // Exit ends the program; nothing else does.
    QCOMPARE(rc, operation == u"Exit" && goesOn ? 0 : 1);
    QCOMPARE(f->w()->isVisible(), !(operation == u"Exit" && goesOn));
    if (!goesOn) {
        // Nothing loaded, cleared or closed.
        QCOMPARE(f->memo()->Text(), text);
        QCOMPARE(f->w()->capture().text(), QByteArray("rx"));
        QVERIFY(f->w()->memoChanged());
    } else if (load) {
        // The file's single LF has become CR LF in the memo. Load replaces the memo alone; the
        // capture keeps what was received, whereas Clear empties both.
        QCOMPARE(f->memo()->Text(), QByteArray("loaded\r\n"));
        QCOMPARE(f->w()->capture().text(), QByteArray("rx"));
        QVERIFY(!f->w()->memoChanged());
    } else if (operation == u"Clear") {
        QVERIFY(f->memo()->Text().isEmpty());
        QVERIFY(f->w()->capture().text().isEmpty());
        QVERIFY(!f->w()->memoChanged());
        // The terminal pane is left as it is.
        QVERIFY(f->c<TComTerminal>("ComTerminal1")->screen().text().startsWith("rx"));
    }
}

void TestPrompt::loadThenExitAsksNothing()
{
    f->click("btnEditor");
    QTest::keyClicks(f->memo(), "typed");
    writeFile(f->path("in.txt"), "file");
    f->d->files = {f->path("in.txt")};
    f->d->answers = {Dialogs::Answer::No};
    f->click("btnLoad");
    QCOMPARE(f->memo()->Text(), QByteArray("file"));
    // Forgets the boxes that Load showed, so the last check speaks for Exit alone.
    f->d->clear();
    QCOMPARE(runInLoop(f->w(), [&] { f->click("btnExit"); }), 0);
    QVERIFY(f->d->shown.isEmpty());
}

void TestPrompt::closeBoxAsksNothing()
{
    f->click("btnEditor");
    QTest::keyClicks(f->memo(), "unsaved");
    QVERIFY(f->w()->memoChanged());
    // The close box: a close request from the window system.
    const int rc = runInLoop(f->w(), [&] {
        QCloseEvent close;
        // Sent to the native window, not to the widget, so it takes the route of a real close
        // request. The event is handled before the call returns, which is why it can live on the
        // stack.
        QApplication::sendEvent(f->w()->windowHandle(), &close);
    });
    QCOMPARE(rc, 0);
    QVERIFY(f->d->shown.isEmpty());
}

void TestPrompt::paste_data()
{
    QTest::addColumn<QString>("clip"); // "<image>" and "<none>" hold no text
    QTest::addColumn<QByteArray>("memo");
    QTest::newRow("text") << "pasted\ntext" << QByteArray("pasted\r\ntext");
    // U+240D and U+2400, the visible pictures of CR and NUL, turn into those control bytes, and
    // the euro sign into 0x80. The length 7 is spelled out because the NUL would otherwise end the
    // literal early.
    QTest::newRow("CR LF and pictures")
        << QString::fromUtf16(u"a\r\nb\u240D\u2400\u20AC") << QByteArray("a\r\nb\r\0\x80", 7);
    QTest::newRow("an image") << "<image>" << QByteArray();
    QTest::newRow("nothing") << "<none>" << QByteArray();
}

void TestPrompt::paste()
{
    QFETCH(QString, clip);
    QFETCH(QByteArray, memo);
    // Both markers begin with this character, so a row with real text must not.
    const bool noText = clip.startsWith(u'<');
    if (clip == u"<image>") {
        auto *image = new QMimeData;
        image->setData("image/png", "not text");
        // The clipboard takes ownership of the object, so it is not deleted here.
        clipboard()->setMimeData(image);
    } else if (clip == u"<none>") {
        clipboard()->clear();
    } else {
        clipboard()->setText(clip);
    }

    f->click("btnEditor");
    QTest::keyClicks(f->memo(), "unsaved");
    const QByteArray before = f->memo()->Text();
    // Without text the flag starts cleared, to show that a refused paste does not set it. With
    // text it starts set, so a paste that asked about unsaved changes would be noticed.
    f->w()->setMemoChanged(noText ? false : true);
    f->click("btnPaste");
    if (noText) {
        QCOMPARE(f->d->kinds(), QStringList{"information"});
        QCOMPARE(f->d->texts("information"), QStringList{"There is no text on the Clipboard"});
        QCOMPARE(f->memo()->Text(), before);
        QVERIFY(!f->w()->memoChanged());
    } else {
        // The whole text replaced without a question, unsaved or not.
        QVERIFY(f->d->shown.isEmpty());
        QCOMPARE(f->memo()->Text(), memo);
        QVERIFY(f->w()->memoChanged());
        // Saving it writes the pasted bytes.
        f->d->files = {f->path("pasted.txt")};
        f->click("btnSaveLog");
        QCOMPARE(readFile(f->path("pasted.txt")), memo);
        // Pasting over a saved memo marks it changed again.
        f->click("btnPaste");
        QVERIFY(f->w()->memoChanged());
        QCOMPARE(f->memo()->Text(), memo);
    }
}

// A paste the memo cannot hold fails before the memo is touched.
void TestPrompt::pasteBeyondCapacity_data()
{
    QTest::addColumn<bool>("copied"); // by a memo, else text of another program
    QTest::newRow("text") << false;
    QTest::newRow("copied bytes") << true;
}

void TestPrompt::pasteBeyondCapacity()
{
    QFETCH(bool, copied);
    // Fills the clipboard in one of two ways: as a memo's own copy, made by a separate memo that
    // does not have the small limit set below, or as plain text.
    const auto put = [&](const QByteArray &bytes) {
        if (copied) {
            TMemo source;
            source.setText(bytes);
            source.SelectAll();
            source.CopyToClipboard();
        } else {
            clipboard()->setText(QString::fromLatin1(bytes));
        }
    };
    f->click("btnEditor");
    f->memo()->setCapacity(20);
    QTest::keyClicks(f->memo(), "unsaved");
    const QByteArray before = f->memo()->Text();
    // One byte over the limit of 20, the smallest paste that must be refused.
    put(QByteArray(21, 'x'));
    f->click("btnPaste");
    QCOMPARE(f->d->texts("error"), QStringList{"Text exceeds memo capacity."});
    QCOMPARE(f->memo()->Text(), before);
    QVERIFY(f->w()->memoChanged());

    // What fits replaces the whole text, however long the text it replaces.
    put(QByteArray(20, 'y'));
    // Were the old text counted as well, the 7 typed characters and these 20 would make at least
    // 27 and be refused.
    f->click("btnPaste");
    QCOMPARE(f->memo()->Text(), QByteArray(20, 'y'));
    // The single error is the one from the first paste; the second added no box.
    QCOMPARE(f->d->kinds(), QStringList{"error"});
}

void TestPrompt::copy()
{
    f->receive("line\x80\x01\n");
    f->click("btnEditor");
    // Cleared by hand, so the check after the copy shows whether copying sets it.
    f->w()->setMemoChanged(false);
    const QByteArray text = f->memo()->Text();
    QCOMPARE(text, QByteArray("\r\nline\x80\x01\n\r\n"));
    f->click("btnCopy");
    QCOMPARE(f->d->kinds(), QStringList{"notice"});
    QCOMPARE(f->d->texts("notice"), QStringList{"Contents copied to the clipboard"});
    // Other programs get the real characters.
    QCOMPARE(clipboard()->text(), QString::fromUtf16(u"\nline\u20AC\x01\n\n"));
    // The whole text stays selected; copying changes nothing.
    QCOMPARE(f->memo()->selectionStart(), 0);
    QCOMPARE(f->memo()->selectionEnd(), text.size());
    QCOMPARE(f->memo()->Text(), text);
    QVERIFY(!f->w()->memoChanged());

    // What was copied pastes back as the same bytes.
    f->click("btnPaste");
    // The clipboard's plain text has LF both for the lone LF and for the CR LF pairs, so it could
    // not restore these bytes by itself; the memo's copy has to carry them in addition.
    QCOMPARE(f->memo()->Text(), text);
}

void TestPrompt::copyEmptyMemo()
{
    f->click("btnEditor");
    // Answers the save question if Clear asks it. What Clear showed is wiped before the copy is
    // tested.
    f->d->answers = {Dialogs::Answer::No};
    f->click("btnClearLog");
    QVERIFY(f->memo()->Text().isEmpty());
    f->d->clear();
    // A known text, so that the last comparison can tell an untouched clipboard from one that was
    // emptied. Copying an empty memo shows the usual notice but leaves this in place.
    clipboard()->setText(QStringLiteral("before"));
    f->click("btnCopy");
    QCOMPARE(f->d->texts("notice"), QStringList{"Contents copied to the clipboard"});
    QCOMPARE(clipboard()->text(), QStringLiteral("before"));
    QVERIFY(!f->w()->memoChanged());
}

QTEST_MAIN(TestPrompt)
#include "tst_prompt.moc"
