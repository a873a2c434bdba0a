/*
 * Shows the doctor list and lets the user add or rename doctors through DoctorDialog. load makes
 * the window the target and starts DOCLIST. Records arrive through addDoctorRecords, and
 * doctorListComplete finishes the list and shows it. save checks the name, keeps the entry in
 * m_saving, which savingDoctor returns, and starts the save with both the update and the insert
 * command. doctorSaved closes the dialog and clears the rows; doctorNotSaved leaves the dialog
 * open.
 */
#include "doctorswindow.h"

#include "doctordialog.h"
#include "tablelist.h"
#include "tablerules.h"

#include "core/apptitle.h"
#include "core/prompter.h"
#include "core/session.h"
#include "link/commandlink.h"
#include "ui/widgets.h"
#include "wire/typedtext.h"

using namespace Qt::StringLiterals;

namespace {

const TableWindow::Geometry kGeometry{{500, 400}, {0, 0}, {-120, -240}, 60, 180};

} // namespace

DoctorsWindow::DoctorsWindow(const TaskContext &context, QWidget *parent)
    : TableWindow(context, u"fUtilDoctors"_s, Caption.toString(), kGeometry, parent)
{
    auto *doctors = new TableList(u"Doctors"_s, {u"ID"_s, u"Radiologists"_s}, {Name, Id}, Id, this);
    setList(doctors);
    connect(doctors, &TableList::pressed, this, &DoctorsWindow::onPressed);
    // openEditor decides between edit and add by the editing flag, which a left press sets in
    // onPressed.
    connect(doctors, &TableList::itemClicked, this, [this, doctors](QTreeWidgetItem *row) {
        choose(doctors->rowFields(row));
        openEditor();
    });
}

void DoctorsWindow::load()
{
    becomeTarget();
    m_context.link.StartCommand(Command::DOCLIST);
}

DoctorDialog *DoctorsWindow::doctorDialog() const
{
    return qobject_cast<DoctorDialog *>(dialog());
}

void DoctorsWindow::setColumnWidths(int listWidth)
{
    // The name column takes all but 360 twips, clamped at 0 so a narrow list never gets a negative
    // width.
    list().setColumnWidth(Name, std::max(0, listWidth - twips(360)));
}

void DoctorsWindow::onPressed(Qt::MouseButton button, const QPoint &globalPos)
{
    const QStringList selected = list().selectedFields();
    // With nothing selected, the chosen row becomes empty, so a later edit is refused in
    // openEditor.
    choose(selected.isEmpty() ? std::nullopt : std::optional(selected));
    becomeTarget();
    // A right press opens the menu, where adding or editing is chosen; any other button sets
    // editing.
    if (button == Qt::RightButton)
        showContextMenu(globalPos);
    else
        setEditing(true);
}

void DoctorsWindow::openEditor()
{
    // Editing without a chosen row would have nothing to show, so no dialog opens.
    if (isEditing() && !chosenRow())
        return;
    auto *editor = new DoctorDialog(this);
    // The row's values are read by Field position: Id for the hidden label, Name for the box.
    if (isEditing())
        editor->showEntry({chosenRow()->value(Id), chosenRow()->value(Name)});
    openDialog(editor);
    if (!isEditing()) {
        // The referrer id request of the location dialog goes out here too, as it always has; its
        // answer has no place in this dialog (DOCINSERT sends no id) and is not taken.
        becomeTarget();
        m_context.link.StartCommand(Command::REFNEWID);
    }
}

void DoctorsWindow::save()
{
    DoctorDialog *editor = doctorDialog();
    if (!editor)
        return;
    const DoctorEntry entry = editor->entry();
    // A non-empty message from TypedText stops the save with a warning, and the dialog keeps its
    // input.
    if (const QString problem = TypedText::problem({{u"Doctor"_s, entry.name}}); !problem.isEmpty()) {
        m_context.prompter.warning(AppTitle, problem);
        return;
    }
    // Kept before the request starts, so savingDoctor returns this entry while the save is under
    // way.
    m_saving = entry;
    startSave(Command::DOCUPDATE, Command::DOCINSERT);
}

void DoctorsWindow::addDoctorRecords(const RecordBatch &records)
{
    list().addRecords(records);
}

void DoctorsWindow::doctorListComplete()
{
    list().finish();
    showTable();
}

void DoctorsWindow::doctorSaved()
{
    closeDialog();
    clearRows();
}

void DoctorsWindow::doctorNotSaved()
{
    // The dialog stays with its input for another try.
    if (DoctorDialog *editor = doctorDialog())
        editor->setSaving(false);
}
