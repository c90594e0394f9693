#include "app/Startup.h"

#include <QApplication>
#include <QFont>

#include "app/About.h"
#include "app/AppIcon.h"
#include "app/MessageBoxes.h"
#include "app/Tolvane.h"

Startup::Startup(std::unique_ptr<Dialogs> dialogs)
{
    // The design's fonts, by the nearest metric-compatible faces a Linux desktop has.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("MS Serif"),
                               {QStringLiteral("Liberation Serif"),
                                QStringLiteral("Times New Roman"), QStringLiteral("DejaVu Serif")});
    // The title names the boxes; no display name, so the window caption stays as designed.
    QApplication::setApplicationName(applicationTitle());
    QApplication::setWindowIcon(appIcon());
    m_window = std::make_unique<TTolvane>(std::move(dialogs));
    m_about = std::make_unique<TAboutBox>();
    AboutBox = m_about.get();
}

Startup::~Startup()
{
    AboutBox = nullptr;
}

void Startup::show()
{
    m_window->show();
}
