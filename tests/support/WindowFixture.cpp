/*
 * Starts the application's window for a test and works it through QtTest's mouse and key events,
 * finding controls by name. The constructor picks the boxes, starts and shows the window and
 * stores whether it was exposed; the other methods need that window alive. sendText, openPort and
 * receive go past the widgets to ask the window or its port, or to feed the terminal's session
 * directly.
 */
#include "support/WindowFixture.h"

#include "app/MessageBoxes.h"

WindowFixture::WindowFixture(Boxes boxes)
{
    std::unique_ptr<ScriptedDialogs> dialogs;
    if (boxes == Boxes::Scripted) {
        dialogs = std::make_unique<ScriptedDialogs>();
        // Taken before ownership moves to Startup below; with the real boxes d stays null.
        d = dialogs.get();
    }
    m_startup = std::make_unique<Startup>(std::move(dialogs));
    // Only the real boxes match the cast. Their root folder is made first, and both steps come
    // before the window is shown.
    if (auto *real = dynamic_cast<MessageBoxes *>(&w()->dialogs())) {
        QDir().mkpath(startFolder());
        real->setRootFolder(startFolder());
    }
    m_startup->show();
    m_ready = QTest::qWaitForWindowExposed(w());
}

WindowFixture::~WindowFixture() = default;

bool WindowFixture::activate()
{
    w()->activateWindow();
    return QTest::qWaitForWindowActive(w());
}

void WindowFixture::click(const char *name) const
{
    QTest::mouseClick(button(name), Qt::LeftButton);
}

bool WindowFixture::sendText() const
{
    // The spy must exist before the click: a transfer that ends within the click would otherwise
    // go unseen.
    QSignalSpy ended(w(), &TTolvane::transferEnded);
    click("btnSendLog");
    return !w()->transferRunning() || ended.wait(120000); // a hang guard
}

void WindowFixture::type(const char *edit, const QString &text) const
{
    auto *e = c<QLineEdit>(edit);
    e->setFocus();
    e->selectAll();
    // Typing an empty text sends no key, which would leave the selected text standing.
    if (text.isEmpty())
        QTest::keyClick(e, Qt::Key_Backspace);
    else
        QTest::keyClicks(e, text);
}

void WindowFixture::setEdit(const char *edit, const QString &text) const
{
    if (!c<QLineEdit>(edit)->isEnabled())
        click("Button2");
    type(edit, text);
}

void WindowFixture::typeOption(const QString &text) const
{
    QLineEdit *e = c<QComboBox>("cbxOpt")->lineEdit();
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, text);
}

void WindowFixture::pick(int index) const
{
    auto *list = c<QComboBox>("cbxOpt");
    list->showPopup();
    QAbstractItemView *view = list->view();
    QTRY_VERIFY(view->isVisible());
    const QModelIndex item = view->model()->index(index, 0);
    QTest::mouseMove(view->viewport(), view->visualRect(item).center());
    if (view->currentIndex() != item)
        view->setCurrentIndex(item); // the offscreen pointer may not hover
    QTest::keyClick(view, Qt::Key_Return);
}

bool WindowFixture::focusOnOptionList() const
{
    QWidget *f = QApplication::focusWidget();
    auto *list = c<QComboBox>("cbxOpt");
    return f && (f == list || f == list->lineEdit());
}

bool WindowFixture::openPort() const
{
    click("btnComOpen");
    return w()->port()->Connected();
}

void WindowFixture::receive(const QByteArray &block) const
{
    c<TComTerminal>("ComTerminal1")->session().receiveBlock(block);
}
