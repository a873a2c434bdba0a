// The appointment commands of the reference server: the lists, bookings with the client's partial
// quoting, a default booking refused where the modality is taken (also when two clients want the same
// time at once), the emergency's list of appointments to move, edits and deletions, and the demo's week.

#include "database.h"
#include "demoseed.h"
#include "zelserver.h"

#include "support/serverfixture.h"

#include "link/replyhelpers.h"
#include "wire/wirecodec.h"
#include "schedule/appointmentrecord.h"
#include "schedule/schedulerequests.h"
#include "schedule/schedulerules.h"

#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {

const QDate kDay(2008, 5, 12);

// The records and the number of a reply as the client reads them.
QList<QStringList> clientRecords(const QByteArray &reply)
{
    return splitRecords(StripReply(WireCodec::decode(reply)));
}

qint64 clientNumber(const QByteArray &reply)
{
    return ExtractID(WireCodec::decode(reply));
}

BookingData booking(const QString &patient, int modality, const QString &start, int minutes)
{
    BookingData b;
    b.PatientId = patient;
    b.ModalityId = modality;
    b.Date = kDay.toString(u"yyyyMMdd"_s);
    b.Time = QTime::fromString(start, u"HH:mm"_s);
    b.BodyPart = u"Chest"_s;
    b.Duration = std::int16_t(minutes);
    return b;
}

} // namespace

class TestServerSchedule : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ZEL_REQUIRE_TEST_DATABASE(); }

    void init()
    {
        m_fixture = std::make_unique<ServerFixture>(QStringList{
            u"INSERT INTO tblPatienten (PATID, PATID1, PATNachname, PATVorname) VALUES (877, '12345678', 'O''Brien', 'Mary')"_s,
            u"INSERT INTO tblPatienten (PATID, PATID1, PATNachname, PATVorname) VALUES (878, '12345679', 'Botha', 'Johan')"_s,
            u"INSERT INTO tblModality (ModalityID, ModalityName, Room, Description, SortOrder) VALUES (3, 'CT', 'Room 2', 'Tomography', 2)"_s,
            u"INSERT INTO tblModality (ModalityID, ModalityName, Room, Description, SortOrder) VALUES (1, 'X-Ray', 'Room 1', 'Plain', 1)"_s,
            u"INSERT INTO tblBodyParts (BodyPart) VALUES ('Knee')"_s,
            u"INSERT INTO tblBodyParts (BodyPart) VALUES ('Chest')"_s});
        QVERIFY(m_fixture->start());
    }

    void cleanup() { m_fixture.reset(); }

    // The modalities in their button order with their three texts, the body parts by name.
    void listsOfModalitiesAndBodyParts()
    {
        QCOMPARE(clientRecords(f().ask(ModListRequest())),
                 (QList<QStringList>{{u"1"_s, u"X-Ray"_s, u"Room 1"_s, u"Plain"_s},
                                     {u"3"_s, u"CT"_s, u"Room 2"_s, u"Tomography"_s}}));
        QCOMPARE(clientRecords(f().ask(BodyListRequest())), (QList<QStringList>{{u"Chest"_s}, {u"Knee"_s}}));
    }

    // A booking with the partial quoting of TERMNEU, quotes in its texts, is listed in the day's
    // records with every field where the client reads it.
    void bookingIsListedWithEveryFieldTheClientReads()
    {
        BookingData b = booking(u"877"_s, 3, u"10:00"_s, 30);
        b.Information = u"Patient's own 'films'"_s;
        b.AccessionNumber = u"51234"_s;
        QCOMPARE(clientNumber(f().ask(TermNeuRequest(b))), 1);
        QCOMPARE(clientNumber(f().ask(TermCountRequest(kDay, 3))), 1);
        QCOMPARE(clientNumber(f().ask(TermCountRequest(kDay, 1))), 0);

        const QList<QStringList> day = clientRecords(f().ask(TermListRequest(kDay, 3)));
        QCOMPARE(day.size(), 1);
        const QStringList &r = day.first();
        QVERIFY(r.size() >= 24);
        QCOMPARE(r.at(0), u"877"_s);
        QCOMPARE(r.at(2), u"O'Brien"_s);
        QCOMPARE(r.at(3), u"Mary"_s);
        QCOMPARE(r.at(7), u"3"_s);
        QCOMPARE(recordDate(r.at(13)), kDay);
        QCOMPARE(r.at(14), u"10:00"_s);
        QCOMPARE(r.at(15), u"Chest"_s);
        QCOMPARE(r.at(16), u"Patient's own 'films'"_s);
        QCOMPARE(r.at(18), u"30"_s);
        QCOMPARE(r.at(19), QString());
        QCOMPARE(r.at(20), u"0"_s);
        QCOMPARE(r.at(23), u"51234"_s);
        // WEEKREC gives the same record by its id.
        QCOMPARE(clientRecords(f().ask(WeekRecRequest(r.at(12).toInt()))), day);

        // Unknown patients and modalities are bookings not registered.
        QCOMPARE(clientNumber(f().ask(TermNeuRequest(booking(u"999"_s, 3, u"11:00"_s, 30)))), 0);
        QCOMPARE(clientNumber(f().ask(TermNeuRequest(booking(u"877"_s, 9, u"11:00"_s, 30)))), 0);
        QCOMPARE(clientNumber(f().ask(TermCountRequest(kDay, 3))), 1);
    }

    // A default booking that overlaps any appointment of the modality that day, default or emergency,
    // is not registered (0, nothing stored); one that only touches another, or is on another modality
    // or day, is.
    void bookingOverAnotherIsRefused_data()
    {
        QTest::addColumn<int>("modality");
        QTest::addColumn<int>("dayOffset");
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("registered");
        // In the way on CT: 10:00 for 30 minutes, an emergency at 12:00 for 30, and at 14:00 a row a
        // department tool stored without a length.
        QTest::newRow("same start") << 3 << 0 << u"10:00"_s << 30 << 0;
        QTest::newRow("runs into it") << 3 << 0 << u"09:45"_s << 30 << 0;
        QTest::newRow("one minute into it") << 3 << 0 << u"09:31"_s << 30 << 0;
        QTest::newRow("inside it") << 3 << 0 << u"10:10"_s << 10 << 0;
        QTest::newRow("around it") << 3 << 0 << u"09:30"_s << 90 << 0;
        QTest::newRow("begins inside, ends after") << 3 << 0 << u"10:29"_s << 30 << 0;
        QTest::newRow("over the emergency") << 3 << 0 << u"12:15"_s << 15 << 0;
        QTest::newRow("at the start of one without a length") << 3 << 0 << u"14:00"_s << 15 << 0;
        QTest::newRow("ends as it begins") << 3 << 0 << u"09:30"_s << 30 << 1;
        QTest::newRow("begins as it ends") << 3 << 0 << u"10:30"_s << 90 << 1;
        QTest::newRow("ends as one without a length begins") << 3 << 0 << u"13:30"_s << 30 << 1;
        QTest::newRow("other modality") << 1 << 0 << u"10:00"_s << 30 << 1;
        QTest::newRow("other day") << 3 << 1 << u"10:00"_s << 30 << 1;
    }

    void bookingOverAnotherIsRefused()
    {
        QFETCH(int, modality);
        QFETCH(int, dayOffset);
        QFETCH(QString, start);
        QFETCH(int, minutes);
        QFETCH(int, registered);
        QCOMPARE(clientNumber(f().ask(TermNeuRequest(booking(u"878"_s, 3, u"10:00"_s, 30)))), 1);
        BookingData e = booking(u"878"_s, 3, u"12:00"_s, 30);
        e.Emergency = -1;
        QCOMPARE(clientNumber(f().ask(EmNeuRequest(e))), 1);
        QVERIFY(f().server->database().execute(
            u"INSERT INTO tblAppointments (PATID, ModalityID, AppDate, StartTime, Duration)"
            u" VALUES (878, 3, '%1', '14:00', 0)"_s.arg(kDay.toString(u"yyyy-MM-dd"_s)), nullptr));

        BookingData b = booking(u"877"_s, modality, start, minutes);
        b.Date = kDay.addDays(dayOffset).toString(u"yyyyMMdd"_s);
        QCOMPARE(f().ask(TermNeuRequest(b)), numberReply(registered));
        QCOMPARE(f().scalar(u"SELECT COUNT(*) FROM tblAppointments WHERE PATID = 877"_s), registered);
        QCOMPARE(f().scalar(u"SELECT COUNT(*) FROM tblAppointments"_s), 3 + registered);
    }

    // Two clients that book the same time on the same modality at the same moment, again and again:
    // each time exactly one is registered and the other told it was not. With two servers on one
    // PostgreSQL database the clients use one each.
    void twoClientsBookingOneSlotAtOnceGetOneBooking_data()
    {
        QTest::addColumn<bool>("twoServers");
        QTest::newRow("one server") << false;
        QTest::newRow("two servers on one database") << true;
    }

    void twoClientsBookingOneSlotAtOnceGetOneBooking()
    {
        QFETCH(bool, twoServers);
        if (twoServers && !f().database.isPostgres())
            QSKIP("two servers share a PostgreSQL database only");
        ZelServer second;
        if (twoServers) {
            ZelServer::Options options;
            f().database.use(options);
            options.requireLogon = false; // a bare peer, as on the fixture's server
            QString error;
            QVERIFY2(second.start(options, &error), qPrintable(error));
        }
        ServerPeer first(port());
        ServerPeer other(twoServers ? second.commandPort() : port());
        QVERIFY(first.waitConnected());
        QVERIFY(other.waitConnected());

        constexpr int kRounds = 50;
        for (int round = 0; round < kRounds; ++round) {
            const QString start = QTime(6, 0).addSecs(round * 15 * 60).toString(u"HH:mm"_s);
            const QByteArray mine = TermNeuRequest(booking(u"877"_s, 3, start, 15));
            const QByteArray theirs = TermNeuRequest(booking(u"878"_s, 3, start, 15));
            // Both are on their way before either reply is read; who sends first changes each round.
            if (round % 2) {
                other.send(theirs);
                first.send(mine);
            } else {
                first.send(mine);
                other.send(theirs);
            }
            const QByteArray replies[] = {first.nextReply(), other.nextReply()};
            QVERIFY2((replies[0] == numberReply(1) && replies[1] == numberReply(0))
                         || (replies[0] == numberReply(0) && replies[1] == numberReply(1)),
                     qPrintable(u"round %1 at %2: %3 and %4"_s.arg(round).arg(start, QString::fromLatin1(replies[0]).trimmed(),
                                                                       QString::fromLatin1(replies[1]).trimmed())));
        }
        QCOMPARE(f().scalar(u"SELECT COUNT(*) FROM tblAppointments"_s), kRounds);
        QCOMPARE(f().scalar(u"SELECT COUNT(DISTINCT StartTime) FROM tblAppointments"_s), kRounds);
        QVERIFY2(overlaps(3).isEmpty(), qPrintable(overlaps(3)));
    }

    // An emergency is stored as one, and TERMID names it rather than a default booking of the same
    // patient at the same time.
    void emergencyIsNamedByPatientDayAndTime()
    {
        QCOMPARE(clientNumber(f().ask(TermNeuRequest(booking(u"877"_s, 1, u"10:00"_s, 30)))), 1);
        BookingData e = booking(u"877"_s, 3, u"10:00"_s, 30);
        e.Emergency = -1;
        QCOMPARE(clientNumber(f().ask(EmNeuRequest(e))), 1);
        const qint64 id = clientNumber(f().ask(TermIdRequest(u"877"_s, u"20080512"_s, QTime(10, 0))));
        const QList<QStringList> r = clientRecords(f().ask(WeekRecRequest(std::int32_t(id))));
        QCOMPARE(r.size(), 1);
        QCOMPARE(r.first().at(7), u"3"_s);
        QCOMPARE(r.first().at(20), u"-1"_s);
        QCOMPARE(clientNumber(f().ask(TermIdRequest(u"878"_s, u"20080512"_s, QTime(10, 0)))), 0);
    }

    // EMINSERT lists what the emergency overlaps or pushes back, in start order, and nothing else.
    void emergencyListsWhatItPushesBack_data()
    {
        QTest::addColumn<QStringList>("bookings"); // "start/minutes", in booking order (ids from 1)
        QTest::addColumn<QString>("emergency");    // "start/minutes"
        QTest::addColumn<QList<int>>("moved");     // ids, in the order they are to follow
        QTest::newRow("three in a row") << QStringList{u"10:00/30"_s, u"10:30/30"_s, u"11:00/30"_s}
                                        << u"10:00/30"_s << QList<int>{1, 2, 3};
        QTest::newRow("one before it ends in time, one overlaps its start")
            << QStringList{u"09:00/30"_s, u"09:45/30"_s, u"10:15/30"_s} << u"10:00/30"_s << QList<int>{2, 3};
        QTest::newRow("a gap stops the push") << QStringList{u"10:00/30"_s, u"12:00/30"_s} << u"10:00/30"_s
                                              << QList<int>{1};
        QTest::newRow("booked out of order") << QStringList{u"11:00/30"_s, u"10:30/30"_s, u"10:00/30"_s}
                                             << u"10:00/30"_s << QList<int>{3, 2, 1};
        QTest::newRow("a long one pushes the next further")
            << QStringList{u"10:00/60"_s, u"11:00/30"_s, u"11:30/30"_s} << u"10:00/30"_s << QList<int>{1, 2, 3};
        QTest::newRow("nothing after it") << QStringList{u"08:00/30"_s} << u"10:00/30"_s << QList<int>{};
    }

    void emergencyListsWhatItPushesBack()
    {
        QFETCH(QStringList, bookings);
        QFETCH(QString, emergency);
        QFETCH(QList<int>, moved);
        for (const QString &b : bookings) {
            const QStringList parts = b.split(u'/');
            QCOMPARE(clientNumber(f().ask(TermNeuRequest(booking(u"878"_s, 3, parts.at(0), parts.at(1).toInt())))), 1);
        }
        const QStringList parts = emergency.split(u'/');
        BookingData e = booking(u"877"_s, 3, parts.at(0), parts.at(1).toInt());
        e.Emergency = -1;
        QCOMPARE(clientNumber(f().ask(EmNeuRequest(e))), 1);
        const std::int32_t id = std::int32_t(clientNumber(f().ask(TermIdRequest(u"877"_s, u"20080512"_s, e.Time))));
        const QList<QStringList> list = clientRecords(f().ask(EmInsertRequest(kDay, e.Time, 3, id)));
        QList<int> ids;
        for (const QStringList &r : list)
            ids.append(r.value(2).toInt());
        QCOMPARE(ids, moved);

        // Moved the way the client moves them, no two bookings of the modality overlap.
        for (const DelayMove &move : delayPlan(list, e.Time, e.Duration).moves)
            QVERIFY(!f().ask(AppUpdateRequest(move.to, move.id)).startsWith("ERROR"));
        QVERIFY2(overlaps(3).isEmpty(), qPrintable(overlaps(3)));
    }

    // Many random days: after the emergency and the moves, the modality is never double-booked.
    void movedDaysNeverOverlap()
    {
        QRandomGenerator random(7);
        for (int round = 0; round < 12; ++round) {
            QVERIFY(f().server->database().execute(u"DELETE FROM tblAppointments"_s, nullptr));
            int at = 8 * 60 + int(random.bounded(4)) * 15;
            for (int n = 0; n < 8; ++n) {
                const int minutes = 15 * (1 + int(random.bounded(4)));
                const QString start = QTime(0, 0).addSecs(at * 60).toString(u"HH:mm"_s);
                QCOMPARE(clientNumber(f().ask(TermNeuRequest(booking(u"878"_s, 3, start, minutes)))), 1);
                at += minutes + 15 * int(random.bounded(2));
            }
            BookingData e = booking(u"877"_s, 3, QTime(8, 0).addSecs(60 * 15 * int(random.bounded(12))).toString(u"HH:mm"_s),
                                    15 * (1 + int(random.bounded(4))));
            e.Emergency = -1;
            QCOMPARE(clientNumber(f().ask(EmNeuRequest(e))), 1);
            const auto id = std::int32_t(clientNumber(f().ask(TermIdRequest(u"877"_s, u"20080512"_s, e.Time))));
            const QList<QStringList> list = clientRecords(f().ask(EmInsertRequest(kDay, e.Time, 3, id)));
            for (const DelayMove &move : delayPlan(list, e.Time, e.Duration).moves)
                QVERIFY(!f().ask(AppUpdateRequest(move.to, move.id)).startsWith("ERROR"));
            QVERIFY2(overlaps(3).isEmpty(), qPrintable(u"round %1: "_s.arg(round) + overlaps(3)));
        }
    }

    // Edits, moves and deletions of an appointment that is not there are errors, never successes.
    void changesAreMadeOrRefused()
    {
        QCOMPARE(clientNumber(f().ask(TermNeuRequest(booking(u"877"_s, 3, u"10:00"_s, 30)))), 1);
        const std::int32_t id = clientRecords(f().ask(TermListRequest(kDay, 3))).first().at(12).toInt();
        BookingData edit = booking(u"877"_s, 3, u"09:15"_s, 45);
        edit.Date = u"20080513"_s;
        edit.BodyPart = u"Knee"_s;
        edit.Information = u"O'Brien's 2nd"_s;
        edit.Status = u"Arrived"_s;
        edit.Emergency = 1;
        QCOMPARE(clientNumber(f().ask(AppEditRequest(edit, id))), 1);
        const QStringList r = clientRecords(f().ask(WeekRecRequest(id))).first();
        QCOMPARE(recordDate(r.at(13)), QDate(2008, 5, 13));
        QCOMPARE((QStringList{r.at(14), r.at(15), r.at(16), r.at(18), r.at(19), r.at(20)}),
                 (QStringList{u"09:15"_s, u"Knee"_s, u"O'Brien's 2nd"_s, u"45"_s, u"Arrived"_s, u"1"_s}));

        QVERIFY(f().ask(AppEditRequest(edit, id + 100)).startsWith("ERROR"));
        QVERIFY(f().ask(AppUpdateRequest(QTime(11, 0), id + 100)).startsWith("ERROR"));
        QCOMPARE(clientNumber(f().ask(TermDelRequest(id))), 1);
        QVERIFY(f().ask(TermDelRequest(id)).startsWith("ERROR"));
        QCOMPARE(clientRecords(f().ask(WeekRecRequest(id))).size(), 0);
    }

    // Values the client should never send are refused with an error reply, and nothing is stored.
    void badValuesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("day not a date") << QByteArray("CMDTermCount|20081345|3/CMD");
        QTest::newRow("modality not a number") << QByteArray("CMDTermlist|20080512|3 OR 1=1/CMD");
        QTest::newRow("booking short") << QByteArray("CMDTermNeu|877','3','20080512/CMD");
        QTest::newRow("booking time") << QByteArray("CMDTermNeu|877','3','20080512','25:00','Chest','','30','','/CMD");
        QTest::newRow("booking duration") << QByteArray("CMDTermNeu|877','3','20080512','10:00','Chest','','0','','/CMD");
        QTest::newRow("booking quote not doubled")
            << QByteArray("CMDTermNeu|877','3','20080512','10:00','Chest','it's','30','','/CMD");
        QTest::newRow("emergency flag") << QByteArray("CMDEmNeu|877,'3','20080512','10:00','Chest','','30','', x/CMD");
        QTest::newRow("emergency not there") << QByteArray("CMDEmInsert|20080512|10:00|3|4711/CMD");
        QTest::newRow("move time") << QByteArray("CMDAppUpdate|10:60|1/CMD");
        QTest::newRow("edit short") << QByteArray("CMDAppEdit|20080512|10:00|Chest/CMD");
        QTest::newRow("delete id") << QByteArray("CMDTermDel|1;DROP TABLE tblAppointments/CMD");
        QTest::newRow("clear-out day") << QByteArray("CMDDELAPP|2008-05-12/CMD");
        QTest::newRow("clear-out future") << QByteArray("CMDDELAPP|29991231/CMD");
        QTest::newRow("clear-out time") << QByteArray("CMDDELAPP2|7:3/CMD");
    }

    void badValuesAreRefused()
    {
        QFETCH(QByteArray, request);
        QCOMPARE(clientNumber(f().ask(TermNeuRequest(booking(u"877"_s, 3, u"10:00"_s, 30)))), 1);
        const QByteArray reply = f().ask(request);
        QVERIFY2(reply.startsWith("ERROR|"), reply.constData());
        QCOMPARE(f().scalar(u"SELECT COUNT(*) FROM tblAppointments"_s), 1);
    }

    // DELAPP clears out every day before the client's today; DELAPP2 today's appointments that began
    // before the time.
    void clearingOutOldAppointments()
    {
        const QDate today = QDate::currentDate();
        const auto book = [this](const QDate &day, const QString &start) {
            BookingData b = booking(u"877"_s, 3, start, 30);
            b.Date = day.toString(u"yyyyMMdd"_s);
            return clientNumber(f().ask(TermNeuRequest(b)));
        };
        QCOMPARE(book(today.addDays(-3), u"10:00"_s), 1);
        QCOMPARE(book(today.addDays(-1), u"10:00"_s), 1);
        QCOMPARE(book(today, u"07:00"_s), 1);
        QCOMPARE(book(today, u"09:00"_s), 1);
        QCOMPARE(book(today.addDays(1), u"07:00"_s), 1);
        QCOMPARE(clientNumber(f().ask(DelAppRequest(today))), 2);
        QCOMPARE(clientNumber(f().ask(DelAppRequest(today))), 0);
        QCOMPARE(clientNumber(f().ask(DelApp2Request(QTime(8, 0)))), 1);
        QCOMPARE(f().scalar(u"SELECT COUNT(*) FROM tblAppointments"_s), 2);
        QCOMPARE(f().scalar(u"SELECT COUNT(*) FROM tblAppointments WHERE StartTime = '09:00'"_s), 1);
    }

    // The demo has a week of appointments on every modality, none overlapping another.
    void demoWeekOnEveryModality()
    {
        QTemporaryDir dir;
        TestDatabase demo(dir.filePath(u"demo.db"_s));
        Database db;
        QVERIFY(db.open(demo.location(), nullptr));
        const QDate today(2008, 5, 14); // a Wednesday
        QString error;
        QVERIFY2(DemoSeed::fill(db, 1, &error, today), qPrintable(error));
        QSqlQuery perModality(db.connection());
        QVERIFY(perModality.exec(u"SELECT m.ModalityID, COUNT(DISTINCT a.AppDate) FROM tblModality m"
                                 u" LEFT JOIN tblAppointments a ON a.ModalityID = m.ModalityID GROUP BY m.ModalityID"_s));
        int modalities = 0;
        while (perModality.next()) {
            ++modalities;
            QVERIFY2(perModality.value(1).toInt() == 6, "a modality without a week of appointments");
        }
        QCOMPARE(modalities, 5);
        QSqlQuery range(db.connection());
        QVERIFY(range.exec(u"SELECT MIN(AppDate), MAX(AppDate), SUM(CASE WHEN Emergency <> 0 THEN 1 ELSE 0 END),"
                           u" COUNT(*) FROM tblAppointments"_s));
        QVERIFY(range.next());
        QCOMPARE(range.value(0).toString(), u"2008-05-12"_s);
        QCOMPARE(range.value(1).toString(), u"2008-05-17"_s); // the Sunday after it is closed
        QVERIFY(range.value(2).toInt() > 0);
        QVERIFY(range.value(3).toInt() > 300);
        QCOMPARE(overlapsIn(db, -1), QString());
    }

private:
    ServerFixture &f() { return *m_fixture; }
    quint16 port() const { return m_fixture->port(); }

    QString overlaps(int modality) { return overlapsIn(f().server->database(), modality); }

    // Pairs of appointments of one modality and day whose times overlap; empty when there are none.
    static QString overlapsIn(Database &db, int modality)
    {
        QSqlQuery query(db.connection());
        query.prepare(u"SELECT ModalityID, AppDate, StartTime, Duration, AppointmentID FROM tblAppointments"
                      u" WHERE :modality < 0 OR ModalityID = :modality2 ORDER BY ModalityID, AppDate, StartTime"_s);
        query.bindValue(u":modality"_s, modality);
        query.bindValue(u":modality2"_s, modality);
        if (!query.exec())
            return u"query failed"_s;
        QString found;
        QString lastKey;
        int lastEnd = 0;
        QString lastId;
        while (query.next()) {
            const QString key = query.value(0).toString() + u' ' + query.value(1).toString();
            const QTime start = QTime::fromString(query.value(2).toString(), u"HH:mm"_s);
            const int from = start.hour() * 60 + start.minute();
            if (key == lastKey && from < lastEnd)
                found += u"%1 overlaps %2 on %3; "_s.arg(query.value(4).toString(), lastId, key);
            if (key != lastKey || from + query.value(3).toInt() > lastEnd) {
                lastEnd = from + query.value(3).toInt();
                lastId = query.value(4).toString();
            }
            lastKey = key;
        }
        return found;
    }

    std::unique_ptr<ServerFixture> m_fixture;
};

QTEST_GUILESS_MAIN(TestServerSchedule)
#include "tst_serverschedule.moc"
