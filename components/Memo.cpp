/*
 * Puts a byte-string interface on a plain text widget: text leaves through the code page with CRLF
 * breaks and comes in with them turned into the LF the widget uses. appendLine() is built on
 * Text() and setText(), so it converts the whole text each time.
 */
#include "components/Memo.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "util/CodePage.h"
#include "util/Exception.h"

TMemo::TMemo(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setPlainText(QStringLiteral("\n"));
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_silent)
            emit Change();
    });
}

QByteArray TMemo::Text() const
{
    QByteArray b = CodePage::fromUnicode(toPlainText());
    return b.replace('\n', "\r\n");
}

void TMemo::setText(const QByteArray &text)
{
    // Equal text returns early, which keeps the caret and the undo history and emits no Change.
    if (text == Text())
        return;
    QByteArray t = text;
    setPlainText(CodePage::toUnicode(t.replace("\r\n", "\n")));
}

void TMemo::Clear()
{
    // textChanged arrives inside clear(), so the flag holds Change back.
    m_silent = true;
    clear();
    m_silent = false;
}

void TMemo::appendLine(const QByteArray &line)
{
    const QByteArray t = Text();
    // "a" plus "b" gives "a\r\nb" with no closing break; "a\r\n" plus "b" gives "a\r\nb\r\n".
    setText(t.isEmpty() || t.endsWith("\r\n") ? t + line + "\r\n" : t + "\r\n" + line);
}

bool TMemo::clipboardHasText()
{
    const QMimeData *m = QGuiApplication::clipboard()->mimeData();
    return m && m->hasText();
}

void TMemo::LoadFromFile(const QString &path)
{
    throw EFileError(QStringLiteral("Cannot open file \"%1\". Not supported yet").arg(path));
}

void TMemo::SaveToFile(const QString &path)
{
    throw EFileError(QStringLiteral("Cannot create file \"%1\". Not supported yet").arg(path));
}
