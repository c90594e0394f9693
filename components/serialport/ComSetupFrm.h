#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "components/serialport/PortList.h"

class QComboBox;
class QPushButton;
class TComPort;

namespace Ui {
class TComSetupFrm;
}

// The port's setup dialog: six lists of line settings, "OK" and "Cancel".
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
    QPushButton *btnOK() const;
    QPushButton *btnCancel() const;

    // Fills the lists and selects the port's present values; a port name not
    // in the list leaves the "Port" list with nothing selected. Each port's
    // description is the list's second column; name and description are the
    // tool tip of the entry and, once chosen, of the box.
    void load(const QList<PortList::Port> &ports, const TComPort &port);
    // Applies, in list order, each choice that differs from the port's present
    // value, as one grouped update. "Port" with nothing chosen keeps the name.
    void apply(TComPort &port) const;

    // Runs the dialog modally; true when it ended with "OK".
    bool run();

    // Tests drive the dialog through a hook that runs in place of exec(): the
    // form is shown, the hook clicks what it likes, and the result stands.
    using ExecHook = std::function<void(TComSetupFrm &)>;
    static ExecHook setExecHook(ExecHook hook); // returns the previous one

private:
    std::unique_ptr<Ui::TComSetupFrm> m_ui;
};
