/*
 * Runs the appointment book's day view: a calendar, the modality buttons filled from the modality
 * list, command buttons, and the appointment list of the chosen day and modality. Choosing a date
 * or modality rebuilds the slot table from the preferences (BuildGrid) and then asks the link for
 * the day's list (Terminliste) by starting TERMCOUNT, unless an emergency booking holds the link,
 * in which case the request waits until busyEnded. showAppointments fills the list, and each
 * finished fill marks the moved appointments. The window reads and writes the session's
 * ScheduleState, which the dialogs it opens reach through its Get/Set methods, and registers
 * itself there as DayView.
 */
#include "appointmentwindow.h"

#include "appointmentlist.h"
#include "appointmentrecord.h"
#include "editappointmentdialog.h"
#include "emergencydialog.h"
#include "newappointmentdialog.h"
#include "preferencesdialog.h"
#include "schedulecolours.h"
#include "schedulecommands.h"
#include "schedulestate.h"

#include "core/apptitle.h"
#include "core/prompter.h"
#include "core/session.h"
#include "link/commandlink.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// Failures of ModListe; each is shown with kCheckPreferences appended.
constexpr QStringView kEmptyList = u"The modality list is empty.";
constexpr QStringView kShortRecord = u"The modality record '%1' has fewer than four fields.";
constexpr QStringView kBadId = u"The modality id '%1' is not a whole number.";
// Used by showAppointments in debug mode only: %1 is the 1-based index of the short record, %2
// AppointmentField::Count.
constexpr QStringView kShortAppointment = u"9 , The appointment record %1 of the list has fewer than %2 fields.";

constexpr QStringView kCheckPreferences = u"\r\n\r\nPlease check preferences";
constexpr QStringView kDeleteQuestion = u"Do you really want to delete this appointment?";
constexpr QStringView kEmptyCaption = u"(empty)";
// Dynamic property on each modality button holding its modality id as text; "-1" marks a button
// without a modality.
const char *const kTag = "tag";

const QColor kBackground(0xE0, 0xE0, 0xE0);
// &H00FFC0C0&: the modality buttons' light blue.
const QColor kModalityBackground(0xC0, 0xC0, 0xFF);

// The panel keeps the designed width; the appointment list takes the height the window gives.
constexpr int kPanelWidth = 1000;
constexpr int kPanelMinimumHeight = 500;

// Autofill makes the Window colour of the palette actually paint the widget; a plain child widget
// does not fill its background otherwise.
void setBackground(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// A modality button shows as much of its three texts as fits, and all of them as its tool tip.
class ModalityButton : public QPushButton
{
public:
    using QPushButton::QPushButton;

protected:
    // Elides the text itself to the content width minus 8 pixels, measured with the bold font when
    // the button is checked, so the pressed button's bold caption also fits; text() keeps the full
    // caption.
    void paintEvent(QPaintEvent *) override
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        const int room = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width() - 8;
        QFont shown = font();
        shown.setBold(isChecked()); // the pressed button's text is bold
        option.text = QFontMetrics(shown).elidedText(text(), Qt::ElideRight, std::max(0, room));
        QStylePainter painter(this);
        painter.drawControl(QStyle::CE_PushButton, option);
    }
};

// One look for all six command buttons: icon above caption, fixed height, at least 100 by 56.
QToolButton *commandButton(const QString &caption, const QString &name, QStyle::StandardPixmap picture, QWidget *parent)
{
    auto *b = Ui::named<QToolButton>(name, parent);
    b->setText(caption);
    b->setIcon(parent->style()->standardIcon(picture));
    b->setIconSize(QSize(24, 24));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setMinimumSize(100, 56);
    b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return b;
}

} // namespace

AppointmentWindow::AppointmentWindow(const TaskContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_state(context.session.state<ScheduleState>())
{
    setObjectName(u"fAppointment"_s);
    setWindowTitle(Caption.toString());
    setWindowIcon(QApplication::windowIcon());
    setBackground(this, kBackground);

    // Each opening takes the preferences afresh; the open window keeps what it loaded.
    m_state.Prefs = ScheduleIni::read(m_context.appFolder);

    auto *menu = new QMenuBar(this);
    QMenu *options = menu->addMenu(u"&Options"_s);
    options->setObjectName(u"mnuOptions"_s);
    QAction *preferences = options->addAction(u"Preferences"_s);
    preferences->setObjectName(u"mnuPreferences"_s);
    connect(preferences, &QAction::triggered, this, &AppointmentWindow::onPreferences);
    options->addAction(u"Modalities"_s)->setObjectName(u"mnuModalities"_s); // no action

    auto *box = Ui::named<QWidget>(u"pBox"_s, this);
    setBackground(box, kBackground);
    // Maximum and minimum width are both kPanelWidth, so only the panel's height follows the
    // window.
    box->setMaximumWidth(kPanelWidth);
    box->setMinimumSize(kPanelWidth, kPanelMinimumHeight);

    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(buildCalendarColumn());
    top->addWidget(buildModalityFrame(), 1);
    top->addWidget(buildButtons());

    auto *frame = new QGroupBox(u"Appointments"_s, box);
    m_list = new AppointmentList(frame);
    // BuildGrid still fills this table's time column; slotTimes reads m_slots, not the table.
    m_slotsGrid = Ui::named<QTableWidget>(u"dgTerm"_s, frame);
    m_slotsGrid->setColumnCount(10);
    m_slotsGrid->setHorizontalHeaderLabels({u"Time"_s, u"ID"_s, u"Last Name"_s, u"First Name"_s, u"Birthdate"_s,
                                            u"Bodypart"_s, u"Information"_s, u"Duration"_s, u"Status"_s, QString()});
    m_slotsGrid->hide(); // never shown: the list is the view of the day
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->addWidget(m_list);

    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(8, 4, 8, 8);
    boxLayout->addLayout(top);
    boxLayout->addWidget(frame, 1);

    // The panel stays centred in the window.
    auto *layout = new QHBoxLayout(this);
    layout->setMenuBar(menu);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(box, 0);
    layout->addStretch(1);

    paintLegend();
    // Today is selected before selectionChanged is connected below, so it requests no list; the
    // first list comes from activate on the first show.
    m_calendar->setSelectedDate(QDate::currentDate());
    m_modality[0]->setChecked(true);
    setRowActions(false);
    updateNewButtons();

    connect(m_calendar, &QCalendarWidget::selectionChanged, this, &AppointmentWindow::onDateChosen);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &AppointmentWindow::onRowChosen);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (m_edit->isEnabled())
            onEdit();
    });
    // After each fill the rows are matched against the moves for the day and modality the list was
    // asked for (ListDate, lAETID).
    connect(m_list, &StreamedList::filled, this, [this] { m_list->markMoved(m_state, m_state.ListDate, m_state.lAETID); });
    // Any command ending restores the cursor that Ui::setBusy changed.
    connect(&m_context.link, &CommandLink::busyEnded, this, [this] {
        unsetCursor();
        // A list that waited for an emergency booking that went no further (refused, a time-out).
        if (m_refreshPending)
            QTimer::singleShot(0, this, [this] {
                if (m_refreshPending && !emergencyInHand(m_context.link, m_state))
                    refreshDay();
            });
    });

    // Registered in the shared state last, once every widget exists.
    m_state.DayView = this;
}

AppointmentWindow::~AppointmentWindow() = default;

QWidget *AppointmentWindow::buildCalendarColumn()
{
    auto *column = new QWidget(this);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    m_calendar = Ui::named<QCalendarWidget>(u"Calendar"_s, column);
    m_calendar->setGridVisible(true);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setFirstDayOfWeek(Qt::Monday);
    m_calendar->setFixedSize(250, 180);
    layout->addWidget(m_calendar);

    auto *legend = Ui::named<QGroupBox>(u"FraLegend"_s, u"Legend"_s, column);
    auto *grid = new QGridLayout(legend);
    grid->setVerticalSpacing(3);
    const QString labels[] = {u"Not main working hours:"_s, u"Main working hours:"_s, u"Default appointment:"_s,
                              u"Emergency Appointment:"_s};
    // Four swatches, one per legend line; index c is the colour index paintLegend passes to
    // GetBackColour.
    for (int c = 0; c < 4; ++c) {
        grid->addWidget(new QLabel(labels[c], legend), c, 0);
        auto *swatch = Ui::named<QLabel>(u"Legend%1"_s.arg(c), legend);
        swatch->setFixedSize(40, 16);
        swatch->setFrameShape(QFrame::Box);
        swatch->setAutoFillBackground(true);
        m_legend[std::size_t(c)] = swatch;
        grid->addWidget(swatch, c, 1);
    }
    layout->addWidget(legend);
    return column;
}

QWidget *AppointmentWindow::buildModalityFrame()
{
    auto *frame = Ui::named<QGroupBox>(u"frModality"_s, u"Modality"_s, this);
    auto *grid = new QGridLayout(frame);
    grid->setSpacing(6);
    // Exclusive, so checking a button in code unchecks the others; the ids are the button indexes,
    // which activate reads back through checkedId.
    m_modalityGroup = new QButtonGroup(this);
    m_modalityGroup->setExclusive(true);
    for (int i = 0; i < ModalityButtons; ++i) {
        auto *b = Ui::named<ModalityButton>(u"cmdMod%1"_s.arg(i), kEmptyCaption.toString(), frame);
        b->setCheckable(true);
        b->setEnabled(false);
        // Until ModListe fills it, the tag reads as modality id -1, which Terminliste ignores.
        b->setProperty(kTag, u"-1"_s);
        b->setMinimumSize(150, 36);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setStyleSheet(u"QPushButton { background: #C0C0FF; border: 1px solid #8080B0; border-radius: 2px; padding: 2px 6px; }"
                         u"QPushButton:checked { background: #8080E0; color: white; border: 2px inset #404080; font-weight: bold; }"
                         u"QPushButton:disabled { background: #D8D8E8; color: #808080; }"_s);
        m_modalityGroup->addButton(b, i);
        m_modality[std::size_t(i)] = b;
        // Row i/2, column i%2: button 3 goes to row 1, column 1.
        grid->addWidget(b, i / 2, i % 2); // two columns of five, index 0 top left
        // clicked comes only from a press, not from setChecked, so checking a button in code
        // requests no list.
        connect(b, &QPushButton::clicked, this, [this, i] { pressModality(i); });
    }
    return frame;
}

QWidget *AppointmentWindow::buildButtons()
{
    auto *column = new QWidget(this);
    auto *grid = new QGridLayout(column);
    grid->setContentsMargins(0, 8, 0, 0);
    grid->setSpacing(8);
    m_new = commandButton(u"New Default"_s, u"cmdNeu"_s, QStyle::SP_FileIcon, column);
    m_edit = commandButton(u"Edit"_s, u"cmdBearbeiten"_s, QStyle::SP_FileDialogDetailedView, column);
    m_delete = commandButton(u"Delete"_s, u"cmdLoeschen"_s, QStyle::SP_TrashIcon, column);
    m_search = commandButton(u"Search Patients"_s, u"cmdSearch"_s, QStyle::SP_FileDialogContentsView, column);
    m_emergency = commandButton(u"New Emergency"_s, u"cmdEmergency"_s, QStyle::SP_MessageBoxWarning, column);
    m_exit = commandButton(u"Exit"_s, u"cmdExit"_s, QStyle::SP_DialogCloseButton, column);
    grid->addWidget(m_new, 0, 0);
    grid->addWidget(m_edit, 0, 1);
    grid->addWidget(m_delete, 1, 0);
    grid->addWidget(m_search, 1, 1);
    grid->addWidget(m_emergency, 2, 0);
    grid->addWidget(m_exit, 2, 1);
    grid->setRowStretch(3, 1);
    m_new->setEnabled(false);
    m_emergency->setEnabled(false);
    m_search->setEnabled(false); // until the program offers the examination window

    connect(m_new, &QToolButton::clicked, this, &AppointmentWindow::onNewDefault);
    connect(m_edit, &QToolButton::clicked, this, &AppointmentWindow::onEdit);
    connect(m_delete, &QToolButton::clicked, this, &AppointmentWindow::onDelete);
    connect(m_search, &QToolButton::clicked, this, &AppointmentWindow::onSearchPatients);
    connect(m_emergency, &QToolButton::clicked, this, &AppointmentWindow::onNewEmergency);
    connect(m_exit, &QToolButton::clicked, this, [this] { Ui::closeTaskWindow(*this); });
    return column;
}

void AppointmentWindow::paintLegend()
{
    for (int c = 0; c < 4; ++c) {
        QLabel *swatch = m_legend[std::size_t(c)];
        QPalette palette = swatch->palette();
        // Colours come from the preferences loaded in the constructor.
        palette.setColor(QPalette::Window, colourFromValue(GetBackColour(c)));
        swatch->setPalette(palette);
    }
}

int AppointmentWindow::GetActiveMod() const
{
    return m_state.ActiveMod;
}

std::int32_t AppointmentWindow::GetActiveModID() const
{
    return m_state.ActiveModID;
}

// Durations, working hours and colours are read from the preferences this window loaded, not from
// the file on each call.
std::int16_t AppointmentWindow::GetDuration(int position) const
{
    return ::GetDuration(m_state.Prefs, position);
}

QString AppointmentWindow::GetStart(int weekday) const
{
    return ::GetStart(m_state.Prefs, weekday);
}

QString AppointmentWindow::GetStop(int weekday) const
{
    return ::GetStop(m_state.Prefs, weekday);
}

quint32 AppointmentWindow::GetBackColour(int index) const
{
    return ::GetBackColour(m_state.Prefs, index);
}

// The current appointment id lives in the shared state, so onRowChosen and the dialogs see one
// value.
std::int32_t AppointmentWindow::GetTerminID() const
{
    return m_state.CurrentTerminID;
}

void AppointmentWindow::SetTerminID(std::int32_t id)
{
    m_state.CurrentTerminID = id;
}

// onNewDefault clears PickedTime before its dialog opens.
QString AppointmentWindow::GetZeit() const
{
    return m_state.PickedTime;
}

QString AppointmentWindow::activeModalityCaption() const
{
    const int i = m_state.ActiveMod;
    // An index outside the buttons gives an empty caption.
    return i >= 0 && i < ModalityButtons ? m_modality[std::size_t(i)]->text() : QString();
}

QDate AppointmentWindow::shownDate() const
{
    return m_calendar->selectedDate();
}

QStringList AppointmentWindow::slotTimes() const
{
    return ::slotTimes(m_slots);
}

const SchedulePrefs &AppointmentWindow::prefs() const
{
    return m_state.Prefs;
}

// Answers only for the day and modality the list holds; for any other nothing is found, because
// only the shown rows are checked.
std::optional<ShownAppointment> AppointmentWindow::appointmentInTheWay(const QDate &day, std::int32_t modality,
                                                                      const QTime &start, int minutes) const
{
    // The "modality" property is the one Terminliste stored with the list.
    if (day != m_state.ListDate || m_list->property("modality").toInt() != modality)
        return std::nullopt;
    return m_list->firstOverlapping(start, minutes);
}

// An empty function disables the button again.
void AppointmentWindow::setSearchPatients(std::function<void()> search)
{
    m_searchPatients = std::move(search);
    m_search->setEnabled(bool(m_searchPatients));
}

bool AppointmentWindow::ModListe()
{
    Ui::setBusy(*this);
    // Every button is reset first, so a shorter list than before leaves the rest "(empty)",
    // disabled and with tag -1.
    for (QPushButton *b : m_modality) {
        b->setEnabled(false);
        b->setText(kEmptyCaption.toString());
        b->setToolTip({});
        b->setProperty(kTag, u"-1"_s);
    }
    // The entries of a reply that came in several pieces are read as the one list they are.
    QStringList records;
    for (const QString &entry : std::as_const(m_state.ModalityList)) {
        for (const QString &line : entry.split(u"\r\n"_s)) {
            if (!line.isEmpty())
                records.append(line);
        }
    }
    QString failure;
    if (records.isEmpty())
        failure = kEmptyList.toString();
    // Records beyond the buttons are ignored; the first bad record ends the loop, and the failure
    // then disables the whole window.
    for (int i = 0; failure.isEmpty() && i < ModalityButtons && i < records.size(); ++i) {
        const QStringList fields = records.at(i).split(u'|');
        bool ok = false;
        // The id is only checked for being a number; the size check comes first, so a short record
        // is reported as short even when its id is bad too.
        fields.value(0).trimmed().toInt(&ok);
        if (fields.size() < 4)
            failure = kShortRecord.toString().arg(records.at(i));
        else if (!ok)
            failure = kBadId.toString().arg(fields.at(0));
        if (!failure.isEmpty())
            break;
        QPushButton *b = m_modality[std::size_t(i)];
        // Fields 1 to 3 form the caption and field 0 the tag: "7|CT|Room 2|North" gives "CT, Room
        // 2, North" with tag "7".
        b->setText(fields.at(1) + u", "_s + fields.at(2) + u", "_s + fields.at(3));
        b->setToolTip(b->text());
        b->setProperty(kTag, fields.at(0).trimmed());
        b->setEnabled(true);
    }
    unsetCursor();
    if (failure.isEmpty())
        return true;
    m_context.prompter.error(Caption, failure + kCheckPreferences);
    disableAll();
    return false;
}

void AppointmentWindow::disableAll()
{
    // Disabling the direct children disables everything beneath them, the menu bar included.
    for (QWidget *w : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        w->setEnabled(false);
}

void AppointmentWindow::activate()
{
    // Set before the list is read, so a failure is not retried by showEvent; a return to the
    // sub-window does retry.
    m_activated = true;
    if (!ModListe())
        return;
    int pressed = m_modalityGroup->checkedId();
    // A button left without a modality cannot stay the pressed one.
    if (pressed < 0 || !m_modality[std::size_t(pressed)]->isEnabled())
        pressed = 0;
    m_modality[std::size_t(pressed)]->setChecked(true);
    m_state.ActiveMod = pressed;
    // BuildGrid needs only the index; ActiveModID is set after it, before the list is requested.
    BuildGrid(pressed);
    m_state.ActiveModID = m_modality[std::size_t(pressed)]->property(kTag).toString().toInt();
    updateNewButtons();
    Terminliste(m_state.ActiveModID);
}

void AppointmentWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show sets up; later shows after a hide do nothing.
    if (m_activated)
        return;
    // Inside a QMdiArea the window re-reads the modalities whenever the user returns to it from
    // another sub-window.
    if (auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget()); frame && frame->mdiArea()) {
        m_lastActive = frame;
        connect(frame->mdiArea(), &QMdiArea::subWindowActivated, this, &AppointmentWindow::onSubWindowActivated);
    }
    activate();
}

void AppointmentWindow::onSubWindowActivated(QMdiSubWindow *window)
{
    if (!window)
        return; // the main window lost the focus: nothing changed here
    auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget());
    // Only a switch from another sub-window back to this one counts; activating it again while
    // already active does not.
    const bool cameBack = window == frame && m_lastActive && m_lastActive != frame;
    m_lastActive = window;
    if (cameBack)
        activate();
}

void AppointmentWindow::pressModality(int index)
{
    // The index comes from the button's own lambda, so it always names an existing button.
    QPushButton *b = m_modality[std::size_t(index)];
    b->setChecked(true);
    m_state.ActiveMod = index;
    m_state.ActiveModID = b->property(kTag).toString().toInt();
    BuildGrid(index);
    Terminliste(m_state.ActiveModID);
}

void AppointmentWindow::onDateChosen()
{
    BuildGrid(m_state.ActiveMod);
    Terminliste(m_state.ActiveModID);
}

void AppointmentWindow::BuildGrid(int buttonIndex)
{
    // Durations are looked up by position buttonIndex + 1: the first button uses position 1.
    const int minutes = GetDuration(buttonIndex + 1);
    const int weekday = weekdayIndex(shownDate());
    // m_slots is what slotTimes hands on; the table rows carry only each slot's time and colour.
    m_slots = daySlotTable(minutes, GetStart(weekday), GetStop(weekday));
    m_slotsGrid->clearContents();
    m_slotsGrid->setRowCount(int(m_slots.size()));
    for (int row = 0; row < m_slots.size(); ++row) {
        auto *time = new QTableWidgetItem(m_slots.at(row).time);
        time->setData(Qt::BackgroundRole, colourFromValue(GetBackColour(m_slots.at(row).colour)));
        m_slotsGrid->setItem(row, 0, time);
    }
}

void AppointmentWindow::Terminliste(std::int32_t modalityId)
{
    m_slotsGrid->hide();
    // Row actions stay off until a row of the new list is chosen.
    setRowActions(false);
    m_state.lAETID = modalityId;
    if (modalityId < 0)
        return; // a button without a modality: the list keeps its rows
    const QDate day = shownDate();
    // Never the rows of another day or modality under this day's heading, not even while waiting.
    if (day != m_state.ListDate || m_list->property("modality").toInt() != modalityId)
        m_list->clearRows();
    // ListDate and the "modality" property are updated even when the request waits, so markMoved
    // and appointmentInTheWay refer to the list being asked for.
    m_state.ListDate = day;
    m_list->setProperty("modality", modalityId);
    // An emergency in hand must not be replaced on the link: the list is asked for once it is done.
    if (emergencyInHand(m_context.link, m_state)) {
        m_refreshPending = true;
        return;
    }
    // Starting the request clears a pending refresh, so the busyEnded handler will not ask again.
    m_refreshPending = false;
    Ui::setBusy(*this);
    m_context.link.StartCommand(Command::TERMCOUNT);
}

void AppointmentWindow::showAppointments(const QString &records)
{
    // In debug mode the fill stops at the first short record; a broken index of 4 is reported as
    // record 5.
    const qsizetype broken = m_list->showRecords(records, m_context.session.DebugMode);
    setRowActions(false);
    unsetCursor();
    if (m_context.session.DebugMode && broken >= 0) {
        m_context.prompter.plain(AppTitle, kShortAppointment.toString()
                                               .arg(broken + 1)
                                               .arg(int(AppointmentField::Count)));
    }
}

void AppointmentWindow::refreshDay()
{
    // Same steps as a date choice, for the day and modality already chosen.
    BuildGrid(m_state.ActiveMod);
    Terminliste(m_state.ActiveModID);
}

void AppointmentWindow::onRowChosen()
{
    const QList<QTreeWidgetItem *> rows = m_list->selectedItems();
    if (rows.isEmpty()) {
        setRowActions(false);
        return;
    }
    // With several rows selected, the first selected row's id becomes the current appointment.
    m_state.CurrentTerminID = AppointmentList::appointmentId(rows.constFirst());
    setRowActions(true);
}

void AppointmentWindow::setRowActions(bool enabled)
{
    m_delete->setEnabled(enabled);
    m_edit->setEnabled(enabled);
}

void AppointmentWindow::updateNewButtons()
{
    // A booking is for the patient chosen in the examination windows; without one there is no one
    // to book for.
    const bool patient = !m_context.session.SelectedPatient.PatientId.isEmpty();
    m_new->setEnabled(patient);
    m_emergency->setEnabled(patient);
}

void AppointmentWindow::onNewDefault()
{
    // The action code is set in the session before the dialog is built.
    m_context.session.ActionCode = ActionCode::NewAppointment;
    m_state.PickedTime.clear();
    {
        NewAppointmentDialog dialog(m_context, *this, this);
        dialog.exec();
    }
    // The list is requested whatever the dialog's outcome, for the modality id stored on the
    // pressed button.
    Terminliste(m_modality[std::size_t(m_state.ActiveMod)]->property(kTag).toString().toInt());
}

void AppointmentWindow::onNewEmergency()
{
    m_context.session.ActionCode = ActionCode::NewEmergencyAppointment;
    // One emergency window at a time: a second press brings the open one to the front.
    if (m_emergencyWindow) {
        m_emergencyWindow->raise();
        m_emergencyWindow->activateWindow();
        return;
    }
    auto *window = new EmergencyDialog(m_context, *this, this);
    // However it is closed (OK, Cancel, its close box, Escape), it goes.
    connect(window, &QDialog::finished, window, &QObject::deleteLater);
    m_emergencyWindow = window;
    window->show();
}

void AppointmentWindow::onEdit()
{
    m_context.session.ActionCode = ActionCode::EditAppointment;
    EditAppointmentDialog dialog(m_context, *this, this);
    dialog.exec();
}

void AppointmentWindow::onDelete()
{
    // Only a Yes answer deletes; TERMDEL starts under the busy cursor that busyEnded restores.
    if (m_context.prompter.question(AppTitle, kDeleteQuestion, Prompter::Buttons::YesNo)
        != Prompter::Answer::Yes)
        return;
    Ui::setBusy(*this);
    m_context.link.StartCommand(Command::TERMDEL);
}

void AppointmentWindow::onSearchPatients()
{
    // The function is copied before closing, so the call no longer depends on this window's
    // member.
    const std::function<void()> search = m_searchPatients;
    Ui::closeTaskWindow(*this);
    if (search)
        search();
}

void AppointmentWindow::onPreferences()
{
    // The dialog gets the preferences this window holds.
    PreferencesDialog dialog(m_context, prefs(), this);
    dialog.exec();
}
