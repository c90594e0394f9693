#pragma once

#include <QDialog>
#include <memory>

#include "components/terminal/TerminalTypes.h"

namespace Ui {
class TComTrmSetForm;
}

// The terminal's modal setup form: shows a set of settings and gives back
// the operator's choices; the caller applies them on "OK".
class TComTrmSetForm : public QDialog {
    Q_OBJECT

public:
    explicit TComTrmSetForm(QWidget *parent = nullptr);
    ~TComTrmSetForm() override;

    void setSettings(const TermSettings &settings);
    TermSettings settings() const;

private:
    std::unique_ptr<Ui::TComTrmSetForm> m_ui;
};
