#pragma once

#include <QDialog>

class Dialogs;
class QTextEdit;

// fRepPrint: the page of a report as it will be printed, in a rich text box the user may still edit
// or select from, with "Print" (through the printer dialog: a printer or a PDF file; the selection
// only when there is one) and "Cancel". What is typed here is printed, never sent anywhere.
class ReportPrintDialog : public QDialog
{
    Q_OBJECT

public:
    ReportPrintDialog(Dialogs &dialogs, QWidget *parent = nullptr);

    // Fills the page: the header lines and the report text, in Arial 12 bold.
    void setReport(const QString &reportDate, const QString &folderNo, const QString &patientName,
                   const QString &radiologist, const QString &typist, const QString &text);
    QTextEdit &page() { return *m_page; }

    // The page's text as the report window composes it.
    static QString pageText(const QString &reportDate, const QString &folderNo, const QString &patientName,
                            const QString &radiologist, const QString &typist, const QString &text);

    static constexpr QStringView Caption = u"Report Print";

private:
    void print();

    Dialogs &m_dialogs;
    QTextEdit *m_page = nullptr;
};
