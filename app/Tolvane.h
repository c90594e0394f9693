#pragma once

#include <QByteArray>
#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "app/Dialogs.h"
#include "components/portsetup/ComSetup.h"
#include "components/serialport/ComPort.h"
#include "protocol/BlockTransfer.h"
#include "seriallink/portlog/PortLog.h"
#include "ui_Tolvane.h"
#include "util/Guard.h"
#include "workspace/Capture.h"

class PortControl;
class QShortcut;
class TransferBar;

// The main window: every control of the tool, its three fields and the handlers.
class TTolvane : public QMainWindow, private Ui::TTolvane {
    Q_OBJECT

public:
    // The window uses dialogs for every box; nullptr means the real message boxes.
    explicit TTolvane(std::unique_ptr<Dialogs> dialogs = nullptr, QWidget *parent = nullptr);
    ~TTolvane() override;

    // The window's parts, for tests and benchmarks.
    Dialogs &dialogs() const { return *m_dialogs; }
    TComPort *port() const { return ComPort1; }
    // Every block the terminal handed on since the start or the editor's Clear.
    Capture &capture() { return strRxText; }
    const Capture &capture() const { return strRxText; }
    // The option code that Send and Send&Text put into the command line.
    const QByteArray &optionCode() const { return strOption; }
    // Whether the editor's text changed since it was last loaded, saved or cleared.
    bool memoChanged() const { return bMemoChanged; }
    void setMemoChanged(bool changed) { bMemoChanged = changed; }
    // The file dialogs' settings, with the file last chosen.
    const FileDialogSettings &saveDialog() const { return SaveDialog1; }
    const FileDialogSettings &openDialog() const { return OpenDialog1; }
    // A control by its name, for tests and checks that find controls as the operator does.
    template <typename T> T *control(const char *name) const
    {
        return findChild<T *>(QLatin1String(name));
    }
    bool transferRunning() const { return m_transfer->running(); }
    // Send&Text's transfer, one for the window's life: its signals show where it is.
    BlockTransfer &transfer() const { return *m_transfer; }
    // How long the transfer bar waits for the board's first line after the last byte.
    void setAnswerWaitMs(int ms) { m_answerWaitMs = ms; }
    // Runs the port's setup form in place of its exec(), for tests that drive the form.
    void setPortSetupRunner(PortSetupRunner runner) { m_portSetupRunner = std::move(runner); }

    // Handlers, as the window's design wires them.
    void FormCreate();
    void FormShow();
    void Button1Click();
    void btnSendClick();
    void SpinButton1UpClick();
    void SpinButton1DownClick();
    void edAddrChange();
    void cbxOptChange();
    void edOptSelChange();
    void Button2Click();
    void Button3Click();
    void btnSendLogClick();
    void btnEditorClick();
    void btnCloseMemoClick();
    void ComTerminal1StrRecieved(QByteArray &Str);
    void btnLoadClick();
    void btnSaveLogClick();
    void btnClearLogClick();
    void btnCopyClick();
    void btnPasteClick();
    void memComChange();
    void btnExitClick();
    void btnComOpenClick();
    void btnComSetupClick();
    void btnCommSaveClick();
    void btnComLoadClick();
    void btnClearTermClick();
    void btnTermSetupClick();

signals:
    // A Send&Text transfer has ended and the window has done what follows its end.
    void transferEnded();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    char GetCharAt(const QByteArray &s, int position) const;
    void wire();
    // The window as big as its content at the screen's scale, and where the design puts it
    // unless that leaves part of it off the screen.
    void fitToScale();
    void placeOnScreen();
    // lblComm shows the port's name.
    void showPortName();
    void optionTextEdited(const QString &text);
    // The save-changes prompt; false when the operator cancelled.
    bool saveChangesPrompt();
    // Start key, block count and address from the controls, with this option code.
    QByteArray commandLine(const QByteArray &option) const;
    // Shows the notice unless it is empty; true when shown.
    bool refused(const QString &notice);
    void transferFinished(BlockTransfer::End end);
    // Stop on the bar, or Esc.
    void stopTransfer();
    void showTransferProgress();
    // The bar's end line with the board's answer; it goes a few seconds later.
    void showTransferAnswer(const QString &answer);
    // The checks before a command goes out: no running transfer, the port open.
    bool readyToSend();
    // The address test of Send and Send&Text; false after its notice.
    bool addressAccepted(int32_t blockSize);

    // Fields of the window that live between events.
    QByteArray strOption;
    Capture strRxText;
    bool bMemoChanged = false;
    TComPort *ComPort1 = nullptr;
    FileDialogSettings SaveDialog1;
    FileDialogSettings OpenDialog1;
    int m_answerWaitMs = 2000;

    std::unique_ptr<Dialogs> m_dialogs;
    // Goes before the port it watches: it may not see the port's end.
    std::unique_ptr<PortControl> m_portControl;
    Guard::ErrorSink m_previousSink;
    PortSetupRunner m_portSetupRunner;
    bool m_shown = false;
    qreal m_scale = 1;
    BlockTransfer *m_transfer = nullptr;
    std::optional<PortLog::Transfer> m_transferLog; // the session log's view of it
    TransferBar *m_bar = nullptr;
    QShortcut *m_stopKey = nullptr;
    int32_t m_transferBlockSize = 1;
    QTimer m_barTimer;    // the figures, a few times a second
    QTimer m_answerTimer; // the wait for the board's answer
    QTimer m_barHide;
    QString m_endText; // how the transfer ended, until the answer is there
    bool m_awaitingAnswer = false;
    QByteArray m_answer; // received since the last byte
    bool m_closing = false;
};
