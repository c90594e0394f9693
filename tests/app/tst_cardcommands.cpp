// Send and the address, option and card-parameter controls of the real window,
// the far end a pseudo-terminal.
#include "support/PortWindowFixture.h"

#include "components/controls/SpinButton.h"

// Two tables carry most of the checks: each row holds a script of steps that apply() plays on the
// window, followed by the state or bytes expected afterwards. QtTest calls init() and cleanup()
// around each row, so a row starts from a new window and cannot lean on an earlier one. The
// remaining tests press the spin button or the lock buttons directly, because they look at states
// between press and release that a script cannot express.
class TestCardCommands : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void commandLine_data();
    void commandLine();
    void addressAndOption_data();
    void addressAndOption();
    void spinRepeatStopsWhenHandlerFails();
    void spinOnBadAddress_data();
    void spinOnBadAddress();
    void parameterLocks();

private:
    // Each step is "verb rest": pick N, list TEXT, up, down, editor, close, or
    // the name of an edit and the text typed into it.
    void apply(const QStringList &steps);
    // Clicks one half of the spin button and releases it at once; the tests that need the button
    // held press it themselves.
    void spin(bool up);
    // Built anew by init() and destroyed by cleanup(), so widget pointers taken from it are good
    // only within one row.
    std::unique_ptr<PortWindowFixture> f;
};

void TestCardCommands::init()
{
    // The expected values in the tables count on the fixture's starting state: address 00000,
    // option 0, key @, one block and a block size of 512.
    f = std::make_unique<PortWindowFixture>();
    QVERIFY(f->ready());
}

void TestCardCommands::cleanup()
{
    f.reset();
}

void TestCardCommands::spin(bool up)
{
    auto *s = f->c<TSpinButton>("SpinButton1");
    // Three pixels inside the top or bottom edge lies well within the wanted half, whatever the
    // height of the button.
    QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(s->width() / 2, up ? 3 : s->height() - 3));
}

void TestCardCommands::apply(const QStringList &steps)
{
    for (const QString &step : steps) {
        // Only the first blank separates verb and rest, so later blanks belong to the text: "list
        // 3 - Erase" types "3 - Erase", and "edAddr 512 " keeps its trailing blank. A step such as
        // "edKey " has an empty rest and empties the field.
        const qsizetype space = step.indexOf(u' ');
        const QString verb = space < 0 ? step : step.left(space);
        const QString rest = space < 0 ? QString() : step.mid(space + 1);
        if (verb == u"pick") {
            f->pick(rest.toInt());
        } else if (verb == u"list") {
            f->typeOption(rest);
        } else if (verb == u"up" || verb == u"down") {
            spin(verb == u"up");
        } else if (verb == u"editor") {
            f->click("btnEditor");
        } else if (verb == u"close") {
            f->click("btnCloseMemo");
        } else {
            // Any verb not matched above is taken as the name of an edit, so a misspelt verb ends
            // up here as a field name. The temporary byte array lives until the call returns,
            // which keeps the pointer good.
            f->setEdit(verb.toLatin1().constData(), rest);
        }
    }
}

void TestCardCommands::commandLine_data()
{
    // The row helpers below stream their values in this order and with these types; a column added
    // or moved here must be changed in both helpers and in the row written out by hand.
    QTest::addColumn<bool>("open");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QByteArray>("line"); // what the far end reads, all clicks together
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("error");
    // A row for one click on an open port that sends a line and shows no box.
    auto sent = [](const char *name, const QStringList &steps, const QByteArray &line) {
        QTest::newRow(name) << true << steps << 1 << line << QString() << QString();
    };
    // A row for one click that sends nothing. One of the two texts is given and the other is
    // empty, which commandLine() reads as no box of that kind.
    auto refused = [](const char *name, bool open, const QStringList &steps, const char *notice,
                      const char *error) {
        QTest::newRow(name) << open << steps << 1 << QByteArray() << QString::fromLatin1(notice)
                            << QString::fromLatin1(error);
    };

    // The line is the key, the option, the block count in at least two hex digits and the address
    // in eight: @, 0, 01, 00000200 for one block at 512.
    sent("one block at 512", {"edAddr 512"}, "@00100000200");
    // The editor opened by picking 2 disables Send, so it is closed first. Closing moves the list
    // to item 0, yet the option sent is still 2.
    sent("option 2, two blocks at 1024", {"pick 2", "close", "edBlocks 2", "edAddr 1024"},
         "@20200000400");
    sent("empty key", {"edKey ", "edAddr 512"}, "00100000200");
    // Two digits are a minimum and not a limit: 256 blocks give 100, which makes the line one
    // character longer.
    sent("256 blocks at 0", {"edBlocks 256", "edAddr 0"}, "@010000000000");
    sent("no blocks", {"edBlocks 0", "edAddr 512"}, "@00000000200");
    // A negative count is written as its 32-bit two's complement, so -1 takes eight digits:
    // FFFFFFFF.
    sent("minus one block", {"edBlocks -1"}, "@0FFFFFFFF00000000");
    sent("address -512", {"edAddr -512"}, "@001FFFFFE00");
    sent("smallest address", {"edAddr -2147483648"}, "@00180000000");
    sent("address $200", {"edAddr $200"}, "@00100000200");
    sent("address 0x200", {"edAddr 0x200"}, "@00100000200");
    // Hex input may fill all 32 bits and then means the negative number, here -512, while the
    // decimal 2147483648 is refused further down.
    sent("address $FFFFFE00", {"edAddr $FFFFFE00"}, "@001FFFFFE00");
    sent("block size 100, address 100", {"edMin 100", "edAddr 100"}, "@00100000064");
    // Address 0 passes even with a block size of 0; the same size with address 512 ends in the
    // division error below.
    sent("block size 0, address 0", {"edMin 0"}, "@00100000000");
    sent("negative block size", {"edMin -512", "edAddr 1024"}, "@00100000400");
    sent("option 1", {"pick 1"}, "@10100000000");
    sent("option 3", {"pick 3"}, "@30100000000");
    // Text that names no item makes the option -1, and the line carries it as it is, sign
    // included.
    sent("typed option text names no item", {"list x"}, "@-10100000000");
    // Typing in edOptSel moves the selection of the list but not the option, so 3 is sent and not
    // 1.
    sent("edOptSel typed keeps the option", {"pick 3", "edOptSel 1"}, "@30100000000");
    QTest::newRow("two clicks, two lines")
        << true << QStringList{"edAddr 512"} << 2 << QByteArray("@00100000200@00100000200")
        << QString() << QString();

    // Both fields hold bad numbers, yet only the notice comes: the port is checked before any
    // field is read.
    refused("port closed: no field read", false, {"edMin abc", "edAddr abc"}, "Com Port not open!",
            "");
    refused("address 100", true, {"edAddr 100"}, "Address must be divisible by 512", "");
    // 150 leaves 50 when divided by 100, so it is refused; the notice says 512 whatever the block
    // size is.
    refused("block size 100 refusing 150 names 512", true, {"edMin 100", "edAddr 150"},
            "Address must be divisible by 512", "");
    refused("block size 0", true, {"edMin 0", "edAddr 512"}, "", "Division by zero.");
    refused("blocks abc", true, {"edBlocks abc", "edAddr 512"}, "",
            "'abc' is not a valid integer value.");
    // This row and the next two fix the order of the checks: block size, then address, then
    // divisibility, then block count. The first failure is the only one shown.
    refused("blocks abc, address not an integer", true, {"edBlocks abc", "edAddr 1x"}, "",
            "'1x' is not a valid integer value.");
    refused("blocks abc, address refused", true, {"edBlocks abc", "edAddr 100"},
            "Address must be divisible by 512", "");
    refused("block size first", true, {"edMin abc", "edAddr zz", "edBlocks yy"}, "",
            "'abc' is not a valid integer value.");
    refused("empty address", true, {"edAddr "}, "", "'' is not a valid integer value.");
    refused("address with a trailing blank", true, {"edAddr 512 "}, "",
            "'512 ' is not a valid integer value.");
    refused("address beyond 32 bits", true, {"edAddr 2147483648"}, "",
            "'2147483648' is not a valid integer value.");
}

void TestCardCommands::commandLine()
{
    QFETCH(bool, open);
    QFETCH(QStringList, steps);
    QFETCH(int, clicks);
    QFETCH(QByteArray, line);
    QFETCH(QString, notice);
    QFETCH(QString, error);

    // With the port closed the far end must have received nothing at all, which is checked below
    // in place of the line.
    if (open)
        QVERIFY(f->openPort());
    apply(steps);
    f->d->clear(); // typing half a number shows errors of its own
    // Lines carry no separator, so two clicks arrive as two lines run together.
    for (int i = 0; i < clicks; ++i)
        f->click("btnSend");

    // Whole lists are compared, so a second box or one of the wrong kind fails the row too.
    QCOMPARE(f->d->texts("notice"), notice.isEmpty() ? QStringList() : QStringList{notice});
    QCOMPARE(f->d->texts("error"), error.isEmpty() ? QStringList() : QStringList{error});
    if (open)
        QCOMPARE(f->lineBytes(), line);
    else
        QVERIFY(f->pty().received().isEmpty());
    // After a send the focus is in the option list; after a refusal it stays on the button.
    if (line.isEmpty())
        QCOMPARE(QApplication::focusWidget(), f->c<QPushButton>("btnSend"));
    else
        QVERIFY(f->focusOnOptionList());
}

void TestCardCommands::addressAndOption_data()
{
    // The columns hold the complete state after the steps, so each row also proves that what it
    // does not mention stayed the same.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("addr");
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QByteArray>("option"); // strOption
    QTest::addColumn<QString>("optSel");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("listText");
    QTest::addColumn<bool>("editor");
    QTest::addColumn<QByteArray>("memo");
    QTest::addColumn<QStringList>("errors");

    // The text of the memo before the editor has been opened; rows that never open it expect it
    // unchanged.
    const QByteArray startMemo = "\r\n";
    // Opening the editor adds the (empty) captured text as a line.
    const QByteArray openedMemo = "\r\n\r\n";
    const QString startList = QStringLiteral("0 - Read (HEX)");
    // For rows that touch only the address: option, list, editor and memo are expected as at the
    // start, where the list shows its first item's text while no index is selected. QtTest streams
    // a plain literal as a QString, so the option needs an explicit QByteArray to match its
    // column.
    auto address = [&](const char *name, const QStringList &steps, const char *addr,
                       const char *hex, const QStringList &errors = {}) {
        QTest::newRow(name) << steps << addr << hex << QByteArray("0") << "0" << -1 << startList
                            << false << startMemo << errors;
    };
    // For rows that touch only the option: address and hex label are expected as at the start.
    auto option = [&](const char *name, const QStringList &steps, const char *opt,
                      const char *optSel, int index, const char *text, bool editor,
                      const QStringList &errors = {}) {
        // Closing the editor leaves the added line in the memo, so a row that ends with it closed
        // still expects the longer text.
        const bool opened = editor || steps.contains(QStringLiteral("close"));
        QTest::newRow(name) << steps << "00000"
                            << "00000000" << QByteArray(opt) << optSel << index << text << editor
                            << (opened ? openedMemo : startMemo) << errors;
    };
    // The %1 is filled by arg() with the text that failed to convert.
    const char *notInt = "'%1' is not a valid integer value.";

    address("up from 00000", {"up"}, "512", "00000200");
    address("up twice", {"up", "up"}, "1024", "00000400");
    address("up, up, down", {"up", "up", "down"}, "512", "00000200");
    // A step of 512 down from 100 would pass below zero, so the address stays; from 600 it gives
    // 88, which shows that the spin does not round to whole blocks.
    address("down at 100 does nothing", {"edAddr 100", "down"}, "100", "00000064");
    address("down at 600", {"edAddr 600", "down"}, "88", "00000058");
    address("up at 600", {"edAddr 600", "up"}, "1112", "00000458");
    // 2147483136 plus 512 is one more than the largest 32-bit number, so the sum wraps round to
    // the smallest.
    address("up at 7FFFFE00 wraps", {"edAddr 2147483136", "up"}, "-2147483648", "80000000");
    address("down at the smallest number does nothing", {"edAddr 2147483136", "up", "down"},
            "-2147483648", "80000000");
    // A lone "-" or "$" typed on the way is no integer yet: the error box each time.
    const QStringList minus{QString::fromLatin1(notInt).arg("-")};
    const QStringList dollar{QString::fromLatin1(notInt).arg("$")};
    address("down at -512 does nothing", {"edAddr -512", "down"}, "-512", "FFFFFE00", minus);
    address("$200", {"edAddr $200"}, "$200", "00000200", dollar);
    address("$200 up writes decimal", {"edAddr $200", "up"}, "1024", "00000400", dollar);
    // The label keeps the last text that converted: 51 gives 00000033, and the x that follows only
    // raises the box.
    address("typed half way: lblHex keeps its caption", {"edAddr 51x"}, "51x", "00000033",
            {QString::fromLatin1(notInt).arg("51x")});
    // Three boxes: one from typing the x, one from each spin click.
    address("spin on a bad text changes nothing", {"edAddr 51x", "up", "down"}, "51x", "00000033",
            {QString::fromLatin1(notInt).arg("51x"), QString::fromLatin1(notInt).arg("51x"),
             QString::fromLatin1(notInt).arg("51x")});
    address("emptied", {"edAddr 512", "edAddr "}, "", "00000200",
            {QString::fromLatin1(notInt).arg("")});
    address("lone minus", {"edAddr -"}, "-", "00000000", minus);

    option("2 in terminal mode opens the editor", {"pick 2"}, "2", "2", 2, "2 - Write", true);
    // The memo has gained a single line, the one from the editor button; picking 2 again adds no
    // second.
    option("2 in editor mode adds nothing", {"editor", "pick 2"}, "2", "2", 2, "2 - Write", true);
    // The button moves the list to item 2 without choosing it, so the option and edOptSel stay 0.
    option("editor by its button keeps the option", {"editor"}, "0", "0", 2, "2 - Write", true);
    option("3", {"pick 3"}, "3", "3", 3, "3 - Erase", false);
    option("3 in editor mode keeps the editor", {"editor", "pick 3"}, "3", "3", 3, "3 - Erase",
           true);
    option("closing the editor selects item 0 only", {"pick 2", "close"}, "2", "2", 0,
           "0 - Read (HEX)", false);
    option("edOptSel typed selects without choosing", {"pick 3", "edOptSel 1"}, "3", "1", 1,
           "1 - Read(ASC)", false);
    // No item has the index 9, so the list ends with no selection and no text, while the option
    // stays 3.
    option("edOptSel out of range selects nothing", {"pick 3", "edOptSel 9"}, "3", "9", -1, "",
           false);
    option("edOptSel emptied keeps the selection", {"pick 1", "edOptSel "}, "1", "", 1,
           "1 - Read(ASC)", false, {QString::fromLatin1(notInt).arg("")});
    option("list text matching an item", {"list 3 - Erase"}, "3", "3", 3, "3 - Erase", false);
    option("list text matching no item", {"list x"}, "-1", "-1", -1, "x", false);
    // The text must match an item whole: "1 - Read" is only the start of item 1 and gives -1, even
    // though that item was picked just before.
    option("list text cut short after a pick", {"pick 1", "list 1 - Read"}, "-1", "-1", -1,
           "1 - Read", false);
    option("list text typed to 2 - Write opens the editor", {"list 2 - Write"}, "2", "2", 2,
           "2 - Write", true);
}

void TestCardCommands::addressAndOption()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, addr);
    QFETCH(QString, hex);
    QFETCH(QByteArray, option);
    QFETCH(QString, optSel);
    QFETCH(int, index);
    QFETCH(QString, listText);
    QFETCH(bool, editor);
    QFETCH(QByteArray, memo);
    QFETCH(QStringList, errors);

    // The boxes are not cleared after the steps, since those raised while typing are part of what
    // each row expects.
    apply(steps);
    QCOMPARE(f->c<QLineEdit>("edAddr")->text(), addr);
    QCOMPARE(f->c<QLabel>("lblHex")->text(), hex);
    QCOMPARE(f->w()->optionCode(), option);
    QCOMPARE(f->c<QLineEdit>("edOptSel")->text(), optSel);
    auto *list = f->c<QComboBox>("cbxOpt");
    QCOMPARE(list->currentIndex(), index);
    QCOMPARE(list->currentText(), listText);
    QCOMPARE(f->c<TMemo>("memCom")->isVisible(), editor);
    QCOMPARE(f->c<QPushButton>("btnSend")->isEnabled(), !editor);
    QCOMPARE(f->c<TMemo>("memCom")->Text(), memo);
    QCOMPARE(f->d->texts("error"), errors);
    QVERIFY(f->d->texts("notice").isEmpty());
}

void TestCardCommands::spinRepeatStopsWhenHandlerFails()
{
    // Press and release are sent separately, as the repeat exists only while the button is held.
    auto *s = f->c<TSpinButton>("SpinButton1");
    const QPoint upHalf(s->width() / 2, 3);

    // Held on a good address: one step at once, and the repeat is armed.
    QTest::mousePress(s, Qt::LeftButton, {}, upHalf);
    QCOMPARE(f->c<QLineEdit>("edAddr")->text(), QStringLiteral("512"));
    QVERIFY(s->isRepeating());
    QTest::mouseRelease(s, Qt::LeftButton, {}, upHalf);
    QVERIFY(!s->isRepeating());

    // Held on a bad address: the error box once, and no repeat.
    f->type("edAddr", QStringLiteral("5x"));
    // Typing the x has already raised a box, which must not be counted with that of the press.
    f->d->clear();
    QTest::mousePress(s, Qt::LeftButton, {}, upHalf);
    QCOMPARE(f->d->texts("error"), QStringList{"'5x' is not a valid integer value."});
    QVERIFY(!s->isRepeating());
    QTest::mouseRelease(s, Qt::LeftButton, {}, upHalf);
    QCOMPARE(f->c<QLineEdit>("edAddr")->text(), QStringLiteral("5x"));
    QCOMPARE(f->d->texts("error").size(), 1);

    // Held while the address goes bad: the next repeated click fails and ends the repeat.
    f->type("edAddr", QStringLiteral("512"));
    f->d->clear();
    QTest::mousePress(s, Qt::LeftButton, {}, upHalf);
    QCOMPARE(f->c<QLineEdit>("edAddr")->text(), QStringLiteral("1024"));
    // The button is still down here. The 7 converts and only the y fails, so typing adds exactly
    // one box before the repeat adds its own.
    f->type("edAddr", QStringLiteral("7y"));
    QCOMPARE(f->d->texts("error"), QStringList{"'7y' is not a valid integer value."});
    // QTRY_COMPARE runs the event loop while it waits, which gives the repeated click its chance
    // to come.
    QTRY_COMPARE(f->d->texts("error").size(), 2); // the repeat's click
    QVERIFY(!s->isRepeating());
    QCOMPARE(f->c<QLineEdit>("edAddr")->text(), QStringLiteral("7y"));
    QTest::mouseRelease(s, Qt::LeftButton, {}, upHalf);
}

void TestCardCommands::spinOnBadAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("up");
    // A lone sign, plain letters and an empty field: none converts to an integer, not even part
    // way through typing, so the hex label keeps its starting zeros.
    for (const char *text : {"-", "zz", ""}) {
        QTest::addRow("'%s' up", text) << QString::fromLatin1(text) << true;
        QTest::addRow("'%s' down", text) << QString::fromLatin1(text) << false;
    }
}

void TestCardCommands::spinOnBadAddress()
{
    // One box for each press, shown with no click pending behind it.
    QFETCH(QString, text);
    QFETCH(bool, up);
    auto *s = f->c<TSpinButton>("SpinButton1");
    const QPoint half(s->width() / 2, up ? 3 : s->height() - 3);
    f->type("edAddr", text);
    f->d->clear();
    QList<bool> repeatingDuringBox;
    // The state is taken from inside the box, since a repeat still armed at that moment could
    // click again behind it; looking only after the press would miss that.
    f->d->onBox = [&] { repeatingDuringBox << s->isRepeating(); };
    // Three presses show that a failure leaves the button usable: each gives one more box, neither
    // none nor two.
    for (int press = 1; press <= 3; ++press) {
        QTest::mousePress(s, Qt::LeftButton, {}, half);
        QCOMPARE(f->d->texts("error").size(), press);
        QVERIFY(!s->isRepeating());
        QTest::mouseRelease(s, Qt::LeftButton, {}, half);
    }
    const QString error = QStringLiteral("'%1' is not a valid integer value.").arg(text);
    QCOMPARE(f->d->texts("error"), (QStringList{error, error, error}));
    QCOMPARE(repeatingDuringBox, (QList<bool>{false, false, false}));
    QCOMPARE(f->c<QLineEdit>("edAddr")->text(), text);
    QCOMPARE(f->c<QLabel>("lblHex")->text(), QStringLiteral("00000000"));
}

void TestCardCommands::parameterLocks()
{
    // The three edits that Button2 unlocks and Button3 locks together.
    const char *names[] = {"edMCUbuff", "edMin", "edKey"};
    f->click("Button2");
    for (const char *n : names)
        QVERIFY2(f->c<QLineEdit>(n)->isEnabled(), n);
    f->type("edMCUbuff", QStringLiteral("32"));
    f->type("edMin", QStringLiteral("1024"));
    f->type("edKey", QStringLiteral("#"));
    f->click("Button3");
    for (const char *n : names)
        QVERIFY2(!f->c<QLineEdit>(n)->isEnabled(), n);
    // Locking must keep the typed values and not put the old ones back.
    QCOMPARE(f->c<QLineEdit>("edMCUbuff")->text(), QStringLiteral("32"));
    QCOMPARE(f->c<QLineEdit>("edMin")->text(), QStringLiteral("1024"));
    QCOMPARE(f->c<QLineEdit>("edKey")->text(), QStringLiteral("#"));
    // Locked fields are still read: the key and the block size of the next line.
    QVERIFY(f->openPort());
    f->type("edAddr", QStringLiteral("1024"));
    f->click("btnSend");
    // The # comes from the locked key field; the address 1024 is one block of the new size and
    // reads 00000400.
    QCOMPARE(f->lineBytes(), QByteArray("#00100000400"));
    // Button2 is pressed twice to show that it sets the unlocked state and does not toggle it.
    f->click("Button2");
    f->click("Button2");
    QVERIFY(f->c<QLineEdit>("edMin")->isEnabled());
    f->click("Button3");
    QVERIFY(!f->c<QLineEdit>("edMin")->isEnabled());
}

QTEST_MAIN(TestCardCommands)
#include "tst_cardcommands.moc"
