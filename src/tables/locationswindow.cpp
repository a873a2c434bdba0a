/*
 * Shows every referring location and lets the user add or edit one through LocationDialog. load
 * targets the window and starts REFPHYSALL, and the records fill the LocationList until
 * locationListComplete shows the table. Adding an entry opens a busy dialog and requests REFNEWID.
 * referrerIdDrawn hands the id to the dialog and clears busy, while referrerIdRefused closes the
 * dialog. save checks the name, keeps the entry for savingLocation and starts the update or
 * insert. Whether the save succeeds or fails, the dialog closes.
 */
#include "locationswindow.h"

#include "locationdialog.h"
#include "locationlist.h"
#include "tablerules.h"

#include "core/apptitle.h"
#include "core/prompter.h"
#include "core/session.h"
#include "link/commandlink.h"
#include "ui/widgets.h"
#include "wire/typedtext.h"

using namespace Qt::StringLiterals;

namespace {

// A panel of 500 x 400 pixels, the list inset in it.
const TableWindow::Geometry kGeometry{{500, 400}, {0, 0}, {-120, -240}, 60, 180};

} // namespace

LocationsWindow::LocationsWindow(const TaskContext &context, QWidget *parent)
    : TableWindow(context, u"fUtilLocations"_s, Caption.toString(), kGeometry, parent)
{
    m_locations = new LocationList(this);
    setList(m_locations);
    connect(m_locations, &LocationList::pressed, this, &LocationsWindow::onPressed);
    connect(m_locations, &LocationList::itemClicked, this, [this](QTreeWidgetItem *row) {
        choose(m_locations->rowFields(row));
        openEditor();
    });
}

void LocationsWindow::load()
{
    becomeTarget();
    m_context.link.StartCommand(Command::REFPHYSALL);
}

LocationDialog *LocationsWindow::locationDialog() const
{
    return qobject_cast<LocationDialog *>(dialog());
}

void LocationsWindow::setColumnWidths(int listWidth)
{
    // Visible gets 1000 twips; the name column takes the rest less 360 twips, clamped at 0.
    m_locations->setColumnWidth(LocationList::Visible, twips(1000));
    m_locations->setColumnWidth(LocationList::Name, std::max(0, listWidth - twips(1000) - twips(360)));
}

void LocationsWindow::onPressed(Qt::MouseButton button, const QPoint &globalPos)
{
    becomeTarget();
    const QStringList selected = m_locations->selectedFields();
    // An empty selection clears the chosen row, so a later edit opens nothing.
    choose(selected.isEmpty() ? std::nullopt : std::optional(selected));
    if (button == Qt::RightButton)
        showContextMenu(globalPos);
    else
        setEditing(true);
}

void LocationsWindow::openEditor()
{
    // Editing needs a row to read.
    if (isEditing() && !chosenRow())
        return;
    auto *editor = new LocationDialog(this);
    if (isEditing()) {
        const QStringList &row = *chosenRow();
        // The list holds "X" or blank, so any non-empty Visible text reads back as checked.
        editor->showEntry({row.value(LocationList::Id), row.value(LocationList::Name),
                           !row.value(LocationList::Visible).isEmpty()});
    }
    openDialog(editor);
    if (!isEditing()) {
        becomeTarget();
        // The dialog stays busy until the id request is answered: referrerIdDrawn clears the busy
        // state and referrerIdRefused closes the dialog.
        Ui::setBusy(*editor);
        m_context.link.StartCommand(Command::REFNEWID);
    }
}

void LocationsWindow::save()
{
    LocationDialog *editor = locationDialog();
    if (!editor)
        return;
    const LocationEntry entry = editor->entry();
    // A message from TypedText stops the save with a warning before anything is sent.
    if (const QString problem = TypedText::problem({{u"Location"_s, entry.name}}); !problem.isEmpty()) {
        m_context.prompter.warning(AppTitle, problem);
        return;
    }
    // Kept so savingLocation returns this entry while the request runs.
    m_saving = entry;
    startSave(Command::REFUPDATE, Command::REFINSERT);
}

void LocationsWindow::addLocationRecords(const RecordBatch &records)
{
    m_locations->addRecords(records);
}

void LocationsWindow::locationListComplete()
{
    m_locations->finish();
    showTable();
}

void LocationsWindow::locationSaved()
{
    closeDialog();
    clearRows();
}

void LocationsWindow::locationNotSaved()
{
    // A failed save closes the dialog; the typed input is not kept.
    closeDialog();
}

void LocationsWindow::referrerIdDrawn(std::int32_t id)
{
    // If the dialog has already closed, the drawn id is dropped.
    if (LocationDialog *editor = locationDialog()) {
        editor->setId(id);
        Ui::clearBusy(*editor);
    }
}

void LocationsWindow::referrerIdRefused()
{
    closeDialog();
}
