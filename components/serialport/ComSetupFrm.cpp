/*
 * Lets the operator change a port's line settings in a dialog. load() fills the boxes from the
 * port list and the port's present settings, run() shows the form and tells whether it was
 * accepted, and apply() writes the changed choices back as one grouped update. They are meant to
 * be called in that order. In the boxes other than the port's, an entry's index is the enum value
 * itself, so no separate mapping is kept.
 */
#include "components/serialport/ComSetupFrm.h"

#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTreeView>

#include <algorithm>

#include "components/serialport/ComPort.h"
#include "ui_ComSetupFrm.h"

namespace {

// Shared by all forms of the process; while it is set, run() calls it instead of starting the
// modal loop.
TComSetupFrm::ExecHook g_execHook;

// Entry i stands for enum value i, so the enum must count up from 0 without gaps; chosen() casts
// the index back the same way.
template <typename E, typename F> void fill(QComboBox *box, int count, F name, E present)
{
    for (int i = 0; i < count; ++i)
        box->addItem(name(static_cast<E>(i)));
    box->setCurrentIndex(static_cast<int>(present));
}

// True only for a selection that differs from the present setting. With no selection, value is
// left unwritten, so callers may read it only after true.
template <typename E> bool chosen(const QComboBox *box, E present, E &value)
{
    if (box->currentIndex() < 0)
        return false;
    value = static_cast<E>(box->currentIndex());
    return value != present;
}

} // namespace

TComSetupFrm::TComSetupFrm(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TComSetupFrm>())
{
    m_ui->setupUi(this);
    // The list shows each port's description in a second column; the box
    // itself shows, and the port keeps, only the name.
    QComboBox *box = m_ui->cbPort;
    // load() casts the box's view back to QTreeView, so the two places must agree on the type. The
    // box takes ownership of the view.
    auto *view = new QTreeView(box);
    view->setHeaderHidden(true);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setTextElideMode(Qt::ElideMiddle);
    box->setView(view);
    // Long stable names are read in full in the tool tip.
    box->setMaximumWidth(fontMetrics().averageCharWidth() * 80);
    // Without a selection the index is -1, itemData() gives an empty value and the tool tip is
    // cleared.
    connect(box, &QComboBox::currentIndexChanged, this,
            [box](int i) { box->setToolTip(box->itemData(i, Qt::ToolTipRole).toString()); });
    connect(m_ui->btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TComSetupFrm::~TComSetupFrm() = default;

QComboBox *TComSetupFrm::cbPort() const
{
    return m_ui->cbPort;
}
QComboBox *TComSetupFrm::cbBaudRate() const
{
    return m_ui->cbBaudRate;
}
QComboBox *TComSetupFrm::cbDataBits() const
{
    return m_ui->cbDataBits;
}
QComboBox *TComSetupFrm::cbStopBits() const
{
    return m_ui->cbStopBits;
}
QComboBox *TComSetupFrm::cbParity() const
{
    return m_ui->cbParity;
}
QComboBox *TComSetupFrm::cbFlowControl() const
{
    return m_ui->cbFlowControl;
}
QPushButton *TComSetupFrm::btnOK() const
{
    return m_ui->btnOK;
}
QPushButton *TComSetupFrm::btnCancel() const
{
    return m_ui->btnCancel;
}

void TComSetupFrm::load(const QList<PortList::Port> &ports, const TComPort &port)
{
    QComboBox *box = m_ui->cbPort;
    box->clear();
    // A combo box's default model is a QStandardItemModel. Rows are added through it because
    // addItem() fills only the first column.
    auto *model = qobject_cast<QStandardItemModel *>(box->model());
    for (const PortList::Port &p : ports) {
        auto *name = new QStandardItem(p.name);
        auto *description = new QStandardItem(p.description);
        const QString tip =
            p.description.isEmpty() ? p.name : p.name + QLatin1Char('\n') + p.description;
        name->setToolTip(tip);
        description->setToolTip(tip);
        model->appendRow({name, description});
    }
    // Both columns in sight; a name or description too long for its column is
    // shown shortened in the middle and read in full in the tool tip.
    auto *view = static_cast<QTreeView *>(box->view());
    const int em = fontMetrics().averageCharWidth();
    // The list needs room for its frame, the scroll bar and both columns. At 90 average characters
    // a column, it can grow wider than the box, which stops at 80.
    int width = 2 * view->frameWidth() + view->verticalScrollBar()->sizeHint().width();
    for (const int column : {0, 1}) {
        view->resizeColumnToContents(column);
        view->setColumnWidth(column, std::min(view->columnWidth(column), 90 * em));
        width += view->columnWidth(column);
    }
    view->setMinimumWidth(width);
    // A port name missing from the list gives -1, which clears the selection made when rows were
    // added; apply() then leaves the port's name alone.
    box->setCurrentIndex(box->findText(port.Port(), Qt::MatchExactly | Qt::MatchCaseSensitive));
    // The counts must cover the enums: a present value beyond the last entry would leave its box
    // without a selection.
    fill(m_ui->cbBaudRate, 16, ComNames::baudRate, port.BaudRate());
    fill(m_ui->cbDataBits, 4, ComNames::dataBits, port.DataBits());
    fill(m_ui->cbStopBits, 3, ComNames::stopBits, port.StopBits());
    fill(m_ui->cbParity, 5, ComNames::parity, port.Parity().Bits);
    fill(m_ui->cbFlowControl, 4, ComNames::flowControl, port.FlowControlSummary());
}

// Setters run only for values that differ from the port's, and BeginUpdate() is paired with one
// EndUpdate() on either way out.
void TComSetupFrm::apply(TComPort &port) const
{
    port.BeginUpdate();
    try {
        const QComboBox *box = m_ui->cbPort;
        if (box->currentIndex() >= 0 && box->currentText() != port.Port())
            port.setPort(box->currentText());
        TBaudRate baud;
        if (chosen(m_ui->cbBaudRate, port.BaudRate(), baud))
            port.setBaudRate(baud);
        TDataBits data;
        if (chosen(m_ui->cbDataBits, port.DataBits(), data))
            port.setDataBits(data);
        TStopBits stop;
        if (chosen(m_ui->cbStopBits, port.StopBits(), stop))
            port.setStopBits(stop);
        TParityBits parity;
        if (chosen(m_ui->cbParity, port.Parity().Bits, parity)) {
            // Starts from the port's own parity record so that its other fields, such as Check,
            // survive a change of Bits.
            TComParity p = port.Parity();
            p.Bits = parity;
            port.setParity(p);
        }
        TFlowControl flow;
        // An unchanged summary is not written back, so the individual flow control flags stay as
        // they are.
        if (chosen(m_ui->cbFlowControl, port.FlowControlSummary(), flow))
            port.setFlowControlSummary(flow);
    } catch (...) {
        // The step's own failure is the one the operator sees.
        try {
            port.EndUpdate();
        } catch (const std::exception &) {
        }
        throw;
    }
    // Outside the try block, so a failure here reaches the caller without EndUpdate() being called
    // a second time.
    port.EndUpdate();
}

bool TComSetupFrm::run()
{
    if (!g_execHook)
        return exec() == QDialog::Accepted;
    // A hook that presses neither button must count as cancelled, even if the form was accepted
    // before.
    setResult(QDialog::Rejected);
    show();
    g_execHook(*this);
    hide();
    return result() == QDialog::Accepted;
}

// Returns the hook set before, so a caller can put it back; an empty hook brings back the modal
// loop.
TComSetupFrm::ExecHook TComSetupFrm::setExecHook(ExecHook hook)
{
    return std::exchange(g_execHook, std::move(hook));
}
