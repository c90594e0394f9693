#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The About window: created hidden at start-up, shown without blocking, hidden
// again (never destroyed) when closed.
class TAboutBox : public QDialog {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget *parent = nullptr);

    // Shows the window, or brings it to the front when it is already shown.
    void showAbout();
    void OKButtonClick();

    QPushButton *OKButton = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_placed = false;
};

// The program-wide About window.
extern TAboutBox *AboutBox;
