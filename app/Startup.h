#pragma once

#include <memory>

#include "util/Dialogs.h"

class TTolvane;
class TAboutBox;

// Start-up after the application object exists: the title, the main window,
// the About window, then the main window shown.
class Startup {
public:
    explicit Startup(std::unique_ptr<Dialogs> dialogs = nullptr);
    ~Startup();
    void show();
    TTolvane *window() const { return m_window.get(); }

private:
    std::unique_ptr<TTolvane> m_window;
    std::unique_ptr<TAboutBox> m_about;
};
