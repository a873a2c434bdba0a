#pragma once

#include "ui/taskdesk.h"

#include <QDialog>

class PeriodFields;

// fRepDates: the period of a shift, annual or special statistic. "Accept" stores the period and
// starts the statistic's first request; the window closes.
class RepDatesWindow : public QDialog
{
    Q_OBJECT

public:
    RepDatesWindow(const TaskContext &context, QWidget *parent);

    static constexpr QStringView Caption = u"Enter Report Dates";

protected:
    void showEvent(QShowEvent *event) override;

private:
    void onAccept();

    TaskDesk &m_desk;
    TaskContext m_context;
    PeriodFields *m_period = nullptr;
};
