/*
 * Moves a TermSettings value into the widgets of a dialog and reads it back out. The constructor
 * builds the widgets, bounds the spin boxes and loads default settings; a caller puts in its own
 * with setSettings, runs the dialog and reads settings() after it was accepted. The widgets alone
 * hold the choices.
 */
#include "components/terminalview/ComTrmSetForm.h"

#include "components/terminal/TerminalScreen.h"
#include "ui_ComTrmSetForm.h"

TComTrmSetForm::TComTrmSetForm(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TComTrmSetForm>())
{
    m_ui->setupUi(this);
    // A spin box clamps setValue to its range, so the limits must be set before setSettings runs:
    // under an upper limit of 99, a value of 132 would end up as 99.
    m_ui->spColumns->setRange(1, TerminalScreen::MaxColumns);
    m_ui->spRows->setRange(1, TerminalScreen::MaxRows);
    connect(m_ui->btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    setSettings(TermSettings{});
}

// Defaulted here, where the Ui class is complete, because unique_ptr needs the full type to delete
// it.
TComTrmSetForm::~TComTrmSetForm() = default;

void TComTrmSetForm::setSettings(const TermSettings &s)
{
    m_ui->cbLocalEcho->setChecked(s.localEcho);
    m_ui->cbSendLF->setChecked(s.sendLF);
    m_ui->cbWrapLines->setChecked(s.wrapLines);
    m_ui->cbForce7Bit->setChecked(s.force7Bit);
    m_ui->cbAppendLF->setChecked(s.appendLF);
    (s.caret == TTermCaret::tcBlock ? m_ui->rbBlock : m_ui->rbUnderline)->setChecked(true);
    switch (s.emulation) {
    case TTermEmulation::teVT100orANSI:
        m_ui->rbVT100->setChecked(true);
        break;
    case TTermEmulation::teVT52:
        m_ui->rbVT52->setChecked(true);
        break;
    case TTermEmulation::teNone:
        m_ui->rbNone->setChecked(true);
        break;
    }
    m_ui->spColumns->setValue(s.columns);
    m_ui->spRows->setValue(s.rows);
    (s.arrowKeys == TArrowKeys::akTerminal ? m_ui->rbTerminalKeys : m_ui->rbWindowsKeys)
        ->setChecked(true);
}

TermSettings TComTrmSetForm::settings() const
{
    TermSettings s;
    s.localEcho = m_ui->cbLocalEcho->isChecked();
    s.sendLF = m_ui->cbSendLF->isChecked();
    s.wrapLines = m_ui->cbWrapLines->isChecked();
    s.force7Bit = m_ui->cbForce7Bit->isChecked();
    s.appendLF = m_ui->cbAppendLF->isChecked();
    s.caret = m_ui->rbBlock->isChecked() ? TTermCaret::tcBlock : TTermCaret::tcUnderline;
    // The VT100 choice is the fallback, so a form with none of these buttons checked still yields
    // a valid emulation.
    if (m_ui->rbVT52->isChecked())
        s.emulation = TTermEmulation::teVT52;
    else if (m_ui->rbNone->isChecked())
        s.emulation = TTermEmulation::teNone;
    else
        s.emulation = TTermEmulation::teVT100orANSI;
    s.columns = m_ui->spColumns->value();
    s.rows = m_ui->spRows->value();
    s.arrowKeys =
        m_ui->rbTerminalKeys->isChecked() ? TArrowKeys::akTerminal : TArrowKeys::akWindows;
    return s;
}
