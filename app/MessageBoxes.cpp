#include "app/MessageBoxes.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

void showBox(QWidget *parent, QMessageBox::Icon icon, const QString &caption, const QString &text)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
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
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), text, QMessageBox::NoButton,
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
        dialog.setDirectory(settings.initialDir == QLatin1String("\\") ? QDir::rootPath()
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
