/*
 * Draws two stacked arrow buttons and turns a held mouse button into repeated handler calls. A
 * press records its half, starts the timer and fires once; each timeout goes through repeat(),
 * which fires again only while the pointer is on that half. m_pressed and m_inside together decide
 * both the firing and the sunken look, and a release or a failed handler ends the hold.
 */
#include "components/SpinButton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

#include "util/Guard.h"

TSpinButton::TSpinButton(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    m_timer.setSingleShot(false);
    connect(&m_timer, &QTimer::timeout, this, &TSpinButton::repeat);
}

TSpinButton::Half TSpinButton::halfAt(const QPoint &pos) const
{
    if (!rect().contains(pos))
        return Half::None;
    // At height 25 the split is 12: rows 0 to 11 are Up, 12 to 24 Down.
    return pos.y() < height() / 2 ? Half::Up : Half::Down;
}

void TSpinButton::fire()
{
    const auto &handler = m_pressed == Half::Up ? OnUpClick : OnDownClick;
    if (handler && !Guard::guarded(handler)) {
        m_timer.stop();
        m_pressed = Half::None;
        update();
    }
}

void TSpinButton::repeat()
{
    // Replaces the 400 ms first delay with the repeat rate, whether or not this tick fires.
    m_timer.setInterval(100);
    if (m_inside)
        fire();
}

void TSpinButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = halfAt(event->position().toPoint());
    if (m_pressed == Half::None)
        return;
    m_inside = true;
    update();
    // Started before fire(), so that a handler failing on the first click can still stop it.
    m_timer.start(400);
    fire();
}

void TSpinButton::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressed == Half::None)
        return;
    const bool inside = halfAt(event->position().toPoint()) == m_pressed;
    // The timer runs on while the pointer is outside, so coming back resumes the clicks without a
    // new press.
    if (inside != m_inside) {
        m_inside = inside;
        update();
    }
}

void TSpinButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_timer.stop();
    m_pressed = Half::None;
    update();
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
        // m_inside can stay true after a release, so m_pressed must match as well.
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
