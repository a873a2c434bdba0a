/*
 * Fills the day's appointment list from a reply's records, marks the rows an emergency moved, and
 * answers whether a time is already taken by a shown row. showRecords re-encodes the chosen fields
 * of each record into one byte buffer of pipe-separated columns, with a span per row, and hands it
 * to the streamed list as a single batch so rows are decoded lazily. markMoved and
 * firstOverlapping then work only from the row texts, reading the Time column as "HH:mm" and the
 * Duration column as whole minutes.
 */
#include "appointmentlist.h"

#include "appointmentrecord.h"
#include "schedulestate.h"

#include "wire/wirecodec.h"

#include <QHeaderView>

using namespace Qt::StringLiterals;

namespace {

// The record field each column shows; the time is shown as "hh:mm".
constexpr int kColumnField[] = {AppointmentField::AppointmentId, AppointmentField::Start,
                                AppointmentField::Surname,       AppointmentField::FirstName,
                                AppointmentField::BodyPart,      AppointmentField::Duration,
                                AppointmentField::Accession};

// Background given to every column of a row that markMoved marks.
const QColor kMovedBackground(0xFF, 0xE7, 0xB3);

} // namespace

AppointmentList::AppointmentList(QWidget *parent)
    : StreamedList({u"AppID"_s, u"Time"_s, u"Last Name"_s, u"First Name"_s, u"Bodypart"_s, u"Duration"_s,
                    u"Accession number"_s, u"Delayed"_s},
                   parent)
{
    setObjectName(u"ListView1"_s);
    header()->setStretchLastSection(true);
    // Seven widths for the seven record columns; Delayed gets none and, as the last section,
    // stretches to the list's width.
    const int widths[] = {60, 60, 150, 130, 120, 70, 130};
    for (int c = 0; c < int(std::size(widths)); ++c)
        setColumnWidth(c, widths[c]);
}

qsizetype AppointmentList::showRecords(const QString &records, bool stopAtShortRecord)
{
    // Old rows go first, so a reply without records leaves the list empty; the empty batch is
    // still added and finished.
    clearRows();
    // The rows hold their columns in order, so the list can decode them lazily like any other. The
    // fields are read in place: a day's list is hundreds of rows, each cut into a dozen fields.
    QByteArray bytes;
    bytes.reserve(records.size());
    // Each pair is one row's start offset and length in the buffer, not counting the CRLF appended
    // after it.
    QList<std::pair<qsizetype, qsizetype>> lines;
    qsizetype shortRecord = -1;
    // Counts only non-empty lines, since empty parts are skipped; this is the index returned for a
    // short record.
    qsizetype index = -1;
    for (const QStringView line : QStringView(records).tokenize(u"\r\n", Qt::SkipEmptyParts)) {
        ++index;
        // fields.value below gives an empty view for an index past the end, so a short record
        // yields empty columns instead of failing.
        const QList<QStringView> fields = line.split(u'|');
        const qsizetype start = bytes.size();
        for (const int field : kColumnField) {
            // A separator before every column but the first; comparing field numbers relies on
            // AppointmentId appearing once in kColumnField.
            if (field != kColumnField[0])
                bytes += '|';
            const QStringView value = fields.value(field);
            // The start is rewritten through recordTime to "HH:mm", the form markMoved and
            // firstOverlapping read back.
            if (field == AppointmentField::Start)
                bytes += WireCodec::encode(recordTime(value.toString()).toString(u"HH:mm"_s));
            else
                bytes += WireCodec::encode(value);
        }
        // The span is taken before the CRLF is added, so no row's bytes include it.
        lines.append({start, bytes.size() - start});
        bytes += "\r\n";
        // Only the first short record is remembered. Its row was already added, so with
        // stopAtShortRecord it is still shown: three lines with the second short return 1 and
        // leave two rows.
        if (fields.size() < AppointmentField::Count && shortRecord < 0) {
            shortRecord = index;
            if (stopAtShortRecord)
                break;
        }
    }
    // All rows reach the list in one batch, then finish() closes the fill.
    addRecords(RecordBatch(bytes, lines));
    finish();
    return shortRecord;
}

void AppointmentList::markMoved(const ScheduleState &state, const QDate &day, std::int32_t modality)
{
    if (state.MovedAppointments.isEmpty())
        return;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = topLevelItem(i);
        // Rows are matched by the id in their AppId column; an id that does not read gives 0.
        const auto it = state.MovedAppointments.constFind(appointmentId(row));
        // A stored move counts only on the day and modality it was made for, so the same id on
        // another list is left alone.
        if (it == state.MovedAppointments.cend() || it->date != day || it->modality != modality)
            continue;
        const DelayMove &move = it->move;
        // Moved again or edited since: the mark would be wrong.
        if (row->text(Time) != move.to.toString(u"HH:mm"_s))
            continue;
        // An invalid from time gives "moved to 10:30" instead of "moved from 09:00 to 10:30".
        const QString mark = move.from.isValid()
                                 ? u"moved from %1 to %2"_s.arg(move.from.toString(u"HH:mm"_s), move.to.toString(u"HH:mm"_s))
                                 : u"moved to %1"_s.arg(move.to.toString(u"HH:mm"_s));
        row->setText(Delayed, mark);
        QFont bold = font();
        bold.setBold(true);
        // Every column, Delayed included, gets the background, the bold font and the mark as its
        // tool tip.
        for (int c = 0; c < ColumnCount; ++c) {
            row->setBackground(c, kMovedBackground);
            row->setFont(c, bold);
            row->setToolTip(c, mark);
        }
    }
}

std::optional<ShownAppointment> AppointmentList::firstOverlapping(const QTime &start, int minutes) const
{
    // Minutes since midnight with seconds dropped: 09:15 gives 555.
    const auto minutesOf = [](const QTime &time) { return time.hour() * 60 + time.minute(); };
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = topLevelItem(i);
        const QTime begins = QTime::fromString(row->text(Time), u"HH:mm"_s);
        if (!begins.isValid())
            continue;
        // A Duration that does not read gives 0 and is passed on as such to appointmentsOverlap.
        if (appointmentsOverlap(minutesOf(start), minutes, minutesOf(begins), row->text(Duration).trimmed().toInt()))
            return ShownAppointment{row->text(Time), row->text(Duration), row->text(LastName), row->text(FirstName)};
    }
    return std::nullopt;
}

std::int32_t AppointmentList::appointmentId(const QTreeWidgetItem *row)
{
    // A null row or an id that is not a whole number gives 0.
    return row ? row->text(AppId).trimmed().toInt() : 0;
}
