#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "components/serialport/ComPort.h"
#include "components/serialport/PortList.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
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
    // The session log: the group's own check box turns it on.
    QGroupBox *gbLog() const;
    QLineEdit *edLogFolder() const; // empty: the default folder, shown greyed
    QPushButton *btnLogFolder() const;
    QCheckBox *cbLogTimestamps() const;
    // Runs the folder dialog for the log folder button: given the present folder, gives
    // the chosen one or an empty text. Tests give their own.
    using FolderChooser = std::function<QString(QWidget *parent, const QString &folder)>;
    void setFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }
    QPushButton *btnOK() const;
    QPushButton *btnCancel() const;
    // Says what a typed port name means, or why "OK" does not take it.
    QLabel *lblNote() const;

    // Fills the lists and selects the given values; a port name not in the
    // list leaves the "Port" list with nothing selected (a network port's
    // name stays in its box, as typed). Each port's description is the
    // list's second column; name and description are the tool tip of the
    // entry and, once chosen, of the box.
    void load(const QList<PortList::Port> &ports, const PortSettings &settings);
    // The choices; "Port" with nothing chosen keeps the name given to load().
    PortSettings settings() const;

    // The "Port" box takes a name from its list or a network port's name
    // (rfc2217://HOST:PORT, socket://HOST:PORT) typed in; "OK" refuses any
    // other text, saying why in the note. Empty: nothing chosen.
    bool portAcceptable();

private:
    // The name "OK" takes from the "Port" box (empty: none); false, with
    // the reason, for a text it refuses.
    bool portChoice(QString &name, QString *reason) const;
    void showNote(const QString &text);
    void portTyped(const QString &text);

    std::unique_ptr<Ui::TComSetupFrm> m_ui;
    PortSettings m_loaded;
    FolderChooser m_chooseFolder;
};
