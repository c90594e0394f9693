#include "app/Tolvane.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QScopeGuard>
#include <QScreen>
#include <QShortcut>
#include <QStyleOptionComboBox>
#include <QWindow>

#include "app/About.h"
#include "app/AppIcon.h"
#include "app/MessageBoxes.h"
#include "app/TransferBar.h"
#include "app/WindowPlace.h"
#include "components/memo/TextFile.h"
#include "components/memoview/Memo.h"
#include "protocol/CommandLine.h"
#include "seriallink/PortControl.h"
#include "seriallink/portlog/PortLog.h"
#include "seriallink/portstore/PortStore.h"
#include "util/CodePage.h"
#include "util/Numbers.h"
#include "util/StopSignals.h"
#include "util/StrMan.h"

using Numbers::IntToStr;
using Numbers::StrToInt;

namespace {

const QString kTransferRunning =
    QStringLiteral("A text transfer is running: wait until it has ended");
const QString kChooseWrite = QStringLiteral("Send&Text writes to the card: choose 2 - Write");
// Until the transfer bar goes after the end.
constexpr int kBarEndMs = 5000;

QByteArray bytes(const QString &text)
{
    return CodePage::fromUnicode(text);
}

// A label is as big as its text, as an auto-sized label is, but never smaller than its
// design: a right-aligned one keeps its right edge, a centred heading its box. One that grew
// goes above its neighbours, and the canvas grows with it, so that the scroll bars bring a
// text wider than the window into view.
void fitToText(QLabel *label)
{
    if (label->alignment() & Qt::AlignHCenter)
        return;
    const QSize size = label->sizeHint().expandedTo(label->minimumSize());
    QRect g = label->geometry();
    if (label->alignment() & Qt::AlignRight)
        g.setLeft(g.right() + 1 - size.width());
    else
        g.setWidth(size.width());
    g.setHeight(size.height());
    label->setGeometry(g);
    if (size.width() > label->minimumWidth()) {
        label->raise();
        // Above a button it must not take the button's clicks; only a hint needs the mouse.
        label->setAttribute(Qt::WA_TransparentForMouseEvents, label->toolTip().isEmpty());
    }
    QWidget *canvas = label->parentWidget();
    const QRect used = canvas->childrenRect();
    canvas->resize(canvas->minimumSize().expandedTo(QSize(used.right() + 1, used.bottom() + 1)));
}

void setCaption(QLabel *label, const QString &text)
{
    label->setText(text);
    fitToText(label);
}

// The option list keeps the design's width; its arrow gives way so that the text part shows
// every item whole.
class OptionListStyle : public QProxyStyle {
public:
    int arrowWidth = 0;

    QRect subControlRect(ComplexControl cc, const QStyleOptionComplex *opt, SubControl sc,
                         const QWidget *widget) const override
    {
        QRect r = QProxyStyle::subControlRect(cc, opt, sc, widget);
        if (cc != CC_ComboBox || arrowWidth <= 0)
            return r;
        const int arrowLeft = opt->rect.right() + 1 - arrowWidth;
        if (sc == SC_ComboBoxArrow)
            r.setLeft(arrowLeft);
        else if (sc == SC_ComboBoxEditField)
            r.setRight(arrowLeft - 1);
        return r;
    }
};

// QLineEdit keeps this much room either side of its text.
constexpr int kLineEditMargin = 2;

// The narrowest arrow that still reads as one, and the smallest face the list may fall back to.
constexpr int kMinArrowWidth = 12;
constexpr qreal kMinOptionPointSize = 6.0;

void fitOptionList(QComboBox *list, OptionListStyle *style)
{
    list->setStyle(style);
    QStyleOptionComboBox opt;
    opt.initFrom(list);
    opt.editable = true;
    opt.frame = true;
    const QRect field = style->baseStyle()->subControlRect(QStyle::CC_ComboBox, &opt,
                                                           QStyle::SC_ComboBoxEditField, list);
    const QRect arrow = style->baseStyle()->subControlRect(QStyle::CC_ComboBox, &opt,
                                                           QStyle::SC_ComboBoxArrow, list);
    auto roomNeeded = [list](const QFont &font) {
        const QFontMetrics fm(font);
        int widest = 0;
        for (int i = 0; i < list->count(); ++i)
            widest = std::max(widest, fm.horizontalAdvance(list->itemText(i)));
        return widest + 1 + 2 * kLineEditMargin; // the caret stands after the last character
    };
    QFont font = list->font();
    while (list->width() - field.left() - roomNeeded(font) < kMinArrowWidth &&
           font.pointSizeF() > kMinOptionPointSize)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    if (font != list->font())
        list->setFont(font);
    const int room = list->width() - field.left() - roomNeeded(font);
    style->arrowWidth = std::min(arrow.width(), std::max(kMinArrowWidth, room));
}

} // namespace

TTolvane::TTolvane(std::unique_ptr<Dialogs> dialogs, QWidget *parent)
    : QMainWindow(parent)
    , m_dialogs(dialogs ? std::move(dialogs) : std::make_unique<MessageBoxes>(this))
{
    setupUi(this);
    setWindowIcon(appIcon());

    // The window: grey, at its stored place; controls never move, scroll bars appear instead.
    QPalette grey = palette();
    grey.setColor(QPalette::Window, QColor(128, 128, 128));
    scrollArea->setFocusPolicy(Qt::NoFocus);
    scrollArea->setPalette(grey);
    scrollArea->setBackgroundRole(QPalette::Window);
    scrollArea->viewport()->setPalette(grey);
    canvas->setPalette(grey);
    canvas->setAutoFillBackground(true);

    // Labels are white, the headings navy, the hexadecimal address yellow: palettes, as under a
    // style sheet children no longer take the window's font. The design's sizes are the least
    // that each label and the canvas take.
    const QStringList navy{"Label1", "Label28", "Label5"};
    const QStringList yellow{"Label12", "lblHex"};
    canvas->setMinimumSize(canvas->size());
    for (QLabel *label : canvas->findChildren<QLabel *>()) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, navy.contains(label->objectName()) ? QColor(0, 0, 0x80)
                                         : yellow.contains(label->objectName())
                                             ? QColor(0xFF, 0xFF, 0)
                                             : QColor(Qt::white));
        label->setPalette(p);
        label->setMinimumSize(label->size());
        fitToText(label);
    }

    // cbxOpt shows the first item's words with no item selected.
    auto *optionStyle = new OptionListStyle;
    optionStyle->setParent(this);
    fitOptionList(cbxOpt, optionStyle);
    cbxOpt->setCompleter(nullptr);
    cbxOpt->setCurrentIndex(-1);
    cbxOpt->setEditText(cbxOpt->itemText(0));
    cbxOpt->lineEdit()->setCursorPosition(0);
    // Leaving the list or pressing Enter in it picks nothing behind the operator's back.
    QObject::disconnect(cbxOpt->lineEdit(), &QLineEdit::editingFinished, cbxOpt, nullptr);

    ComPort1 = new TComPort(this);
    ComPort1->setObjectName(QStringLiteral("ComPort1"));

    m_portControl = std::make_unique<PortControl>(*ComPort1);
    m_portControl->bindTerminal(*ComTerminal1);
    m_portControl->bindLamps(*ComLed1, *TxLed, *RxLed, *CSTled);
    // A USB adapter may come back under another name.
    connect(m_portControl.get(), &PortControl::reconnected, this, &TTolvane::showPortName);
    showPortName();

    const QString filter = QStringLiteral("*.txt(Text)|*.txt|*.log(Log)|*.log|*.asc(ASCII)|*.asc");
    SaveDialog1 = {filter, 1, QStringLiteral(".txt"), QStringLiteral("mmc_memo"),
                   QStringLiteral("\\")};
    OpenDialog1 = {filter, 1, QString(), QString(), QStringLiteral("\\")};

    m_previousSink = Guard::setErrorSink([this](const QString &text) {
        // Asked to stop, the program ends: no box may hold that up.
        if (!StopSignals::requested())
            m_dialogs->error(text);
    });

    m_transfer = new BlockTransfer(this);
    connect(m_transfer, &BlockTransfer::progress, this, [this](qsizetype written, qsizetype total) {
        // The board answers after the last byte, maybe within the pause that follows it.
        if (written == total) {
            m_answer.clear();
            m_awaitingAnswer = true;
        }
    });
    connect(m_transfer, &BlockTransfer::finished, this,
            [this](BlockTransfer::End end) { Guard::guarded([&] { transferFinished(end); }); });
    m_bar = new TransferBar(memCom->parentWidget());
    connect(m_bar->stopButton(), &QPushButton::clicked, this, &TTolvane::stopTransfer);
    m_stopKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_stopKey->setEnabled(false);
    connect(m_stopKey, &QShortcut::activated, this, &TTolvane::stopTransfer);
    m_barTimer.setInterval(250);
    connect(&m_barTimer, &QTimer::timeout, this, &TTolvane::showTransferProgress);
    m_answerTimer.setSingleShot(true);
    connect(&m_answerTimer, &QTimer::timeout, this,
            [this] { showTransferAnswer(QStringLiteral("no answer from the board")); });
    m_barHide.setSingleShot(true);
    connect(&m_barHide, &QTimer::timeout, m_bar, &QWidget::hide);

    fitToScale();
    placeOnScreen();

    wire();
    FormCreate();
}

TTolvane::~TTolvane()
{
    // The controls outlive this part of the window: none of their events may reach a handler now.
    for (QObject *child : findChildren<QObject *>())
        child->disconnect(this);
    Guard::setErrorSink(std::move(m_previousSink));
}

void TTolvane::wire()
{
    // Every event reaches its handler through the guard, which shows the error box.
    auto on = [this](auto *sender, auto signal, void (TTolvane::*handler)()) {
        connect(sender, signal, this,
                [this, handler] { Guard::guarded([&] { (this->*handler)(); }); });
    };
    on(Button1, &QPushButton::clicked, &TTolvane::Button1Click);
    on(btnSend, &QPushButton::clicked, &TTolvane::btnSendClick);
    SpinButton1->OnUpClick = [this] { SpinButton1UpClick(); };
    SpinButton1->OnDownClick = [this] { SpinButton1DownClick(); };
    on(edAddr, &QLineEdit::textChanged, &TTolvane::edAddrChange);
    // The option list's change is the operator's pick or edit, never the program's selection.
    on(cbxOpt, &QComboBox::activated, &TTolvane::cbxOptChange);
    connect(cbxOpt->lineEdit(), &QLineEdit::textEdited, this, &TTolvane::optionTextEdited);
    on(edOptSel, &QLineEdit::textChanged, &TTolvane::edOptSelChange);
    on(Button2, &QPushButton::clicked, &TTolvane::Button2Click);
    on(Button3, &QPushButton::clicked, &TTolvane::Button3Click);
    on(btnSendLog, &QPushButton::clicked, &TTolvane::btnSendLogClick);
    on(btnEditor, &QPushButton::clicked, &TTolvane::btnEditorClick);
    on(btnCloseMemo, &QPushButton::clicked, &TTolvane::btnCloseMemoClick);
    connect(&ComTerminal1->session(), &TerminalSession::StrRecieved, this,
            [this](QByteArray &str) { Guard::guarded([&] { ComTerminal1StrRecieved(str); }); });
    on(btnLoad, &QPushButton::clicked, &TTolvane::btnLoadClick);
    on(btnSaveLog, &QPushButton::clicked, &TTolvane::btnSaveLogClick);
    on(btnClearLog, &QPushButton::clicked, &TTolvane::btnClearLogClick);
    on(btnCopy, &QPushButton::clicked, &TTolvane::btnCopyClick);
    on(btnPaste, &QPushButton::clicked, &TTolvane::btnPasteClick);
    on(memCom, &TMemo::Change, &TTolvane::memComChange);
    on(btnExit, &QPushButton::clicked, &TTolvane::btnExitClick);
    on(btnComOpen, &QPushButton::clicked, &TTolvane::btnComOpenClick);
    on(btnComSetup, &QPushButton::clicked, &TTolvane::btnComSetupClick);
    on(btnCommSave, &QPushButton::clicked, &TTolvane::btnCommSaveClick);
    on(btnComLoad, &QPushButton::clicked, &TTolvane::btnComLoadClick);
    on(btnClearTerm, &QPushButton::clicked, &TTolvane::btnClearTermClick);
    on(btnTermSetup, &QPushButton::clicked, &TTolvane::btnTermSetupClick);
}

void TTolvane::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        // Now the screen and the frame are the real ones.
        fitToScale();
        placeOnScreen();
        if (QWindow *handle = windowHandle())
            connect(handle, &QWindow::screenChanged, this, [this] {
                // A window the operator has sized keeps its size.
                if (size() == WindowPlace::clientFor(canvas->size(), m_scale))
                    fitToScale();
            });
        Guard::guarded([this] { FormShow(); });
    }
}

void TTolvane::closeEvent(QCloseEvent *event)
{
    // Closing never asks; a running transfer ends at its next byte.
    m_closing = true;
    m_transfer->stop();
    if (AboutBox)
        AboutBox->close();
    QMainWindow::closeEvent(event);
}

// Start-up and the About window.

void TTolvane::fitToScale()
{
    m_scale = devicePixelRatioF();
    resize(WindowPlace::clientFor(canvas->size(), m_scale));
}

void TTolvane::placeOnScreen()
{
    QScreen *screen = QGuiApplication::screenAt(WindowPlace::kDesigned);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Until the window system has framed the window, the design's border stands in for it.
    const QSize kDesignBorder(558 - 550, 554 - 527);
    QRect frame = frameGeometry();
    if (frame.size() == size())
        frame.setSize(size() + kDesignBorder);
    frame.moveTopLeft(WindowPlace::kDesigned);
    move(WindowPlace::within(frame, screen->availableGeometry()));
}

void TTolvane::FormCreate()
{
    strOption = "0";
    strRxText.clear();
    bMemoChanged = false;
}

void TTolvane::FormShow()
{
    cbxOpt->setFocus();
}

void TTolvane::Button1Click()
{
    if (AboutBox)
        AboutBox->showAbout();
}

// Command line and Send.

bool TTolvane::readyToSend()
{
    // Bytes of another command would land in the middle of a running transfer.
    if (m_transfer->running()) {
        m_dialogs->notice(kTransferRunning);
        return false;
    }
    if (!ComPort1->Connected()) {
        m_dialogs->notice(QStringLiteral("Com Port not open!"));
        return false;
    }
    return true;
}

bool TTolvane::addressAccepted(int32_t blockSize)
{
    if (!CommandLine::addressFits(StrToInt(edAddr->text()), blockSize)) {
        m_dialogs->notice(CommandLine::addressNotice());
        return false;
    }
    return true;
}

QByteArray TTolvane::commandLine(const QByteArray &option) const
{
    const QByteArray key = bytes(edKey->text());
    const int32_t blocks = StrToInt(edBlocks->text());
    const int32_t address = StrToInt(edAddr->text());
    return CommandLine::build(key, option, blocks, address);
}

bool TTolvane::refused(const QString &notice)
{
    if (notice.isEmpty())
        return false;
    m_dialogs->notice(notice);
    return true;
}

void TTolvane::btnSendClick()
{
    if (!readyToSend())
        return;
    const int32_t blockSize = StrToInt(edMin->text());
    if (!addressAccepted(blockSize))
        return;
    ComPort1->SendString(commandLine(strOption));
    cbxOpt->setFocus();
}

// Address, option and card-parameter controls.

void TTolvane::SpinButton1UpClick()
{
    const int32_t a = StrToInt(edAddr->text());
    edAddr->setText(IntToStr(static_cast<int32_t>(static_cast<uint32_t>(a) + 512u)));
}

void TTolvane::SpinButton1DownClick()
{
    const int32_t a = StrToInt(edAddr->text());
    if (a >= 512)
        edAddr->setText(IntToStr(a - 512));
}

void TTolvane::edAddrChange()
{
    setCaption(lblHex, Numbers::IntToHex(StrToInt(edAddr->text()), 8));
}

void TTolvane::optionTextEdited(const QString &text)
{
    // After typing, the list reports the item whose text matches exactly, else none.
    const int match = cbxOpt->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (match != cbxOpt->currentIndex()) {
        QLineEdit *edit = cbxOpt->lineEdit();
        const int cursor = edit->cursorPosition();
        cbxOpt->setCurrentIndex(match);
        if (edit->text() != text)
            edit->setText(text);
        edit->setCursorPosition(cursor);
    }
    Guard::guarded([this] { cbxOptChange(); });
}

void TTolvane::cbxOptChange()
{
    const int index = cbxOpt->currentIndex();
    strOption = IntToStr(index).toLatin1();
    edOptSel->setText(QString::fromLatin1(strOption));
    if (index == 2 && memCom->isHidden())
        btnEditor->click();
}

void TTolvane::edOptSelChange()
{
    const int32_t index = StrToInt(edOptSel->text());
    const int item = index >= 0 && index < cbxOpt->count() ? int(index) : -1;
    // Selecting what is selected does nothing: the list keeps the text typed into it.
    if (item != cbxOpt->currentIndex())
        cbxOpt->setCurrentIndex(item);
}

void TTolvane::Button2Click()
{
    edMCUbuff->setEnabled(true);
    edMin->setEnabled(true);
    edKey->setEnabled(true);
}

void TTolvane::Button3Click()
{
    edMCUbuff->setEnabled(false);
    edMin->setEnabled(false);
    edKey->setEnabled(false);
}

// Text block transfer.

char TTolvane::GetCharAt(const QByteArray &s, int position) const
{
    return StringManager->CharAt(s, position);
}

void TTolvane::btnSendLogClick()
{
    if (!readyToSend())
        return;
    // Data after a read or erase command line reaches the board as command lines.
    const int option = cbxOpt->currentIndex();
    if (option != 2) {
        m_dialogs->notice(kChooseWrite);
        return;
    }
    const int32_t blockSize = StrToInt(edMin->text());
    const QByteArray padField = bytes(edPad->text()).left(1);
    if (refused(BlockTransfer::check({.pad = padField})))
        return;
    const char pad = GetCharAt(padField, 1);
    edOptSel->setText(IntToStr(option));
    const int32_t delay = StrToInt(txtDelay->text());
    // A block size of 0 fails as the division by it does, below.
    if (refused(BlockTransfer::check(
            {.blockSize = blockSize != 0 ? std::optional(blockSize) : std::nullopt,
             .delayMs = delay})))
        return;

    // The editor gets the text as sent and a line break: one it cannot hold would be lost.
    const QByteArray text = memCom->Text();
    if (BlockTransfer::targetLength(text.size(), blockSize) + 2 > memCom->capacity())
        throw EMemoCapacity();
    const BlockTransfer::Plan plan = BlockTransfer::plan(text, blockSize, pad);
    if (plan.padded) {
        memCom->Clear();
        memCom->appendLine(plan.data);
    }
    edBlocks->setText(IntToStr(plan.blocks));

    if (!addressAccepted(blockSize))
        return;
    const QByteArray command = commandLine(IntToStr(option).toLatin1());

    // Until the transfer ends nothing else may put bytes on the line.
    ComTerminal1->session().setTypingAllowed(false);
    m_transferBlockSize = blockSize;
    m_awaitingAnswer = false;
    m_answerTimer.stop();
    m_barHide.stop();
    m_transferLog.emplace(m_portControl->portLog());
    m_transfer->start(*ComPort1, command, plan.data, delay);
    m_stopKey->setEnabled(true);
    m_bar->stopButton()->show();
    m_bar->placeOver(*memCom);
    showTransferProgress();
    m_bar->show();
    m_barTimer.start();
}

void TTolvane::stopTransfer()
{
    if (!m_transfer->running())
        return;
    m_transfer->stop();
}

void TTolvane::showTransferProgress()
{
    m_bar->setText(TransferBar::progressText(m_transfer->written(), m_transfer->total(),
                                             m_transferBlockSize, m_transfer->elapsedMs()));
}

void TTolvane::transferFinished(BlockTransfer::End end)
{
    const auto ended = qScopeGuard([this] { emit transferEnded(); });
    m_transferLog.reset();
    ComTerminal1->session().setTypingAllowed(true);
    m_stopKey->setEnabled(false);
    m_barTimer.stop();
    const qsizetype written = m_transfer->written();
    m_endText = TransferBar::endText(end, written, m_transfer->total(), m_transferBlockSize,
                                     m_transfer->elapsedMs());
    m_bar->stopButton()->hide();
    m_bar->setText(m_endText);
    if (!m_awaitingAnswer) {
        m_answer.clear();
        m_awaitingAnswer = true;
    }
    if (const QString line = TransferBar::firstLine(m_answer); !line.isEmpty())
        showTransferAnswer(line);
    else
        m_answerTimer.start(m_answerWaitMs);

    switch (end) {
    case BlockTransfer::End::Done:
        memCom->Clear();
        memCom->appendLine(m_transfer->data());
        break;
    case BlockTransfer::End::Stopped:
        // Closing the window, or a stop asked of the program, ends it without a word.
        if (!m_closing && !StopSignals::requested())
            m_dialogs->notice(QStringLiteral("Transfer stopped after %1 of %2 bytes")
                                  .arg(written)
                                  .arg(m_transfer->total()));
        break;
    case BlockTransfer::End::Failed:
        Guard::showError(m_transfer->message());
        break;
    }
}

void TTolvane::showTransferAnswer(const QString &answer)
{
    m_awaitingAnswer = false;
    m_answerTimer.stop();
    m_bar->setText(m_endText + QStringLiteral(" \u2014 ") + answer);
    m_barHide.start(kBarEndMs);
}

// Editor panel and capture.

void TTolvane::btnEditorClick()
{
    // A capture beyond what the memo holds gives its most recent part; the rest stays
    // captured, and the editor opens all the same, so that Clear stays in reach.
    const qsizetype room = memCom->capacity() - memCom->length() - MemoText::LineBreak.size();
    Capture::ForEditor part = strRxText.forEditor(room);
    if (room >= 0)
        memCom->appendLine(std::move(part.text));
    memCom->raise();
    btnCopy->show();
    btnPaste->show();
    memCom->show();
    btnLoad->show();
    btnSend->setEnabled(false);
    btnClearTerm->hide();
    btnSendLog->show();
    btnSaveLog->show();
    btnClearLog->show();
    btnCloseMemo->show();
    btnEditor->setEnabled(false);
    cbxOpt->setCurrentIndex(2);
    if (!part.notice.isEmpty())
        m_dialogs->notice(part.notice);
}

void TTolvane::btnCloseMemoClick()
{
    cbxOpt->setCurrentIndex(0);
    memCom->hide();
    memCom->lower();
    btnCopy->hide();
    btnPaste->hide();
    btnClearTerm->show();
    btnSend->setEnabled(true);
    btnLoad->hide();
    btnSendLog->hide();
    btnSaveLog->hide();
    btnClearLog->hide();
    btnEditor->setEnabled(true);
    btnCloseMemo->hide();
}

void TTolvane::ComTerminal1StrRecieved(QByteArray &Str)
{
    strRxText.append(Str);
    if (m_awaitingAnswer) {
        m_answer += Str;
        const QString line = m_transfer->running() ? QString() : TransferBar::firstLine(m_answer);
        if (!line.isEmpty())
            showTransferAnswer(line);
    }
}

// Text files, clipboard and change prompts.

void TTolvane::memComChange()
{
    bMemoChanged = true;
}

bool TTolvane::saveChangesPrompt()
{
    if (!bMemoChanged)
        return true;
    switch (m_dialogs->confirm(QStringLiteral("File has changed, save?"))) {
    case Dialogs::Answer::Cancel:
        return false;
    case Dialogs::Answer::Yes:
        btnSaveLogClick();
        return true;
    case Dialogs::Answer::No:
        return true;
    }
    return false;
}

void TTolvane::btnSaveLogClick()
{
    if (!m_dialogs->saveFile(SaveDialog1))
        return;
    memCom->SaveToFile(SaveDialog1.fileName);
    bMemoChanged = false;
}

void TTolvane::btnLoadClick()
{
    if (!m_dialogs->openFile(OpenDialog1))
        return;
    if (!saveChangesPrompt())
        return;
    bMemoChanged = false;
    memCom->Clear();
    // A failed load leaves the memo empty and unchanged.
    const auto unchanged = qScopeGuard([this] { bMemoChanged = false; });
    memCom->LoadFromFile(OpenDialog1.fileName);
    if (const QString backup = TextFile::interruptedSaveNotice(OpenDialog1.fileName);
        !backup.isEmpty())
        m_dialogs->notice(backup);
}

void TTolvane::btnClearLogClick()
{
    if (!saveChangesPrompt())
        return;
    memCom->Clear();
    strRxText.clear();
    bMemoChanged = false;
}

void TTolvane::btnCopyClick()
{
    memCom->SelectAll();
    memCom->CopyToClipboard();
    m_dialogs->notice(QStringLiteral("Contents copied to the clipboard"));
}

void TTolvane::btnPasteClick()
{
    if (TMemo::clipboardHasText()) {
        // The whole text replaced at once: a paste the memo cannot hold leaves it as it was.
        memCom->SelectAll();
        memCom->PasteFromClipboard();
    } else {
        m_dialogs->information(QStringLiteral("There is no text on the Clipboard"));
    }
}

void TTolvane::btnExitClick()
{
    if (!saveChangesPrompt())
        return;
    close();
}

// Port control, setup and settings store.

void TTolvane::btnComOpenClick()
{
    // A lost device that is awaited counts as open: Close ends the wait.
    if (m_portControl->isOpen()) {
        m_portControl->close();
        btnComOpen->setText(QStringLiteral("&Open"));
        return;
    }
    m_portControl->open({edRTO->text(), edWTO->text(), edInBuff->text(), edOutBuff->text()});
    btnComOpen->setText(QStringLiteral("Cl&ose"));
    showPortName();
}

void TTolvane::showPortName()
{
    // A long name (a stable device name, a network port) would run over its lamp: it is cut
    // in the middle, where names differ least, and read whole in the hint.
    const QString name = ComPort1->Port();
    const int room = ComLed1->x() + TComLed::lampRect().left() - lblComm->x();
    lblComm->setToolTip(name);
    setCaption(lblComm, lblComm->fontMetrics().elidedText(name, Qt::ElideMiddle, room));
}

void TTolvane::btnComSetupClick()
{
    ShowPortSetup(*ComPort1, m_portSetupRunner);
    showPortName();
}

void TTolvane::btnCommSaveClick()
{
    PortStore::WriteSettings(*ComPort1, PortStore::SettingsKey);
}

void TTolvane::btnComLoadClick()
{
    PortStore::ReadSettings(*ComPort1, PortStore::SettingsKey);
    showPortName();
}

// Terminal window.

void TTolvane::btnClearTermClick()
{
    ComTerminal1->ClearDisplay();
}

void TTolvane::btnTermSetupClick()
{
    ComTerminal1->ShowTerminalSetup();
}
