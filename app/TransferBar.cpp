/*
 * Shows one line of text and a Stop button over a pane's lower edge. The object keeps only the
 * label and the button; the static functions turn byte counts, the way a transfer ended or the
 * board's raw bytes into text, which reaches the label only through setText. Block counts, rate
 * and time left come from BlockTransfer::figures.
 */
#include "app/TransferBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "util/CodePage.h"

TransferBar::TransferBar(QWidget *parent)
    : QFrame(parent)
    , m_text(new QLabel(this))
    , m_stop(new QPushButton(QStringLiteral("Stop"), this))
{
    setObjectName(QStringLiteral("transferBar"));
    m_text->setObjectName(QStringLiteral("transferBarText"));
    m_stop->setObjectName(QStringLiteral("btnTransferStop"));
    // A click on Stop leaves the keyboard focus where it was.
    m_stop->setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(m_text, 1);
    row->addWidget(m_stop);
    hide();
}

void TransferBar::placeOver(const QWidget &pane)
{
    const int height = std::max(m_stop->sizeHint().height(), fontMetrics().height() + 2);
    const QRect g = pane.geometry();
    // QRect::bottom() is top + height - 1, hence the + 1: a pane from 100, 200 high, has bottom
    // 299, so a bar of 24 covers 276 to 299.
    setGeometry(g.left(), g.bottom() + 1 - height, g.width(), height);
    raise();
}

void TransferBar::setText(const QString &text)
{
    m_text->setText(text);
}

QString TransferBar::text() const
{
    return m_text->text();
}

namespace {

QString blocksText(qsizetype n)
{
    return n == 1 ? QStringLiteral("1 block") : QStringLiteral("%1 blocks").arg(n);
}

} // namespace

QString TransferBar::progressText(qsizetype written, qsizetype total, int32_t blockSize,
                                  qint64 elapsedMs)
{
    const BlockTransfer::Figures f = BlockTransfer::figures(written, total, blockSize, elapsedMs);
    QString text = QStringLiteral("%1 of %2 sent").arg(f.blocksSent).arg(blocksText(f.blocks));
    // A negative figure is left out of the text.
    if (f.bytesPerSecond >= 0)
        text += QStringLiteral(", %1 bytes/s").arg(f.bytesPerSecond);
    if (f.secondsLeft >= 0)
        text += QStringLiteral(", %1 left").arg(BlockTransfer::clockText(f.secondsLeft));
    return text;
}

QString TransferBar::endText(BlockTransfer::End end, qsizetype written, qsizetype total,
                             int32_t blockSize, qint64 elapsedMs)
{
    switch (end) {
    case BlockTransfer::End::Done:
        // Only the block count is taken from the figures, so the elapsed time can be 0 here.
        return QStringLiteral("%1 sent in %2")
            .arg(blocksText(BlockTransfer::figures(written, total, blockSize, 0).blocks),
                 BlockTransfer::clockText(elapsedMs / 1000));
    case BlockTransfer::End::Stopped:
        return QStringLiteral("Stopped after %1 of %2 bytes").arg(written).arg(total);
    case BlockTransfer::End::Failed:
        break;
    }
    return QStringLiteral("Failed after %1 of %2 bytes").arg(written).arg(total);
}

QString TransferBar::firstLine(const QByteArray &received)
{
    QByteArray line;
    for (qsizetype i = 0; i < received.size(); ++i) {
        // Unsigned, so that bytes from 0x80 up pass the 0x20 test below and reach the code page.
        const auto c = uchar(received[i]);
        if (c == '\r' || c == '\n') {
            // Blank lines are skipped: "\r\nOK\r\n" gives "OK" at its second CR.
            if (!line.trimmed().isEmpty())
                return CodePage::toUnicode(line.trimmed());
            line.clear();
        } else if (c == 0x1B) {
            // A control sequence runs to its final byte; any other escape takes one byte.
            if (i + 1 < received.size() && received[i + 1] == '[') {
                // For ESC [ 3 1 m, i goes from 0 to 2 and stops at 4, on the m, which the for loop
                // then steps past.
                i += 2;
                while (i < received.size() &&
                       (uchar(received[i]) < 0x40 || uchar(received[i]) > 0x7E))
                    ++i;
            } else {
                ++i;
            }
        } else if (c >= 0x20 && c != 0x7F) {
            line += char(c);
        }
    }
    return {};
}
