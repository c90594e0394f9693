// The real message boxes and file dialogs, driven offscreen through the window.
#include <QtTest>

#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <deque>
#include <functional>

#include "support/WindowFixture.h"

namespace {

// Answers the modal boxes as they come up, one step per box, in order.
class ModalScript : public QObject {
public:
    using Step = std::function<void(QWidget *)>;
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
    bool done() const { return m_steps.empty(); }
    QStringList unexpected;

private:
    void poll()
    {
        QWidget *box = QApplication::activeModalWidget();
        // A step may wait for its box to go; it is not the next box meanwhile.
        if (!box || !box->isVisible() || m_busy)
            return;
        m_busy = true;
        struct Done {
            bool &busy;
            ~Done() { busy = false; }
        } done{m_busy};
        if (m_steps.empty()) {
            unexpected << box->metaObject()->className() + QStringLiteral(" ") + box->windowTitle();
            if (auto *dialog = qobject_cast<QDialog *>(box))
                dialog->reject();
            return;
        }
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
    std::sort(buttons.begin(), buttons.end(),
              [](QAbstractButton *a, QAbstractButton *b) { return a->x() < b->x(); });
    QStringList out;
    for (QAbstractButton *b : buttons)
        out << b->text();
    return out;
}

QLineEdit *fileNameEdit(QFileDialog *dialog)
{
    return dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
}

const QStringList kFilters = {"*.txt(Text) (*.txt)", "*.log(Log) (*.log)", "*.asc(ASCII) (*.asc)"};

void closeByWindowSystem(QWidget *w)
{
    QCloseEvent close;
    QApplication::sendEvent(w->windowHandle(), &close);
}

} // namespace

class TestMessageBoxes : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void confirmBox_data();
    void confirmBox();
    void okBoxes_data();
    void okBoxes();
    void saveDialog();
    void openDialog();

private:
    std::unique_ptr<WindowFixture> f;
};

void TestMessageBoxes::init()
{
    f = std::make_unique<WindowFixture>(WindowFixture::Boxes::Real);
    QVERIFY(f->ready());
}

void TestMessageBoxes::cleanup()
{
    f.reset();
}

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
    f->click("btnEditor");
    const QByteArray text = f->c<TMemo>("memCom")->Text();
    QVERIFY(f->w()->bMemoChanged);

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
                           if (press == u"Enter")
                               QTest::keyClick(box, Qt::Key_Return);
                           else if (press == u"Escape")
                               QTest::keyClick(box, Qt::Key_Escape);
                           else if (press == u"Alt+N") {
                               // A window manager activates a new box; offscreen, we do.
                               box->windowHandle()->requestActivate();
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
    QCOMPARE(saveAsked, answer == u"Yes");
    QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(u',')));
    if (answer == u"Cancel") {
        QCOMPARE(f->c<TMemo>("memCom")->Text(), text);
        QVERIFY(f->w()->bMemoChanged);
    } else {
        QVERIFY(f->c<TMemo>("memCom")->Text().isEmpty());
        QVERIFY(!f->w()->bMemoChanged);
    }
}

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
        QTest::keyClick(box, Qt::Key(key));
        QVERIFY(!box->isVisible());
    }};
    if (kind == u"notice") {
        f->click("btnEditor");
        f->click("btnCopy");
    } else if (kind == u"information") {
        f->click("btnEditor");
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

void TestMessageBoxes::saveDialog()
{
    f->click("btnEditor");
    f->c<TMemo>("memCom")->setText("first");
    const QString folder = f->folder();
    ModalScript script{[&](QWidget *widget) {
                           auto *dialog = qobject_cast<QFileDialog *>(widget);
                           QVERIFY(dialog);
                           QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
                           QCOMPARE(dialog->nameFilters(), kFilters);
                           QCOMPARE(dialog->selectedNameFilter(), kFilters[0]);
                           QCOMPARE(dialog->defaultSuffix(), QStringLiteral("txt"));
                           QCOMPARE(dialog->directory().absolutePath(), QDir::rootPath());
                           QCOMPARE(fileNameEdit(dialog)->text(), QStringLiteral("mmc_memo"));
                           // The default extension is added to a name typed without one.
                           fileNameEdit(dialog)->setText(folder + QStringLiteral("/saved"));
                           QTest::keyClick(fileNameEdit(dialog), Qt::Key_Return);
                       },
                       [&](QWidget *widget) {
                           auto *dialog = qobject_cast<QFileDialog *>(widget);
                           QVERIFY(dialog);
                           // The name chosen last, in its folder; replaced without a question.
                           QCOMPARE(dialog->directory().absolutePath(), folder);
                           QCOMPARE(fileNameEdit(dialog)->text(), QStringLiteral("saved.txt"));
                           QTest::keyClick(fileNameEdit(dialog), Qt::Key_Return);
                       },
                       [&](QWidget *widget) { static_cast<QDialog *>(widget)->reject(); }};
    f->click("btnSaveLog");
    QCOMPARE(f->w()->SaveDialog1.fileName, folder + QStringLiteral("/saved.txt"));
    const QString saved = folder + QStringLiteral("/saved.txt");
    QCOMPARE(readFile(saved), QByteArray("first"));
    QVERIFY(!f->w()->bMemoChanged);

    f->c<TMemo>("memCom")->setText("second");
    f->click("btnSaveLog");
    QCOMPARE(readFile(saved), QByteArray("second"));

    // Cancelled: nothing saved, still changed.
    f->c<TMemo>("memCom")->setText("third");
    f->click("btnSaveLog");
    QVERIFY(f->w()->bMemoChanged);
    QCOMPARE(readFile(saved), QByteArray("second"));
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
    ModalScript script{
        [&](QWidget *widget) {
            auto *dialog = qobject_cast<QFileDialog *>(widget);
            QVERIFY(dialog);
            QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
            QCOMPARE(dialog->nameFilters(), kFilters);
            QCOMPARE(dialog->selectedNameFilter(), kFilters[0]);
            QVERIFY(dialog->defaultSuffix().isEmpty());
            QCOMPARE(dialog->directory().absolutePath(), QDir::rootPath());
            QVERIFY(fileNameEdit(dialog)->text().isEmpty());
            // A name that does not exist is taken; the load reports it.
            fileNameEdit(dialog)->setText(missing);
            QTest::keyClick(fileNameEdit(dialog), Qt::Key_Return);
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
            QCOMPARE(
                box->text(),
                QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(missing));
            QTest::keyClick(box, Qt::Key_Return);
        },
        [&](QWidget *widget) {
            auto *dialog = qobject_cast<QFileDialog *>(widget);
            QVERIFY(dialog);
            QCOMPARE(dialog->directory().absolutePath(), folder);
            QCOMPARE(fileNameEdit(dialog)->text(), QStringLiteral("missing.txt"));
            fileNameEdit(dialog)->setText(present);
            QTest::keyClick(fileNameEdit(dialog), Qt::Key_Return);
        }};
    f->click("btnLoad");
    QVERIFY(f->c<TMemo>("memCom")->Text().isEmpty());
    QVERIFY(!f->w()->bMemoChanged);
    f->click("btnLoad");
    QCOMPARE(f->c<TMemo>("memCom")->Text(), QByteArray("present\r\n"));
    QCOMPARE(f->w()->OpenDialog1.fileName, present);
    QVERIFY(!f->w()->bMemoChanged);
    QVERIFY(script.done());
    QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(u',')));
}

QTEST_MAIN(TestMessageBoxes)
#include "tst_messageboxes.moc"
