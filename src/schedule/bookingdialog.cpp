/*
 * Builds the parts the booking windows share: the constructor sets up a form with OK and Cancel,
 * the add helpers append rows to that form in the order a window calls them, and finishLayout,
 * called last, stacks the form, an optional extra widget and the button box. Each check helper
 * reports a failure through the prompter, moves focus to the field concerned and returns an empty
 * or false result, so a window's OK handler can stop at the first failure. setBusy and the link's
 * busyEnded signal enable and disable OK, and okAllowed lets a window add its own condition.
 */
#include "bookingdialog.h"

#include "schedulestate.h"
#include "shownday.h"

#include "core/prompter.h"
#include "core/session.h"
#include "link/commandlink.h"
#include "ui/widgets.h"
#include "wire/typedtext.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
// %1 receives the rejected id text exactly as it was passed to checkPatientId.
constexpr QStringView kPatientNotANumber = u"The patient's ID '%1' is not a number; choose the patient again.";
constexpr QStringView kInvalidDuration = u"Invalid Duration!";
} // namespace

// The ShownDay is held by reference, so it must outlive the dialog; no minimise or maximise hint
// is given, only title, system menu and close button.
BookingDialog::BookingDialog(const TaskContext &context, const ShownDay &day, const QString &name,
                             const QString &caption, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
    , m_context(context)
    , m_state(context.session.state<ScheduleState>())
    , m_day(day)
{
    setObjectName(name);
    setWindowTitle(caption);
    setWindowIcon(QApplication::windowIcon());
    m_form = new QFormLayout;
    m_form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_ok = Ui::button(u"OK"_s, u"cmdOK"_s, this);
    m_ok->setDefault(true);
    m_cancel = Ui::button(u"Cancel"_s, u"cmdAbbrechen"_s, this);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // However the command ends (answered, refused, a time-out), the window can be used again.
    connect(&m_context.link, &CommandLink::busyEnded, this, [this] {
        unsetCursor();
        // okAllowed is asked again here, so once busy ends a subclass's own condition decides
        // whether OK comes back.
        m_ok->setEnabled(okAllowed());
    });
}

QLineEdit *BookingDialog::addReadOnly(const QString &label, const QString &name)
{
    auto *edit = Ui::named<QLineEdit>(name, this);
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    // Shown, not typed into: the read-only fields look it.
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    edit->setPalette(palette);
    m_form->addRow(label, edit);
    return edit;
}

void BookingDialog::addTimeDurationBodyPart()
{
    m_time = Ui::named<QComboBox>(u"Zeit"_s, this);
    m_time->setEditable(true);
    // NoInsert keeps typed text in the edit field without adding it to the list, so currentText is
    // what the user typed.
    m_time->setInsertPolicy(QComboBox::NoInsert);
    m_time->setMaxVisibleItems(12);
    Ui::selectAllOnFocus(m_time);
    m_form->addRow(u"Time:"_s, m_time);

    m_duration = Ui::named<QComboBox>(u"Duration"_s, this);
    m_duration->setEditable(true);
    m_duration->setInsertPolicy(QComboBox::NoInsert);
    Ui::selectAllOnFocus(m_duration);
    m_form->addRow(u"Duration (min.):"_s, m_duration);

    m_bodyPart = Ui::named<QComboBox>(u"cboBodypart"_s, this);
    m_bodyPart->setEditable(true);
    m_bodyPart->setInsertPolicy(QComboBox::NoInsert);
    m_form->addRow(u"Bodypart:"_s, m_bodyPart);
}

void BookingDialog::addInformation()
{
    m_information = Ui::named<QPlainTextEdit>(u"Sonstiges"_s, this);
    m_information->setTabChangesFocus(true);
    m_information->setFixedHeight(64);
    // At most 255 characters, as the server keeps them; typing past that is refused.
    connect(m_information, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_information->toPlainText();
        // Within the limit nothing changes; this also ends the recursion, since setPlainText below
        // fires textChanged again with exactly 255 characters.
        if (text.size() <= InformationLimit)
            return;
        QTextCursor cursor = m_information->textCursor();
        // Example: pasting 10 characters at position 250 of a 250-character text leaves the cursor
        // at 260; the text is cut to 255 and the cursor set to min(260, 255) = 255, its end.
        const int position = std::min(cursor.position(), InformationLimit);
        m_information->setPlainText(text.left(InformationLimit));
        cursor = m_information->textCursor();
        cursor.setPosition(position);
        m_information->setTextCursor(cursor);
    });
    m_form->addRow(u"Additional Informations:"_s, m_information);
}

void BookingDialog::finishLayout(QWidget *extra)
{
    // Fields a window never added stay null and are skipped by the width loop below.
    auto *buttons = Ui::buttonBox(this, {{m_ok, QDialogButtonBox::AcceptRole}, {m_cancel, QDialogButtonBox::RejectRole}});
    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize); // a fixed dialog frame
    layout->addLayout(m_form);
    if (extra)
        layout->addWidget(extra);
    layout->addWidget(buttons);
    for (QWidget *field : {static_cast<QWidget *>(m_time), static_cast<QWidget *>(m_duration),
                           static_cast<QWidget *>(m_bodyPart), static_cast<QWidget *>(m_information)}) {
        if (field)
            field->setMinimumWidth(170);
    }
}

void BookingDialog::addBodyPartEntries(const QStringList &parts)
{
    // Saved before clear(), which would otherwise drop the typed text.
    const QString typed = m_bodyPart->currentText();
    QStringList all;
    for (int i = 0; i < m_bodyPart->count(); ++i)
        all.append(m_bodyPart->itemText(i));
    all += parts;
    // Sorting first puts equal entries next to each other; removeDuplicates only drops exact
    // matches, so "Knee" and "knee" both stay.
    all.sort(Qt::CaseInsensitive);
    all.removeDuplicates();
    m_bodyPart->clear();
    m_bodyPart->addItems(all);
    // What the user (or the appointment) has in the box stays.
    m_bodyPart->setCurrentIndex(m_bodyPart->findText(typed));
    m_bodyPart->setEditText(typed);
}

void BookingDialog::fillDurations(int defaultMinutes, bool setText)
{
    const QString typed = m_duration->currentText();
    m_duration->clear();
    m_duration->addItems(durationChoices(defaultMinutes));
    // Example: fillDurations(20, true) shows "20"; with false, whatever the box held before the
    // list was rebuilt.
    m_duration->setEditText(setText ? QString::number(defaultMinutes) : typed);
}

std::optional<BookingDialog::Checked> BookingDialog::checkEntries(const Wording &wording)
{
    // The checks run body part, time, duration, and the first failure ends them.
    if (m_bodyPart->currentText().trimmed().isEmpty()) {
        m_context.prompter.error(wording.shortTitle, wording.noBodyPart);
        m_bodyPart->setFocus();
        return std::nullopt;
    }
    const TimeReading time = readTimeValue(m_time->currentText());
    if (!time.readable) {
        m_context.prompter.error(windowTitle(), time.failure);
        m_time->setFocus();
        return std::nullopt;
    }
    // A readable time without a colon is refused and the box is reset to the current time.
    if (!time.hasColon) {
        m_context.prompter.error(wording.shortTitle, wording.noColon);
        m_time->setEditText(now());
        m_time->setFocus();
        return std::nullopt;
    }
    const DurationReading duration = readDuration(m_duration->currentText());
    // No minutes means the text could not be read; readDuration supplies the message.
    if (!duration.minutes) {
        m_context.prompter.error(windowTitle(), duration.failure);
        m_duration->setFocus();
        return std::nullopt;
    }
    // Zero or a negative duration is refused and the box is reset to 30.
    if (*duration.minutes <= 0) {
        m_context.prompter.error(wording.shortTitle, kInvalidDuration);
        m_duration->setEditText(u"30"_s);
        m_duration->setFocus();
        return std::nullopt;
    }
    return Checked{time.time, *duration.minutes};
}

bool BookingDialog::checkTyped(const QList<TypedText::Field> &fields)
{
    // An empty problem text means every field may go as it is.
    const QString problem = TypedText::problem(fields);
    if (problem.isEmpty())
        return true;
    m_context.prompter.warning(windowTitle(), problem);
    return false;
}

bool BookingDialog::checkPatientId(const QString &id)
{
    bool ok = false;
    // Conversion alone is not enough: "0" and "-5" fail the > 0 test, and any text with a space or
    // plus sign is refused even where it converts.
    if (id.toLongLong(&ok) > 0 && ok && !id.contains(u' ') && !id.contains(u'+'))
        return true;
    m_context.prompter.error(windowTitle(), kPatientNotANumber.toString().arg(id));
    return false;
}

void BookingDialog::setBusy(bool busy)
{
    // While busy OK is always disabled; afterwards it follows okAllowed.
    m_ok->setEnabled(!busy && okAllowed());
    if (busy)
        Ui::setBusy(*this);
    else
        unsetCursor();
}

QString BookingDialog::information() const
{
    return m_information->toPlainText();
}

QString BookingDialog::now() const
{
    // 24-hour "HH:mm", the form checkEntries expects, used when it resets a time typed without a
    // colon.
    return QTime::currentTime().toString(u"HH:mm"_s);
}
