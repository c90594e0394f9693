#include "app/Startup.h"

#include <QApplication>
#include <QFont>
#include <QSocketNotifier>

#include "app/About.h"
#include "app/AppIcon.h"
#include "app/MessageBoxes.h"
#include "app/Tolvane.h"
#include "util/StopSignals.h"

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

void Startup::endOnStopSignals()
{
    StopSignals::install();
    if (StopSignals::fd() < 0 || m_stopNotifier)
        return;
    m_stopNotifier = std::make_unique<QSocketNotifier>(StopSignals::fd(), QSocketNotifier::Read);
    QObject::connect(m_stopNotifier.get(), &QSocketNotifier::activated, m_window.get(), [this] {
        // The descriptor stays readable: once is enough.
        m_stopNotifier->setEnabled(false);
        m_window->close();
        // The close box ends the program with its last window; a signal ends it
        // whatever else is open.
        QCoreApplication::exit(0);
    });
}
