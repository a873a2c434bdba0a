/*
 * Fills tblAppointments with seven days of demo bookings, from two days before `today` onwards,
 * using a fixed-seed generator, so the same patients, modalities and day always give the same
 * schedule. Each modality, in sort order, is cut into slots of its length across that weekday's
 * hours, and about 65% of the slots are booked with a random patient and body part. Past bookings
 * are Done or Not attended, and today's before ten are Arrived. Only Done and Arrived bookings
 * draw an accession number, counting up from 60001.
 */
#include "seedschedule.h"

#include "database.h"

#include <QList>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QStringView>
#include <QTime>
#include <QVariant>

#include <array>
#include <initializer_list>
#include <span>

using namespace Qt::StringLiterals;

namespace {

// A fixed seed makes the sequence of draws, and so the schedule, repeatable.
constexpr quint32 kRandomSeed = 20080512;
// The days run from the day before yesterday (-2) to four days ahead (+4).
constexpr int kFirstDay = -2;
constexpr int kDays = 7;

// The demo's Schedule.ini: the slot length of the modality buttons in order, and the working hours
// of each weekday (Monday first; Sunday closed).
constexpr std::array<int, 5> kSlotMinutes = {15, 30, 20, 45, 30};
// A weekday's opening and closing times; equal times mean closed.
struct Hours
{
    QTime start;
    QTime stop;
};
// On Sunday, 00:00 to 00:00, even the first slot would end after closing, so no slot is made.
const Hours kHours[7] = {
    {QTime(7, 30), QTime(16, 30)}, {QTime(7, 30), QTime(16, 30)}, {QTime(7, 30), QTime(16, 30)},
    {QTime(7, 30), QTime(16, 30)}, {QTime(7, 30), QTime(16, 30)}, {QTime(8, 0), QTime(12, 0)},
    {QTime(0, 0), QTime(0, 0)},
};

// Body parts that each modality of the demo examines, by its place among the modalities.
constexpr std::initializer_list<QStringView> kBodyParts[] = {
    {u"Chest", u"Hand", u"Wrist", u"Knee", u"Ankle", u"Foot", u"Shoulder", u"Pelvis", u"Lumbar spine",
     u"Cervical spine"},
    {u"Head", u"Chest", u"Abdomen", u"Pelvis", u"Lumbar spine"},
    {u"Head", u"Knee", u"Lumbar spine", u"Cervical spine", u"Shoulder"},
    {u"Abdomen", u"Pelvis", u"Kidneys", u"Breast", u"Neck"},
    {u"Abdomen", u"Chest", u"Pelvis"},
};

// Notes, about one booking in seven of which carries one.
constexpr QStringView kInformation[] = {u"Contrast agent allergy", u"Wheelchair",           u"Fasting since midnight",
                                        u"Interpreter needed",     u"Bring previous films", u"Pregnancy excluded"};

// Binds the values by position in list order, so their count and order must match the statement's
// placeholders.
bool exec(QSqlQuery &query, const QVariantList &values, QString *error)
{
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), values.at(i));
    return Database::run(query, error);
}

// On a failed query, returns an empty list and leaves the reason in `error`.
QList<qint64> ids(Database &database, const QString &sql, QString *error)
{
    QList<qint64> out;
    QSqlQuery query = database.prepare(sql);
    if (!Database::run(query, error))
        return out;
    while (query.next())
        out.append(query.value(0).toLongLong());
    return out;
}

} // namespace

bool seedSchedule(Database &database, QDate today, QString *error)
{
    QString failure;
    const QList<qint64> patients = ids(database, u"SELECT PATID FROM tblPatienten ORDER BY PATID"_s, &failure);
    const QList<qint64> modalities =
        ids(database, u"SELECT ModalityID FROM tblModality ORDER BY SortOrder, ModalityID"_s, &failure);
    // Failure is told by the error text rather than by empty lists, since an empty table is not an
    // error.
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        return false;
    }
    if (patients.isEmpty())
        return true; // nobody to book for
    QRandomGenerator random(kRandomSeed);
    QSqlQuery insert = database.prepare(
        u"INSERT INTO tblAppointments (PATID, ModalityID, AppDate, StartTime, BodyPart, Information, Duration,"
        u" Status, Emergency, AccessionNumber) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s);
    int accession = 60001;
    for (int offset = kFirstDay; offset < kFirstDay + kDays; ++offset) {
        const QDate day = today.addDays(offset);
        // dayOfWeek gives 1 for Monday to 7 for Sunday, which maps onto indices 0 to 6 of kHours.
        const Hours &hours = kHours[day.dayOfWeek() - 1];
        for (qsizetype m = 0; m < modalities.size(); ++m) {
            // Modalities beyond the fifth reuse the table from the start: the sixth gets the first
            // one's 15-minute slots and body parts.
            const int place = int(m % qsizetype(kSlotMinutes.size()));
            const int slot = kSlotMinutes[std::size_t(place)];
            const std::span<const QStringView> parts(kBodyParts[place]);
            // A slot is made only if it ends by closing time. With 45 minutes from 7:30 the last
            // start is 15:45. The second test ends the loop if addSecs has wrapped past midnight.
            for (QTime start = hours.start; start.addSecs(slot * 60) <= hours.stop && start >= hours.start;
                 start = start.addSecs(slot * 60)) {
                // Each booking uses its draws in a fixed order, so adding, removing or reordering
                // a draw changes every later booking.
                if (random.bounded(100) >= 65)
                    continue; // a free slot
                const bool emergency = random.bounded(100) < 4;
                const bool past = offset < 0;
                // Future days, and today from 10:00 on, keep an empty status.
                QString status;
                if (past)
                    status = random.bounded(100) < 90 ? u"Done"_s : u"Not attended"_s;
                else if (offset == 0 && start < QTime(10, 0))
                    status = u"Arrived"_s;
                const QVariant information = random.bounded(100) < 15
                                                 ? QVariant(kInformation[random.bounded(int(std::size(kInformation)))].toString())
                                                 : QVariant(QString());
                // A null QString variant stores SQL NULL, unlike the empty string used for a
                // missing note.
                const QVariant number = status == u"Done"_s || status == u"Arrived"_s
                                            ? QVariant(QString::number(accession++))
                                            : QVariant(QMetaType::fromType<QString>());
                // The emergency flag is stored as -1 for an emergency and 0 otherwise.
                const QVariantList values = {patients.at(random.bounded(int(patients.size()))),
                                             modalities.at(m),
                                             day.toString(u"yyyy-MM-dd"_s),
                                             start.toString(u"HH:mm"_s),
                                             parts[random.bounded(int(parts.size()))].toString(),
                                             information,
                                             slot,
                                             status,
                                             emergency ? -1 : 0,
                                             number};
                if (!exec(insert, values, &failure)) {
                    if (error)
                        *error = failure;
                    return false;
                }
            }
        }
    }
    return true;
}
