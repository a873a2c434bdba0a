/*
 * Builds the fRepPrint dialog around one rich text box. setReport fills it with pageText's header
 * lines and the report text, and the user may still edit or select in it. print asks Dialogs for a
 * printer and prints the box; Cancel rejects the dialog.
 */
#include "reportprintdialog.h"

#include "ui/dialogs.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ReportPrintDialog::ReportPrintDialog(Dialogs &dialogs, QWidget *parent) : QDialog(parent), m_dialogs(dialogs)
{
    setObjectName(u"fRepPrint"_s);
    setWindowTitle(Caption.toString());
    setWindowIcon(QApplication::windowIcon());

    m_page = Ui::named<QTextEdit>(u"txtReport"_s);
    m_page->setAcceptRichText(true);
    auto *printButton = Ui::button(u"Print"_s, u"cmdPrint"_s, this);
    auto *cancel = Ui::button(u"Cancel"_s, u"Command2"_s, this);
    // Neither button becomes the dialog's default, so Enter does not press one.
    printButton->setAutoDefault(false);
    cancel->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(printButton);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_page, 1);
    layout->addLayout(buttons);
    resize(760, 640);
    // Placed after the resize, so the 760 by 640 dialog is centred in the primary screen's
    // available area; with no screen it stays where it was created.
    if (const QScreen *screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // Printing leaves the window open, so the page can be printed again.
    connect(printButton, &QPushButton::clicked, this, &ReportPrintDialog::print);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString ReportPrintDialog::pageText(const QString &reportDate, const QString &folderNo, const QString &patientName,
                                    const QString &radiologist, const QString &typist, const QString &text)
{
    // Three header lines, then an empty line and the text, with each value inserted as given: a
    // blank patient name still leaves "Patient name: " on the page.
    return u"Report date: "_s + reportDate + u"\nFolder no: "_s + folderNo + u"  Patient name: "_s + patientName
           + u"\nRadiologist: "_s + radiologist + u"  Typist: "_s + typist + u"\n\n"_s + text;
}

void ReportPrintDialog::setReport(const QString &reportDate, const QString &folderNo, const QString &patientName,
                                  const QString &radiologist, const QString &typist, const QString &text)
{
    // Plain text takes the document's default font, so setting it before the text makes the whole
    // page Arial 12 bold.
    QFont font(u"Arial"_s, 12);
    font.setBold(true);
    m_page->document()->setDefaultFont(font);
    m_page->setPlainText(pageText(reportDate, folderNo, patientName, radiologist, typist, text));
}

void ReportPrintDialog::print()
{
    QPrinter printer(QPrinter::HighResolution);
    // Read before the printer dialog opens, so the dialog offers a selection range only when text
    // is selected.
    const bool selection = m_page->textCursor().hasSelection();
    if (!m_dialogs.choosePrinter(printer, selection, this))
        return; // cancelled: nothing is printed
    // The page's own printing: the selection when the dialog chose it, else the whole text.
    m_page->print(&printer);
}
