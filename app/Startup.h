#pragma once

#include <memory>

#include "app/Dialogs.h"

class TTolvane;
class TAboutBox;
class QSocketNotifier;

// Start-up after the application object exists: the title, the main window,
// the About window, then the main window shown.
class Startup {
public:
    explicit Startup(std::unique_ptr<Dialogs> dialogs = nullptr);
    ~Startup();
    void show();
    // SIGTERM, SIGINT and SIGHUP end the program as the window's close box
    // does, so the port is closed and its lock file removed: also in the
    // middle of a write, a transfer or a modal box.
    void endOnStopSignals();
    TTolvane *window() const { return m_window.get(); }

private:
    std::unique_ptr<TTolvane> m_window;
    std::unique_ptr<TAboutBox> m_about;
    std::unique_ptr<QSocketNotifier> m_stopNotifier;
};
