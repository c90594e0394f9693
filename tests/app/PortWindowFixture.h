#pragma once

// The real window with scripted boxes, its port's far end a pseudo-terminal
// registered as "COM1", driven the way the operator drives it.
#include <QtTest>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/Startup.h"
#include "app/Tolvane.h"
#include "components/ComLed.h"
#include "components/Memo.h"
#include "components/PortNames.h"
#include "support/Pty.h"
#include "support/ScriptedDialogs.h"

class PortWindowFixture {
public:
    // Call from init(); QVERIFY-style failures end the calling test.
    bool start()
    {
        m_pty = std::make_unique<Pty>();
        m_registration = std::make_unique<PortNames::VirtualPortRegistration>();
        QString why;
        if (!m_pty->isOpen() ||
            !m_registration->registerPort(QStringLiteral("COM1"), m_pty->slavePath(), &why)) {
            qWarning() << "no far end:" << why;
            return false;
        }
        auto dialogs = std::make_unique<ScriptedDialogs>();
        dialogs_ = dialogs.get();
        m_startup = std::make_unique<Startup>(std::move(dialogs));
        w = m_startup->window();
        m_startup->show();
        if (!QTest::qWaitForWindowExposed(w))
            return false;
        w->activateWindow();
        return QTest::qWaitForWindowActive(w);
    }
    void stop()
    {
        m_startup.reset();
        w = nullptr;
        m_registration.reset();
        m_pty.reset();
    }

    template <typename T> T *c(const char *name) const
    {
        T *widget = w->control<T>(name);
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }
    void click(const char *button) { QTest::mouseClick(c<QPushButton>(button), Qt::LeftButton); }

    // Replaces the edit's text by typing, as the operator does after selecting it all.
    void type(const char *edit, const QString &text)
    {
        auto *e = c<QLineEdit>(edit);
        e->setFocus();
        e->selectAll();
        if (text.isEmpty())
            QTest::keyClick(e, Qt::Key_Backspace);
        else
            QTest::keyClicks(e, text);
    }
    // Types into the option list's text part.
    void typeOption(const QString &text)
    {
        QLineEdit *e = c<QComboBox>("cbxOpt")->lineEdit();
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, text);
    }
    // Picks an item from the option list's drop-down: pointer onto it, then Enter.
    void pick(int index)
    {
        auto *list = c<QComboBox>("cbxOpt");
        list->showPopup();
        QAbstractItemView *view = list->view();
        const QModelIndex item = view->model()->index(index, 0);
        QTest::mouseMove(view->viewport(), view->visualRect(item).center());
        if (view->currentIndex() != item)
            view->setCurrentIndex(item); // the offscreen pointer may not hover
        QTest::keyClick(view, Qt::Key_Return);
    }

    // Opens the port with the port frame's values; true when it is open.
    bool openPort()
    {
        click("btnComOpen");
        return w->ComPort1->Connected();
    }
    bool focusOnOptionList() const
    {
        QWidget *f = QApplication::focusWidget();
        auto *list = c<QComboBox>("cbxOpt");
        return f && (f == list || f == list->lineEdit());
    }

    // Everything the far end has read once a marker written after it has
    // arrived, the marker left off: shows that nothing else was sent.
    QByteArray lineBytes()
    {
        static const QByteArray marker = "#end#";
        w->ComPort1->SendString(marker);
        QDeadlineTimer guard(10000); // a hang guard, not a timing assertion
        QByteArray all = m_pty->received();
        while (!all.endsWith(marker) && !guard.hasExpired()) {
            m_pty->waitForBytes(all.size() + 1, int(guard.remainingTime()));
            all = m_pty->received();
        }
        if (!all.endsWith(marker))
            return all + "<no marker>";
        all.chop(marker.size());
        return all;
    }

    Pty &pty() { return *m_pty; }
    ScriptedDialogs &dialogs() { return *dialogs_; }

    TTolvane *w = nullptr;

private:
    std::unique_ptr<Pty> m_pty;
    std::unique_ptr<PortNames::VirtualPortRegistration> m_registration;
    std::unique_ptr<Startup> m_startup;
    ScriptedDialogs *dialogs_ = nullptr;
};
