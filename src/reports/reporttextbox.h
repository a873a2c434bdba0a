#pragma once

#include <QPlainTextEdit>
#include <QString>

// The report's text box. A text with very long lines (a stored text of megabytes without a line
// break) would hold the whole program while the box lays the line out, which takes time that grows
// with the square of the line's length. So a long line is shown in pieces, each a paragraph of its
// own marked as continuing the one before; the text read back joins them again, so what is saved is
// what was stored and typed, whatever the pieces.
class ReportTextBox : public QPlainTextEdit
{
    Q_OBJECT

public:
    // Lines up to this length are shown as they are.
    static constexpr qsizetype PieceLength = 4096;

    explicit ReportTextBox(QWidget *parent = nullptr);

    // Replaces the text; line breaks may be LF, CR LF or CR.
    void setReportText(const QString &text);
    // The text with LF line breaks, long lines whole again.
    QString reportText() const;
    bool isEmpty() const;
};
