#include "components/controls/ComLed.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPixmap>
#include <QRadialGradient>
#include <array>

namespace {

QColor kindColor(TLedKind kind)
{
    switch (kind) {
    case TLedKind::lkRedLight:
        return QColor(255, 40, 40);
    case TLedKind::lkGreenLight:
        return QColor(40, 230, 40);
    case TLedKind::lkYellowLight:
        return QColor(255, 230, 0);
    case TLedKind::lkBlueLight:
        return QColor(60, 120, 255);
    }
    return Qt::white;
}

// The lamp's disc, its outline drawn on the edge.
const QRectF kDisc(6.5, 2.5, 12, 12);

// The lit and dark pictures of each colour, drawn once.
const QPixmap &picture(TLedKind kind, bool lit)
{
    static std::array<QPixmap, 8> cache;
    QPixmap &pm = cache[std::size_t(kind) * 2 + (lit ? 1 : 0)];
    if (pm.isNull()) {
        pm = QPixmap(25, 17);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor base = kindColor(kind);
        const QColor body = lit ? base : base.darker(400);
        const QRectF &r = kDisc;
        QRadialGradient g(r.center() - QPointF(2, 2), 7);
        g.setColorAt(0, lit ? base.lighter(170) : body.lighter(130));
        g.setColorAt(1, body);
        p.setPen(QPen(QColor(40, 40, 40), 1));
        p.setBrush(g);
        p.drawEllipse(r);
    }
    return pm;
}

} // namespace

TComLed::TComLed(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

QRect TComLed::lampRect()
{
    // The outline's pen is a pixel wide, half of it outside the disc.
    return kDisc.adjusted(-0.5, -0.5, 0.5, 0.5).toAlignedRect();
}

void TComLed::setKind(TLedKind k)
{
    m_kind = k;
    update();
}

void TComLed::setState(bool lit)
{
    // The picture only changes with the state; the events are handled every time.
    if (lit != m_lit) {
        m_lit = lit;
        repaint();
    }
    QCoreApplication::processEvents();
}

void TComLed::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawPixmap(0, 0, picture(m_kind, m_lit));
}
