#pragma once

#include <QDialog>

class QLayout;
class QPushButton;

// What the three add/edit dialogs of the reference tables share: "OK", the default button, and
// "Cancel" below the fields; "OK" asks for the save and is enabled only while the entry can be
// saved and no save is under way; the busy pointer while one is.
class TableDialog : public QDialog
{
    Q_OBJECT

public:
    // A save is under way: "OK" waits for its outcome.
    void setSaving(bool saving);

signals:
    // "OK" was clicked.
    void saveRequested();

protected:
    TableDialog(const QString &name, const QString &caption, QWidget *parent, Qt::WindowFlags flags = {});

    // Puts the fields above "OK" and "Cancel"; called once, after the fields are made, so the
    // buttons come after them in the tab order. The fields take `stretch` of the height.
    void addFieldsAndButtons(QLayout *fields, int stretch = 0);

    // Whether the entry as shown can be saved.
    virtual bool canSave() const = 0;
    // "OK" follows canSave() and the save under way.
    void updateOk();

private:
    QPushButton *m_ok = nullptr;
    bool m_saving = false;
};
