#pragma once

#include <QtTest>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>

#include "app/Startup.h"
#include "app/Tolvane.h"
#include "components/controls/ComLed.h"
#include "components/memoview/Memo.h"
#include "components/terminalview/ComTerminal.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

// The main window as the operator meets it, shown, with a private folder. Its boxes
// are scripted (d records them) unless the real ones are asked for.
class WindowFixture {
public:
    enum class Boxes { Scripted, Real };
    explicit WindowFixture(Boxes boxes = Boxes::Scripted);
    ~WindowFixture();
    WindowFixture(const WindowFixture &) = delete;
    WindowFixture &operator=(const WindowFixture &) = delete;

    // False when the window did not come up: check it from init().
    bool ready() const { return m_ready; }
    // Makes the window the active one; true when it is.
    bool activate();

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
    void click(const char *name) const;

    // Replaces the edit's text by typing, as the operator does after selecting it all.
    void type(const char *edit, const QString &text) const;
    // The same, pressing "E" first when the edit is locked (the card parameters).
    void setEdit(const char *edit, const QString &text) const;
    // Types into the option list's text part.
    void typeOption(const QString &text) const;
    // Picks an item from the option list's drop-down: pointer onto it, then Enter.
    void pick(int index) const;
    bool focusOnOptionList() const;

    // Opens the port with the port frame's values; true when it is open.
    bool openPort() const;
    // A block as the port hands it to the terminal.
    void receive(const QByteArray &block) const;

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString folder() const { return m_dir.path(); }
    // Where the real file dialogs start: the root folder stands in a folder of the test's own.
    QString startFolder() const { return path(QStringLiteral("root")); }

    ScriptedDialogs *d = nullptr;

protected:
    // Ends the window early, for a fixture whose parts must outlive it.
    void closeWindow() { m_startup.reset(); }
    bool m_ready = false;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Startup> m_startup;
};

// What the terminal hands on for a received block: an LF after every CR.
inline QByteArray withAppendedLF(QByteArray block)
{
    return block.replace("\r", "\r\n");
}
