#include "app/MessageBoxes.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextLayout>

namespace {

// A message box centred on the screen, its text laid out by boxText().
class Box : public QMessageBox {
public:
    Box(Icon icon, const QString &caption, const QString &text, StandardButtons buttons,
        QWidget *parent)
        : QMessageBox(icon, caption, text, buttons, parent)
    {
        // A field's text is shown as typed, never taken for markup.
        setTextFormat(Qt::PlainText);
        // The buttons stand centred in their row, whatever the style's habit.
        if (auto *row = findChild<QDialogButtonBox *>())
            row->setCenterButtons(true);
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        auto *label = findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        const QRect screen = this->screen()->availableGeometry();
        setText(MessageBoxes::boxText(text(), label ? label->font() : font(), screen));
        QMessageBox::showEvent(event);
        // The lines already fit: the box's own wrapping, narrower, would make it taller than
        // the screen.
        if (label) {
            label->setWordWrap(false);
            const QSize least = layout()->totalMinimumSize();
            setFixedSize(std::max(width(), least.width()), least.height());
        }
        QRect frame = frameGeometry();
        frame.moveCenter(screen.center());
        move(frame.topLeft());
    }

    bool event(QEvent *event) override
    {
        // QMessageBox sizes itself anew on each layout request; this box keeps the size above.
        if (event->type() == QEvent::LayoutRequest)
            return QDialog::event(event);
        return QMessageBox::event(event);
    }
};

void showBox(QWidget *parent, QMessageBox::Icon icon, const QString &caption, const QString &text)
{
    Box box(icon, caption, text, QMessageBox::Ok, parent);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
}

} // namespace

void MessageBoxes::notice(const QString &text)
{
    showBox(m_parent, QMessageBox::NoIcon, applicationTitle(), text);
}

Dialogs::Answer MessageBoxes::confirm(const QString &text)
{
    Box box(QMessageBox::Question, QStringLiteral("Confirm"), text, QMessageBox::NoButton,
            m_parent);
    QPushButton *yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
    QPushButton *no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(cancel);
    box.exec();
    // Closing the box counts as Cancel.
    if (box.clickedButton() == yes)
        return Answer::Yes;
    if (box.clickedButton() == no)
        return Answer::No;
    return Answer::Cancel;
}

void MessageBoxes::information(const QString &text)
{
    showBox(m_parent, QMessageBox::Information, QStringLiteral("Information"), text);
}

void MessageBoxes::error(const QString &text)
{
    showBox(m_parent, QMessageBox::Critical, applicationTitle(), text);
}

QString MessageBoxes::boxText(const QString &text, const QFont &font, const QRect &screen)
{
    const QFontMetrics fm(font);
    const int width = std::max(screen.width() / 2, 10 * fm.averageCharWidth());
    const int maxLines = std::max(3, screen.height() / 2 / fm.lineSpacing());
    const QString ellipsis(QChar(0x2026));

    // Far more than the lines can hold is cut first, so that laying it out stays quick: no
    // character is narrower than 2 pixels, so each half still fills the lines kept from it.
    QString rest = text;
    const qsizetype half = qsizetype(maxLines / 2 + 1) * width / 2;
    if (rest.size() > 2 * half)
        rest = rest.left(half) + ellipsis + rest.right(half);

    QStringList lines;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const QString &paragraph : rest.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            QString piece = paragraph.mid(line.textStart(), line.textLength());
            while (piece.endsWith(QLatin1Char(' ')))
                piece.chop(1);
            lines << piece;
        }
        layout.endLayout();
    }
    // The start and the end of a long message tell most: the middle gives way.
    if (lines.size() > maxLines) {
        const qsizetype head = maxLines / 2;
        const qsizetype tail = maxLines - head - 1;
        lines = lines.mid(0, head) + QStringList{ellipsis} + lines.mid(lines.size() - tail);
    }
    return lines.join(QLatin1Char('\n'));
}

QStringList MessageBoxes::nameFilters(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        out << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
    }
    return out;
}

bool MessageBoxes::runFileDialog(FileDialogSettings &settings, bool save)
{
    QFileDialog dialog(m_parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // The open dialog accepts a name that does not exist: the load then reports it.
    dialog.setFileMode(QFileDialog::AnyFile);
    if (save)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QStringList filters = nameFilters(settings.filter);
    dialog.setNameFilters(filters);
    if (settings.filterIndex >= 1 && settings.filterIndex <= filters.size())
        dialog.selectNameFilter(filters[settings.filterIndex - 1]);
    if (!settings.defaultExt.isEmpty())
        dialog.setDefaultSuffix(
            settings.defaultExt.mid(settings.defaultExt.startsWith(u'.') ? 1 : 0));
    const QFileInfo last(settings.fileName);
    if (last.isAbsolute())
        dialog.setDirectory(last.absolutePath());
    else
        dialog.setDirectory(settings.initialDir == QLatin1String("\\") ? m_rootFolder
                                                                       : settings.initialDir);
    if (!settings.fileName.isEmpty())
        dialog.selectFile(last.fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    settings.fileName = dialog.selectedFiles().constFirst();
    settings.filterIndex = int(filters.indexOf(dialog.selectedNameFilter())) + 1;
    return true;
}

bool MessageBoxes::openFile(FileDialogSettings &settings)
{
    return runFileDialog(settings, false);
}

bool MessageBoxes::saveFile(FileDialogSettings &settings)
{
    return runFileDialog(settings, true);
}
