/*
 * Builds a small fixed-size dialog by hand, without a form file, and shows it on request without
 * blocking the caller. The constructor lays everything out once, and showAbout() then reuses the
 * same window each time. The OK button leads through OKButtonClick() to close(), which only hides
 * the window, so a later showAbout() finds it intact.
 */
#include "app/About.h"

#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "app/AppIcon.h"

// Non-owning: Startup holds the object, sets this once the box is built and resets it to null in
// its destructor, so users test it first.
TAboutBox *AboutBox = nullptr;

namespace {

// The parent owns the returned label, so callers may ignore the pointer; only the disclaimer needs
// it, to set wrapping and alignment.
QLabel *label(QWidget *parent, const char *name, const QString &text, const QRect &place,
              const QColor &color, int pixels, bool bold)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(place);
    l->setTextFormat(Qt::PlainText);
    QFont f(QStringLiteral("MS Sans Serif"));
    // Pixels rather than points keep the text in step with the fixed pixel rectangles.
    f.setPixelSize(pixels);
    f.setBold(bold);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

} // namespace

TAboutBox::TAboutBox(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About Tolvane"));
    setFixedSize(256, 213);
    setModal(false);
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Dark));
    setPalette(pal);
    setAutoFillBackground(true);

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setGeometry(8, 8, 241, 177);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setLineWidth(1);
    panel->setMidLineWidth(1);
    panel->setFocusPolicy(Qt::NoFocus);

    auto *icon = new QLabel(panel);
    icon->setObjectName(QStringLiteral("ProgramIcon"));
    icon->setGeometry(16, 16, 33, 33);
    icon->setPixmap(appIcon().pixmap(32, 32));

    label(panel, "ProductName", QStringLiteral("Tolvane Ver 1.0D"), QRect(80, 16, 122, 16),
          QColor(0, 0, 128), 13, true);
    label(panel, "Label1", QStringLiteral("https://tolvane.example.org"), QRect(24, 72, 188, 13),
          QColor(255, 255, 0), 11, true);
    QLabel *disclaimer =
        label(panel, "Label3",
              QStringLiteral("The authors assume no liability whatsoever for any harm or damage, "
                             "implied or implicit, caused by the use of this application."),
              QRect(6, 96, 217, 52), palette().color(QPalette::WindowText), 11, false);
    disclaimer->setWordWrap(true);
    disclaimer->setAlignment(Qt::AlignCenter);
    label(panel, "Label4", QStringLiteral("NOT FOR COMMERCIAL USE"), QRect(31, 156, 170, 13),
          QColor(128, 0, 0), 11, true);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(95, 188, 50, 21);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);
}

void TAboutBox::showAbout()
{
    // With a screen area of 1920x1080 at 0,0 the centre is (959, 539); less the box's own (127,
    // 106), that puts it at (832, 433).
    if (!m_placed) {
        // Centred the first time; afterwards it stays where the operator left it.
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
        m_placed = true;
    }
    show();
    raise();
    activateWindow();
    // Focus returns to OK on each call, also when the window was already open.
    OKButton->setFocus();
}

void TAboutBox::OKButtonClick()
{
    close();
}

void TAboutBox::keyPressEvent(QKeyEvent *event)
{
    // No cancel button: Esc does nothing.
    if (event->key() == Qt::Key_Escape) {
        // QDialog's own handler would reject, and so hide, the dialog on Esc; returning here keeps
        // it from running.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
