#pragma once

#include "tabledialog.h"
#include "tablerequests.h"

class QLabel;
class QLineEdit;

// fUtilAddEditDoctor ("Radiologist"): adds a doctor or renames one. "OK" stays disabled while the
// name is empty.
class DoctorDialog : public TableDialog
{
    Q_OBJECT

public:
    explicit DoctorDialog(QWidget *parent = nullptr);

    void showEntry(const DoctorEntry &entry);
    DoctorEntry entry() const;

    static constexpr QStringView Caption = u"Radiologist";

protected:
    bool canSave() const override;

private:
    QLineEdit *m_doctor = nullptr;
    QLabel *m_id = nullptr;
};
