#pragma once

#include "tabledialog.h"
#include "tablerequests.h"

class QLineEdit;
class QPlainTextEdit;

// fUtilAddEditProcedure ("Procedure"): adds a procedure code or changes one, its id included. "OK"
// stays disabled until code and description are both filled; Escape cancels.
class ProcedureDialog : public TableDialog
{
    Q_OBJECT

public:
    explicit ProcedureDialog(QWidget *parent = nullptr);

    void showEntry(const ProcedureEntry &entry);
    ProcedureEntry entry() const;

    static constexpr QStringView Caption = u"Procedure";

protected:
    bool canSave() const override;

private:
    QLineEdit *m_code = nullptr;
    QPlainTextEdit *m_description = nullptr;
    QLineEdit *m_spInvHead = nullptr;
    QLineEdit *m_spInv = nullptr;
    QPlainTextEdit *m_investType = nullptr;
    QLineEdit *m_id = nullptr;
};
