#pragma once

#include <QDialog>
#include <memory>

#include "components/serialport/ComPort.h"
#include "components/serialport/PortList.h"

class QCheckBox;
class QComboBox;
class QPushButton;

namespace Ui {
class TComSetupFrm;
}

// The port's modal setup dialog: six lists of line settings, "OK" and
// "Cancel". Shows a set of settings and gives back the operator's choices;
// the caller applies them on "OK".
class TComSetupFrm : public QDialog {
    Q_OBJECT

public:
    explicit TComSetupFrm(QWidget *parent = nullptr);
    ~TComSetupFrm() override;

    QComboBox *cbPort() const;
    QComboBox *cbBaudRate() const;
    QComboBox *cbDataBits() const;
    QComboBox *cbStopBits() const;
    QComboBox *cbParity() const;
    QComboBox *cbFlowControl() const;
    QCheckBox *cbReconnect() const;
    QPushButton *btnOK() const;
    QPushButton *btnCancel() const;

    // Fills the lists and selects the given values; a port name not in the
    // list leaves the "Port" list with nothing selected. Each port's
    // description is the list's second column; name and description are the
    // tool tip of the entry and, once chosen, of the box.
    void load(const QList<PortList::Port> &ports, const PortSettings &settings);
    // The choices; "Port" with nothing chosen keeps the name given to load().
    PortSettings settings() const;

private:
    std::unique_ptr<Ui::TComSetupFrm> m_ui;
    PortSettings m_loaded;
};
