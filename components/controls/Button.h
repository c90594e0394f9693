#pragma once

#include <QPushButton>

// A push button as the window's design has them: Enter presses the button that
// has the focus, and an accelerator letter that two visible buttons share
// presses one of them (the later in tab order) instead of only moving focus.
class TButton : public QPushButton {
    Q_OBJECT

public:
    explicit TButton(QWidget *parent = nullptr);

protected:
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
};
