/*
 * Builds the preferences window from the SchedulePrefs it is given: ten duration edits in two
 * columns of five, a from and a to edit for each weekday, and one colour button for each of the
 * four colours. Typing in any edit or choosing a different colour sets m_changed. OK reads every
 * value back into a fresh SchedulePrefs, stops at the first entry that cannot be read or is out of
 * range, writes the whole set with ScheduleIni::write, shows a success message only when something
 * was changed, and accepts. Cancel rejects without writing anything.
 */
#include "preferencesdialog.h"

#include "schedulecolours.h"
#include "schedulerules.h"
#include "shownday.h"

#include "core/prompter.h"
#include "ui/dialogs.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView kHoursNotTime = u"Default working hours not date/time";
constexpr QStringView kNotSaved = u"An error occured, settings not saved!";
constexpr QStringView kSaved = u"Changes successfully saved!";
constexpr QStringView kSameColour =
    u"Backcolor of 'Default Appointments' and \r\nbackcolor of 'Emergency Appointments'\r\n"
    u"cannot be the same color!\r\n\r\nPlease select another color.";
constexpr QStringView kDurationRange = u"The default duration of 'Modality %1' must be between 1 and %2 minutes.";
// 1440 minutes, a whole day: the longest default duration onOk accepts.
constexpr int kLongestDuration = 24 * 60;

} // namespace

PreferencesDialog::PreferencesDialog(const TaskContext &context, const SchedulePrefs &prefs, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
    , m_context(context)
{
    setObjectName(u"fPrefs"_s);
    setWindowTitle(Caption.toString());
    setWindowIcon(QApplication::windowIcon());

    auto *durations = new QGroupBox(u"Default Appointment Durations:"_s, this);
    auto *durationGrid = new QGridLayout(durations);
    for (int k = 0; k < SchedulePrefs::ButtonCount; ++k) {
        // Edits are named Text1 to Text10 and show GetDuration for Modality k + 1, matching their
        // labels.
        auto *edit = Ui::named<QLineEdit>(u"Text%1"_s.arg(k + 1), QString::number(GetDuration(prefs, k + 1)), durations);
        edit->setFixedWidth(60);
        edit->setAlignment(Qt::AlignRight);
        Ui::selectAllOnFocus(edit);
        connect(edit, &QLineEdit::textEdited, this, [this] { m_changed = true; });
        m_durations[std::size_t(k)] = edit;
        const int column = k < 5 ? 0 : 2; // Text1 to Text5 left, Text6 to Text10 beside them
        // k % 5 gives the row within each column; for example k = 7 lands in row 2, with its label
        // in column 2 and its edit in column 3.
        durationGrid->addWidget(new QLabel(u"Modality %1:"_s.arg(k + 1), durations), k % 5, column);
        durationGrid->addWidget(edit, k % 5, column + 1);
    }
    // The empty fifth column takes all spare width, keeping the label and edit pairs together on
    // the left.
    durationGrid->setColumnStretch(4, 1);

    auto *hours = new QGroupBox(u"Main working  hours"_s, this);
    auto *hoursGrid = new QGridLayout(hours);
    hoursGrid->addWidget(new QLabel(u"Weekday"_s, hours), 0, 0);
    hoursGrid->addWidget(new QLabel(u"From"_s, hours), 0, 1, Qt::AlignHCenter);
    hoursGrid->addWidget(new QLabel(u"To"_s, hours), 0, 2, Qt::AlignHCenter);
    const QLocale locale;
    for (int d = 0; d < SchedulePrefs::DayCount; ++d) {
        // QLocale numbers weekdays from 1 for Monday, so row d + 1 shows day d + 1, while its
        // widgets are named from d.
        hoursGrid->addWidget(Ui::named<QLabel>(u"Day%1"_s.arg(d), locale.dayName(d + 1, QLocale::LongFormat), hours),
                             d + 1, 0);
        auto *from = Ui::named<QLineEdit>(u"From%1"_s.arg(d), GetStart(prefs, d), hours);
        auto *to = Ui::named<QLineEdit>(u"To%1"_s.arg(d), GetStop(prefs, d), hours);
        for (QLineEdit *edit : {from, to}) {
            edit->setAlignment(Qt::AlignCenter);
            edit->setFixedWidth(64);
            Ui::selectAllOnFocus(edit);
            connect(edit, &QLineEdit::textEdited, this, [this] { m_changed = true; });
        }
        m_from[std::size_t(d)] = from;
        m_to[std::size_t(d)] = to;
        hoursGrid->addWidget(from, d + 1, 1);
        hoursGrid->addWidget(to, d + 1, 2);
    }

    auto *colours = new QGroupBox(u"Backcolors"_s, this);
    auto *colourGrid = new QGridLayout(colours);
    const QString labels[] = {u"Not main working hours:"_s, u"Main working hours:"_s, u"Default Appointment:"_s,
                              u"Emergency Appointment:"_s};
    for (int c = 0; c < SchedulePrefs::ColourCount; ++c) {
        // The colours in use: starting from fixed ones would overwrite the user's choice on every save.
        m_colours[std::size_t(c)] = GetBackColour(prefs, c);
        auto *box = Ui::named<QPushButton>(u"BackColour%1"_s.arg(c), this);
        box->setFixedSize(64, 22);
        box->setToolTip(u"Choose a colour"_s);
        m_colourBoxes[std::size_t(c)] = box;
        paintColour(c);
        // c is captured by value, so each button opens the chooser for its own colour.
        connect(box, &QPushButton::clicked, this, [this, c] { chooseColour(c); });
        colourGrid->addWidget(new QLabel(labels[c], colours), c, 0);
        colourGrid->addWidget(box, c, 1);
    }
    colourGrid->setRowStretch(SchedulePrefs::ColourCount, 1);

    auto *ok = Ui::button(u"OK"_s, u"cmdOK"_s, this);
    ok->setDefault(true);
    auto *cancel = Ui::button(u"Cancel"_s, u"cmdCancel"_s, this);
    connect(ok, &QPushButton::clicked, this, &PreferencesDialog::onOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *right = new QVBoxLayout;
    right->addWidget(colours);
    right->addStretch(1);
    right->addWidget(Ui::buttonBox(this, {{ok, QDialogButtonBox::AcceptRole}, {cancel, QDialogButtonBox::RejectRole}}));
    auto *lower = new QHBoxLayout;
    lower->addWidget(hours);
    lower->addLayout(right);
    auto *layout = new QVBoxLayout(this);
    // The window takes exactly its layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(durations);
    layout->addLayout(lower);

    // Starts unchanged; only the user's edits and colour choices from here on mark it.
    m_changed = false;
}

void PreferencesDialog::paintColour(int index)
{
    // The stored value is turned into a QColor, and its name sets the button's background.
    const QColor colour = colourFromValue(m_colours[std::size_t(index)]);
    m_colourBoxes[std::size_t(index)]->setStyleSheet(
        u"QPushButton { background: %1; border: 1px solid #404040; }"_s.arg(colour.name()));
}

void PreferencesDialog::chooseColour(int index)
{
    const quint32 current = m_colours[std::size_t(index)];
    const std::optional<QColor> chosen = m_context.dialogs.chooseColour(colourFromValue(current), this);
    // No colour or an invalid one leaves everything as it was.
    if (!chosen || !chosen->isValid())
        return;
    const quint32 value = colourValue(*chosen);
    // Choosing the same colour again is not counted as a change.
    if (value == current)
        return;
    // Indexes 2 and 3 are the Default and Emergency Appointment colours; giving one the value the
    // other already has is refused and the old colour stays.
    if ((index == 2 && value == m_colours[3]) || (index == 3 && value == m_colours[2])) {
        m_context.prompter.error(Caption, kSameColour);
        return;
    }
    m_colours[std::size_t(index)] = value;
    paintColour(index);
    m_changed = true;
}

void PreferencesDialog::onOk()
{
    SchedulePrefs prefs;
    for (int d = 0; d < SchedulePrefs::DayCount; ++d) {
        // Every weekday must have a readable from and to; a single unreadable time stops the whole
        // save.
        const TimeReading from = readTimeValue(m_from[std::size_t(d)]->text());
        const TimeReading to = readTimeValue(m_to[std::size_t(d)]->text());
        if (!from.readable || !to.readable) {
            m_context.prompter.error(Caption, kHoursNotTime);
            return;
        }
        prefs.hours[std::size_t(d)] = {from.time, to.time};
    }
    for (int k = 0; k < SchedulePrefs::ButtonCount; ++k) {
        const DurationReading duration = readDuration(m_durations[std::size_t(k)]->text());
        // A duration that cannot be read at all gives the general not-saved message and no focus,
        // unlike the range check below.
        if (!duration.minutes) {
            m_context.prompter.error(Caption, kNotSaved);
            return;
        }
        // A slot of no length cannot divide the day.
        if (*duration.minutes <= 0 || *duration.minutes > kLongestDuration) {
            // For example, "0" in Text4 names Modality 4 and the limit of 1440 minutes, and focus
            // goes to that edit.
            m_context.prompter.error(Caption, kDurationRange.toString().arg(k + 1).arg(kLongestDuration));
            m_durations[std::size_t(k)]->setFocus();
            return;
        }
        prefs.durations[std::size_t(k)] = *duration.minutes;
    }
    // m_colours started from the loaded colours, so the ones the user did not touch are written
    // back unchanged.
    prefs.colours = m_colours;
    QString failure;
    // The whole set is written even when nothing was changed.
    if (!ScheduleIni::write(m_context.appFolder, prefs, &failure)) {
        m_context.prompter.error(Caption, kNotSaved);
        return;
    }
    // With no change, OK still writes and closes, just without the message.
    if (m_changed)
        m_context.prompter.information(AppointmentCaption.toString(), kSaved);
    accept();
}
