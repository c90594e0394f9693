#pragma once

#include <QtTest>

#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>

#include "app/Startup.h"
#include "app/Tolvane.h"
#include "components/ComTerminal.h"
#include "components/Memo.h"
#include "support/ScriptedDialogs.h"

// The main window as the operator meets it, with scripted boxes and a private folder.
class WindowFixture {
public:
    WindowFixture()
    {
        auto dialogs = std::make_unique<ScriptedDialogs>();
        d = dialogs.get();
        m_startup = std::make_unique<Startup>(std::move(dialogs));
        m_startup->show();
        if (!QTest::qWaitForWindowExposed(w()))
            qFatal("main window not exposed");
    }

    TTolvane *w() const { return m_startup->window(); }
    template <typename T = QWidget> T *c(const char *name) const
    {
        T *widget = w()->control<T>(name);
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }
    TMemo *memo() const { return c<TMemo>("memCom"); }
    QPushButton *button(const char *name) const { return c<QPushButton>(name); }
    void click(const char *name) const { QTest::mouseClick(button(name), Qt::LeftButton); }

    // A block as the port hands it to the terminal.
    void receive(const QByteArray &block) const
    {
        c<TComTerminal>("ComTerminal1")->receiveBlock(block);
    }

    // The operator picks an item of the option list from its drop-down.
    void pick(int index) const
    {
        auto *opt = c<QComboBox>("cbxOpt");
        opt->showPopup();
        QAbstractItemView *view = opt->view();
        view->setCurrentIndex(opt->model()->index(index, 0));
        QTest::keyClick(view, Qt::Key_Return);
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString folder() const { return m_dir.path(); }

    ScriptedDialogs *d = nullptr;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Startup> m_startup;
};

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline QByteArray allBytes()
{
    QByteArray all(256, Qt::Uninitialized);
    for (int b = 0; b < 256; ++b)
        all[b] = char(b);
    return all;
}

// What the terminal hands on for a received block: an LF after every CR.
inline QByteArray withAppendedLF(QByteArray block)
{
    return block.replace("\r", "\r\n");
}
