/*
 * Draws two stacked arrow buttons and repeats a handler while one is held, arming a single-shot
 * timer anew after each click. A press calls click(), which runs the handler and arms the timer
 * only if the same half is still held; repeat() then clicks again or, with the pointer outside,
 * just waits another round. letGo() is the one way a hold ends, reached by a release, a failed
 * handler or the window being blocked. During a hold the button filters its window's events to
 * notice the blocking.
 */
#include "components/controls/SpinButton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

#include "util/Guard.h"

TSpinButton::TSpinButton(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // Single-shot, so that the next delay is counted from the end of a handler, however long it
    // ran.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TSpinButton::repeat);
}

TSpinButton::Half TSpinButton::halfAt(const QPoint &pos) const
{
    if (!rect().contains(pos))
        return Half::None;
    return pos.y() < height() / 2 ? Half::Up : Half::Down;
}

void TSpinButton::click(int nextDelay)
{
    // No tick while the handler runs: a box it shows runs the event loop, and the
    // next click must not come from inside the box.
    m_timer.stop();
    const Half half = m_pressed;
    // A copy, so the running function stays intact if the handler assigns a new one to OnUpClick
    // or OnDownClick.
    const std::function<void()> handler = half == Half::Up ? OnUpClick : OnDownClick;
    m_clicking = true;
    const bool ok = !handler || Guard::guarded(handler);
    m_clicking = false;
    if (!ok) {
        letGo();
        return;
    }
    // Released, or taken by a box, while the handler ran: that was the last click.
    if (m_pressed == half)
        m_timer.start(nextDelay);
}

void TSpinButton::repeat()
{
    if (m_pressed == Half::None)
        return;
    if (m_inside)
        click(100);
    else
        m_timer.start(100);
}

void TSpinButton::letGo()
{
    m_timer.stop();
    m_pressed = Half::None;
    // m_window is a QPointer and turns null if the window is destroyed during the hold. It is null
    // too when no hold is on, so a second letGo() does no harm.
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = nullptr;
    update();
}

bool TSpinButton::eventFilter(QObject *watched, QEvent *event)
{
    // If the handler itself opens the box, this runs inside click() and clears m_pressed, so
    // click() does not arm the timer again.
    if (watched == m_window && event->type() == QEvent::WindowBlocked)
        letGo();
    // Only watches; the window still gets its event.
    return false;
}

void TSpinButton::mousePressEvent(QMouseEvent *event)
{
    // A press that reaches us while the last click's handler still runs starts nothing.
    if (event->button() != Qt::LeftButton || m_clicking)
        return;
    m_pressed = halfAt(event->position().toPoint());
    if (m_pressed == Half::None)
        return;
    m_inside = true;
    m_window = window();
    // Installed before click(), because the first handler call may already open a box.
    m_window->installEventFilter(this);
    update();
    click(400);
}

void TSpinButton::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressed == Half::None)
        return;
    const bool inside = halfAt(event->position().toPoint()) == m_pressed;
    if (inside != m_inside) {
        // Only the flag changes; repeat() reads it at the next tick.
        m_inside = inside;
        update();
    }
}

void TSpinButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        letGo();
}

void TSpinButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int h = height() / 2;
    // The lower half takes the odd row: height 25 gives 12 and 13.
    const QRect halves[2] = {QRect(0, 0, width(), h), QRect(0, h, width(), height() - h)};
    for (int i = 0; i < 2; ++i) {
        QStyleOptionButton opt;
        opt.initFrom(this);
        opt.rect = halves[i];
        const bool down = m_inside && m_pressed == (i == 0 ? Half::Up : Half::Down);
        opt.state |= down ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawControl(QStyle::CE_PushButtonBevel, &opt, &p, this);
        QStyleOption arrow;
        arrow.initFrom(this);
        arrow.rect = halves[i].adjusted(3, 2, -3, -2);
        arrow.palette.setColor(QPalette::ButtonText, Qt::black);
        style()->drawPrimitive(i == 0 ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown,
                               &arrow, &p, this);
    }
}
