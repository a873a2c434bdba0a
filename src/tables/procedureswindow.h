#pragma once

#include "tablewindow.h"

class ProcedureDialog;
class TableList;

// fUtilProcedures ("Procedures"): every procedure code with its description, special report places
// and second text. A click on a row edits it in fUtilAddEditProcedure; the pop-up menu edits the row
// clicked last or adds a procedure.
class ProceduresWindow : public TableWindow, public ProcedureTableHost
{
    Q_OBJECT

public:
    enum Field { Id, Description, SpInvHead, SpInv, InvestType, Code };

    explicit ProceduresWindow(const TaskContext &context, QWidget *parent = nullptr);

    void load() override;
    TableList &procedures() const { return list(); }
    ProcedureDialog *procedureDialog() const;

    // ProcedureTableHost
    void addProcedureRecords(const RecordBatch &records) override;
    void procedureListComplete() override;
    const ProcedureEntry &savingProcedure() const override { return m_saving; }
    void procedureSaved() override;
    void procedureNotSaved() override;

    static constexpr QStringView Caption = u"Procedures";

protected:
    void setColumnWidths(int listWidth) override;

private:
    void openEditor() override;
    void save() override;

    ProcedureEntry m_saving;
};
