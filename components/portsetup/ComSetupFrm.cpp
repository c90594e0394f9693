/*
 * Shows a port's line settings in list boxes and reads the operator's choices back. load() fills
 * the boxes and keeps the given settings in m_loaded; settings() starts from that copy and
 * overwrites what the boxes state, so load() has to come first. The text of the port box is judged
 * by portChoice() both for the OK button and for settings(), so the two follow one rule. The note
 * label is shared: typing sets or clears it, and a refused OK puts the reason there.
 */
#include "components/portsetup/ComSetupFrm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTreeView>

#include <algorithm>

#include "components/serialport/ComPort.h"
#include "components/serialport/net/NetPortName.h"
#include "ui_ComSetupFrm.h"

namespace {

// The row number is the enum value: row 2 holds E(2), which choose() casts back. This holds only
// if the box starts empty and the enum counts up from 0 without gaps.
template <typename E, typename F> void fill(QComboBox *box, int count, F name, E present)
{
    for (int i = 0; i < count; ++i)
        box->addItem(name(static_cast<E>(i)));
    // A value at or past count selects no row, and choose() then keeps the loaded value.
    box->setCurrentIndex(static_cast<int>(present));
}

// A list with nothing chosen keeps the value it was given.
template <typename E> void choose(const QComboBox *box, E &value)
{
    if (box->currentIndex() >= 0)
        value = static_cast<E>(box->currentIndex());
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
    auto *view = new QTreeView(box);
    view->setHeaderHidden(true);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setTextElideMode(Qt::ElideMiddle);
    // The box takes ownership of the view.
    box->setView(view);
    // Long stable names are read in full in the tool tip.
    box->setMaximumWidth(fontMetrics().averageCharWidth() * 80);
    // With nothing selected the index is -1, its data is an invalid variant, and the resulting
    // empty string removes the tool tip.
    connect(box, &QComboBox::currentIndexChanged, this,
            [box](int i) { box->setToolTip(box->itemData(i, Qt::ToolTipRole).toString()); });
    // Also runs when load() changes the text, so the note fits a preset name; the next edit after
    // a refused OK replaces the reason.
    connect(box, &QComboBox::editTextChanged, this, &TComSetupFrm::portTyped);
    // A refused name leaves the dialog open, with the reason in the note.
    connect(m_ui->btnOK, &QPushButton::clicked, this, [this] {
        if (portAcceptable())
            accept();
    });
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Defined here, where the Ui class is complete, because the unique_ptr has to delete it.
TComSetupFrm::~TComSetupFrm() = default;

// The widgets returned by these accessors belong to the form and die with it.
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
QCheckBox *TComSetupFrm::cbReconnect() const
{
    return m_ui->cbReconnect;
}
QPushButton *TComSetupFrm::btnOK() const
{
    return m_ui->btnOK;
}
QPushButton *TComSetupFrm::btnCancel() const
{
    return m_ui->btnCancel;
}
QLabel *TComSetupFrm::lblNote() const
{
    return m_ui->lblNote;
}

void TComSetupFrm::showNote(const QString &text)
{
    m_ui->lblNote->setText(text);
    m_ui->lblNote->setVisible(!text.isEmpty());
}

void TComSetupFrm::portTyped(const QString &text)
{
    // Raw TCP carries the bytes and nothing else.
    showNote(NetPortName::kindOf(text) == NetPortName::Kind::Raw
                 ? tr("Raw TCP port: line settings cannot be set over it; the device "
                      "server's own settings apply.")
                 : QString());
}

// Tests from the cheapest rule to the one that asks about a device: empty or listed, then a
// network address, then a device path. On true, name holds the text as typed, possibly empty; on
// false it is empty.
bool TComSetupFrm::portChoice(QString &name, QString *reason) const
{
    const QComboBox *box = m_ui->cbPort;
    name = box->currentText();
    if (name.isEmpty() || box->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
        return true;
    QString why;
    NetPortName::Address address;
    if (NetPortName::parse(name, address, &why))
        return true;
    // A device path the list does not show (a pseudo-terminal, a device another program made).
    const bool devicePath =
        NetPortName::kindOf(name) == NetPortName::Kind::None && name.contains(QLatin1Char('/'));
    // A network name contains slashes too, but its kind is not None, so it never gets here as a
    // path and is refused with the parser's reason.
    if (devicePath && PortList::leadsToDevice(name, &why))
        return true;
    // settings() passes no reason and needs only the verdict.
    if (reason && devicePath) {
        *reason = tr("\"%1\" is not in the list and is no device: %2.").arg(name, why);
    } else if (reason && NetPortName::kindOf(name) == NetPortName::Kind::None) {
        *reason = tr("\"%1\" is not in the list; a network port is typed as "
                     "rfc2217://HOST:PORT or socket://HOST:PORT.")
                      .arg(name);
    } else if (reason) {
        *reason = tr("\"%1\": %2.").arg(name, why);
    }
    name.clear();
    return false;
}

bool TComSetupFrm::portAcceptable()
{
    QString name;
    QString reason;
    if (portChoice(name, &reason))
        return true;
    showNote(reason);
    return false;
}

void TComSetupFrm::load(const QList<PortList::Port> &ports, const PortSettings &settings)
{
    QComboBox *box = m_ui->cbPort;
    // Clearing first lets load() run again without doubling the ports.
    box->clear();
    auto *model = qobject_cast<QStandardItemModel *>(box->model());
    for (const PortList::Port &p : ports) {
        auto *name = new QStandardItem(p.name);
        auto *description = new QStandardItem(p.description);
        const QString tip =
            p.description.isEmpty() ? p.name : p.name + QLatin1Char('\n') + p.description;
        name->setToolTip(tip);
        description->setToolTip(tip);
        // The model owns both items. The name must stay in the first column, which the box
        // displays and findText() searches.
        model->appendRow({name, description});
    }
    // Both columns in sight; a name or description too long for its column is
    // shown shortened in the middle and read in full in the tool tip.
    auto *view = static_cast<QTreeView *>(box->view());
    const int em = fontMetrics().averageCharWidth();
    // The popup must fit the frame on both sides, the scroll bar and both columns. Each column is
    // capped at 90 average characters: at 7 pixels a character, 630 pixels.
    int width = 2 * view->frameWidth() + view->verticalScrollBar()->sizeHint().width();
    for (const int column : {0, 1}) {
        view->resizeColumnToContents(column);
        view->setColumnWidth(column, std::min(view->columnWidth(column), 90 * em));
        width += view->columnWidth(column);
    }
    view->setMinimumWidth(width);
    m_loaded = settings;
    // Adding rows to an empty box can select the first one by itself. A name that is not found
    // gives -1, which undoes that, so the operator does not accept a port nobody chose.
    box->setCurrentIndex(box->findText(settings.port, Qt::MatchExactly | Qt::MatchCaseSensitive));
    // A typed name the list does not show comes back as typed: a network port, a device path.
    if (box->currentIndex() < 0 && (NetPortName::kindOf(settings.port) != NetPortName::Kind::None ||
                                    settings.port.contains(QLatin1Char('/'))))
        box->setEditText(settings.port);
    fill(m_ui->cbBaudRate, 16, ComNames::baudRate, settings.baudRate);
    fill(m_ui->cbDataBits, 4, ComNames::dataBits, settings.dataBits);
    fill(m_ui->cbStopBits, 3, ComNames::stopBits, settings.stopBits);
    fill(m_ui->cbParity, 5, ComNames::parity, settings.parity);
    fill(m_ui->cbFlowControl, 4, ComNames::flowControl, settings.flowControl);
    m_ui->cbReconnect->setChecked(settings.reconnect);
}

// Fields that no box sets here come back as they were loaded.
PortSettings TComSetupFrm::settings() const
{
    PortSettings s = m_loaded;
    // An entry of the list, a network port's name typed in, or nothing.
    QString name;
    // An empty or a refused text both keep the loaded port name.
    if (portChoice(name, nullptr) && !name.isEmpty())
        s.port = name;
    choose(m_ui->cbBaudRate, s.baudRate);
    choose(m_ui->cbDataBits, s.dataBits);
    choose(m_ui->cbStopBits, s.stopBits);
    choose(m_ui->cbParity, s.parity);
    choose(m_ui->cbFlowControl, s.flowControl);
    s.reconnect = m_ui->cbReconnect->isChecked();
    return s;
}
