#pragma once

#include "tabledialog.h"
#include "tablerequests.h"

class QCheckBox;
class QLabel;
class QLineEdit;

// fUtilAddEditLocation: adds a referring location or changes one. "OK" stays disabled while the
// name is empty, and for a new entry until its id has come.
class LocationDialog : public TableDialog
{
    Q_OBJECT

public:
    explicit LocationDialog(QWidget *parent = nullptr);

    // Fills the boxes from an entry of the list (editing); a new entry leaves them empty.
    void showEntry(const LocationEntry &entry);
    // The id drawn for a new entry.
    void setId(std::int32_t id);
    LocationEntry entry() const;

    static constexpr QStringView Caption = u"Location/Referrer";

protected:
    bool canSave() const override;

private:
    QLineEdit *m_location = nullptr;
    QCheckBox *m_visible = nullptr;
    QLabel *m_id = nullptr;
};
