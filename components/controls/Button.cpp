/*
 * Adapts a push button's keyboard handling: a plain Enter clicks the focused button, and a shared
 * accelerator letter is settled by walking the window's focus chain and comparing the letters
 * mnemonic() finds in the captions.
 */
#include "components/controls/Button.h"

#include <QKeyEvent>
#include <QShortcutEvent>

namespace {

QChar mnemonic(const QString &text)
{
    // "&&" stands for a literal ampersand and is skipped as a pair: "A&&B &Copy" gives C. Stopping
    // one short of the end keeps text[i + 1] in range.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (text[i + 1] != QLatin1Char('&'))
                return text[i + 1].toUpper();
            ++i;
        }
    }
    return {};
}

} // namespace

TButton::TButton(QWidget *parent)
    : QPushButton(parent)
{
    setAutoDefault(false);
}

bool TButton::event(QEvent *e)
{
    if (e->type() == QEvent::Shortcut && static_cast<QShortcutEvent *>(e)->isAmbiguous()) {
        // Pick the visible, enabled button with this letter that comes last in the focus chain.
        const QChar letter = mnemonic(text());
        TButton *chosen = nullptr;
        // Later matches overwrite earlier ones, so the result is the same whichever of the buttons
        // gets the event.
        for (QWidget *w = window()->nextInFocusChain(); w && w != window();
             w = w->nextInFocusChain()) {
            auto *b = qobject_cast<TButton *>(w);
            if (b && b->isVisible() && b->isEnabled() && mnemonic(b->text()) == letter)
                chosen = b;
        }
        if (chosen)
            chosen->click();
        // Consumed even when no button was chosen, so the base class does not act on it.
        return true;
    }
    return QPushButton::event(e);
}

void TButton::keyPressEvent(QKeyEvent *e)
{
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        e->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    QPushButton::keyPressEvent(e);
}
