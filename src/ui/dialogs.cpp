/*
 * Thin wrappers over Qt's print, colour and file dialogs that return the user's choice or report a
 * cancel.
 */
#include "dialogs.h"

#include <QAbstractPrintDialog>
#include <QColorDialog>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>

bool QtDialogs::choosePrinter(QPrinter &printer, bool selection, QWidget *parent)
{
    QPrintDialog dialog(&printer, parent);
    // What is printed is the whole text or its selection, never a range of pages.
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, selection);
    // With a selection, the dialog opens with it already chosen, so OK prints just the selection.
    if (selection)
        dialog.setPrintRange(QAbstractPrintDialog::Selection);
    return dialog.exec() == QDialog::Accepted;
}

std::optional<QColor> QtDialogs::chooseColour(const QColor &initial, QWidget *parent)
{
    const QColor chosen = QColorDialog::getColor(initial, parent);
    // QColorDialog returns an invalid colour on cancel, and that becomes nothing.
    if (!chosen.isValid())
        return std::nullopt;
    return chosen;
}

QString QtDialogs::openFileName(const QString &caption, const QString &folder, const QString &filter, QWidget *parent)
{
    // An empty string means the user cancelled.
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

QString QtDialogs::saveFileName(const QString &caption, const QString &folder, const QString &filter, QWidget *parent)
{
    return QFileDialog::getSaveFileName(parent, caption, folder, filter);
}
