// The examination windows end to end against the reference server with the demo department:
// new examinations under a new and under an existing number, the pool, a cancelled examination,
// and finding, editing and deleting examinations.

#include "exams/editvisitdetailsdialog.h"
#include "exams/newvisitwindow.h"
#include "exams/procedurelist.h"
#include "exams/visitlist.h"
#include "exams/visitsearchwindow.h"
#include "support/desk.h"
#include "support/findchild.h"
#include "support/workstation.h"
#include "support/secureserver.h"
#include "zelserver.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {

// Runs the query on the server's own connection and returns the first column of the first row as
// an integer, or -1 if the query fails or yields no row.
qint64 scalar(Database &database, const QString &sql)
{
    QSqlQuery query(database.connection());
    return query.exec(sql) && query.next() ? query.value(0).toLongLong() : -1;
}

// Same as scalar but returns text, and an empty string when the query fails or yields no row.
QString textOf(Database &database, const QString &sql)
{
    QSqlQuery query(database.connection());
    return query.exec(sql) && query.next() ? query.value(0).toString() : QString();
}

void click(QWidget *window, const QString &button)
{
    QTest::mouseClick(child<QAbstractButton>(window, button), Qt::LeftButton);
}

// Chooses procedure `entry` of the picker for row `row` of the window's procedure list.
void pickProcedure(QWidget *window, int row, int entry)
{
    // The handler is registered before the row click because that click is what brings the modal
    // picker up.
    whenModal(u"fProclist"_s, [entry](QWidget *picker) {
        auto *procedure = child<QComboBox>(picker, u"Procedure"_s);
        // Waits up to 10 s until the combo has more than `entry` items, since the list may still
        // be filling.
        QTRY_VERIFY_WITH_TIMEOUT(procedure->count() > entry, 10000);
        procedure->lineEdit()->setText(procedure->itemText(entry));
        // The entry is typed into the editable combo, and a filled Code field shows that the
        // window resolved the text into a procedure.
        QTRY_VERIFY_WITH_TIMEOUT(!child<QLineEdit>(picker, u"Code"_s)->text().isEmpty(), 10000);
        click(picker, u"cmdOK"_s);
    });
    clickRow(child<ProcedureList>(window, u"Procedures"_s), row);
}

void confirmSave(QWidget *window)
{
    // The confirmation handler is in place before Save is clicked, because Save raises the modal
    // fConfirm box.
    whenModal(u"fConfirm"_s, [](QWidget *dialog) { click(dialog, u"cmdConfirm"_s); });
    click(window, u"cmdSave"_s);
}

} // namespace

class TestExamsEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test, so every test starts from a fresh demo-seeded database in its own
    // temporary directory. It logs a workstation on, opens a desk on the server's command port,
    // and records three values: the first patient by PATID whose folder number is 8 characters
    // long, that patient's PATID, and the lowest X-ray number with Status 0.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_server = std::make_unique<ZelServer>();
        ZelServer::Options options;
        options.databasePath = m_dir->filePath(u"department.sqlite"_s);
        options.seed = u"demo"_s;
        options.passwordIterations = 500;
        QString error;
        // A server that does not start stops the test with the server's own error text.
        QVERIFY2(startTestServer(*m_server, options, &error), qPrintable(error));
        QVERIFY(logOnWorkstation(*m_server) > 0);
        m_desk = std::make_unique<Desk>(m_server->commandPort());
        m_folderNo = textOf(db(), u"SELECT PATID1 FROM tblPatienten WHERE LENGTH(PATID1) = 8 ORDER BY PATID LIMIT 1"_s);
        m_patientId = scalar(db(), u"SELECT PATID FROM tblPatienten WHERE PATID1 = '"_s + m_folderNo + u"'"_s);
        m_lowestFree = scalar(db(), u"SELECT MIN(XRayNumber) FROM tblXRay WHERE Status = 0"_s);
    }

    // Tears down in reverse order of creation: the desk before the server it talks to, and the
    // server before the directory that holds its database file.
    void cleanup()
    {
        m_desk.reset();
        m_server.reset();
        m_dir.reset();
    }

    void newExaminationsUnderANewAndAnExistingNumber()
    {
        // A new number: drawn, reserved, the patient by folder number, two procedures.
        QPointer<NewVisitWindow> window = openNewVisit();
        // cmdNew draws the lowest free number, and the next check shows it reserved (Status 1)
        // before anything is saved.
        click(window, u"cmdNew"_s);
        QTRY_COMPARE(child<QLineEdit>(window, u"StudyNr"_s)->text(), QString::number(m_lowestFree));
        QTRY_VERIFY(m_desk->idle());
        QCOMPARE(scalar(db(), u"SELECT Status FROM tblXRay WHERE XRayNumber = %1"_s.arg(m_lowestFree)), 1);
        // Entering the folder number must look up the patient and fill PATID.
        enter(window, u"PATID1="_s + m_folderNo);
        QTRY_COMPARE(child<QLineEdit>(window, u"PATID"_s)->text(), QString::number(m_patientId));
        QTRY_VERIFY(m_desk->idle());
        auto *referrers = child<QComboBox>(window, u"FKeyUeberweiserID"_s);
        QVERIFY(referrers->count() > 1);
        // Index 1 is the first real referrer, and its id is kept to compare with the stored row.
        referrers->setCurrentIndex(1);
        const int referrer = referrers->currentData().toInt();
        pickProcedure(window, 0, 0);
        pickProcedure(window, 1, 3);
        // Two procedures were picked, but the list shows three rows: one row beyond the chosen
        // procedures.
        QCOMPARE(child<ProcedureList>(window, u"Procedures"_s)->topLevelItemCount(), 3);
        confirmSave(window);
        // Either outcome passes: the window has been deleted (null QPointer) or it is only hidden.
        QTRY_VERIFY_WITH_TIMEOUT(!window || !window->isVisible(), 10000);
        QTRY_VERIFY(m_desk->idle());
        QCOMPARE(m_desk->prompts.shown.last().text, u"New examination/visit saved successfully!"_s);
        // After saving, the number moves from reserved (1) to used (2).
        QCOMPARE(scalar(db(), u"SELECT Status FROM tblXRay WHERE XRayNumber = %1"_s.arg(m_lowestFree)), 2);
        // The newest examination is taken as the highest StudyID, because this test has just
        // created it.
        const qint64 first = scalar(db(), u"SELECT MAX(StudyID) FROM tblStudies"_s);
        QCOMPARE(scalar(db(), u"SELECT FKeyUeberweiserID FROM tblStudies WHERE StudyID = %1"_s.arg(first)), referrer);
        QCOMPARE(scalar(db(), u"SELECT COUNT(*) FROM tblStudyProcedures WHERE StudyID = %1"_s.arg(first)), 2);
        // StudyUID must lie under the "2.25." root used for UUID-derived object identifiers.
        QVERIFY(textOf(db(), u"SELECT StudyUID FROM tblStudies WHERE StudyID = %1"_s.arg(first)).startsWith(u"2.25."_s));

        // The same number again: the examination stored under it is listed and taken over.
        window = openNewVisit();
        // The same number typed in and found with cmdFind2 lists the one examination already
        // stored under it.
        enter(window, u"StudyNr="_s + QString::number(m_lowestFree));
        click(window, u"cmdFind2"_s);
        auto *visits = child<VisitList>(window, u"Visits"_s);
        QTRY_COMPARE(visits->topLevelItemCount(), 1);
        QTRY_VERIFY(m_desk->idle());
        // Taking over that row copies its patient, both PATID and folder number, into the window.
        clickRow(visits, 0);
        QCOMPARE(child<QLineEdit>(window, u"PATID"_s)->text(), QString::number(m_patientId));
        QCOMPARE(child<QLineEdit>(window, u"PATID1"_s)->text(), m_folderNo);
        QTRY_VERIFY(m_desk->idle());
        child<QComboBox>(window, u"FKeyUeberweiserID"_s)->setCurrentIndex(0);
        pickProcedure(window, 0, 5);
        confirmSave(window);
        QTRY_VERIFY_WITH_TIMEOUT(!window || !window->isVisible(), 10000);
        QTRY_VERIFY(m_desk->idle());
        const qint64 second = scalar(db(), u"SELECT MAX(StudyID) FROM tblStudies"_s);
        // The second save adds a new examination rather than overwriting the first.
        QVERIFY(second > first);
        QCOMPARE(scalar(db(), u"SELECT StudyNr FROM tblStudies WHERE StudyID = %1"_s.arg(second)), m_lowestFree);
        // Stored alike under a new and under an existing number: the number, without the padding
        // the list showed.
        QCOMPARE(textOf(db(), u"SELECT StudyDesc FROM tblStudies WHERE StudyID = %1"_s.arg(second)),
                 textOf(db(), u"SELECT StudyDesc FROM tblStudies WHERE StudyID = %1"_s.arg(first)));
        QCOMPARE(textOf(db(), u"SELECT StudyDesc FROM tblStudies WHERE StudyID = %1"_s.arg(second)),
                 QString::number(m_lowestFree));
        // Each procedure row belongs to its own examination.
        QCOMPARE(scalar(db(), u"SELECT COUNT(*) FROM tblStudyProcedures WHERE StudyID = %1"_s.arg(first)), 2);
        QCOMPARE(scalar(db(), u"SELECT COUNT(*) FROM tblStudyProcedures WHERE StudyID = %1"_s.arg(second)), 1);

        // Both are found by their number.
        auto *finder = m_desk->open<VisitSearchWindow>(MenuIds::UpdateExam);
        enter(finder, u"StudyID="_s + QString::number(m_lowestFree));
        click(finder, u"cmdSearch"_s);
        QTRY_COMPARE(finder->visits().topLevelItemCount(), 2);
        // The list pads numbers to 7 digits, for example 50100 shown as "0050100", while StudyDesc
        // above holds the unpadded number.
        QCOMPARE(column(&finder->visits(), VisitList::XRayNo),
                 QStringList(2, QString::number(m_lowestFree).rightJustified(7, u'0')));
        QCOMPARE(column(&finder->visits(), VisitList::FolderNo), QStringList(2, m_folderNo));
        // The next new examination gets the next number.
        QCOMPARE(scalar(db(), u"SELECT MIN(XRayNumber) FROM tblXRay WHERE Status = 0"_s), m_lowestFree + 1);
    }

    void openingAsksNothingBeforeTheUserActs()
    {
        // However the window comes up (shown, activated, maximised by the desk) and however often,
        // nothing is checked or looked up before the user has typed.
        for (int round = 0; round < 4; ++round) {
            QPointer<NewVisitWindow> window = openNewVisit();
            // The 200 ms wait after activation gives any deferred check or lookup time to raise a
            // prompt or fill the referrer combo.
            QTRY_VERIFY(window->isActiveWindow());
            QTest::qWait(200);
            QCOMPARE(m_desk->prompts.shown.size(), 0);
            QCOMPARE(child<QComboBox>(window, u"FKeyUeberweiserID"_s)->count(), 0);
            QCOMPARE(window->windowTitle(), u"New Examination (Visit)"_s);
            QCOMPARE(m_desk->main->windowTitle(), MainWindow::Caption + u" - [New Examination (Visit)]"_s);
            // Odd rounds cancel the window and even rounds leave it open, so the next opening is
            // tried after both.
            if (round % 2)
                click(window, u"cmdCancel"_s);
            QTRY_VERIFY(m_desk->idle());
        }
        // The check itself is still there for a folder number the user typed.
        QPointer<NewVisitWindow> window = openNewVisit();
        // A nine-digit folder number, typed by the user, must raise exactly one prompt.
        enter(window, u"PATID1=123456789"_s);
        QCOMPARE(m_desk->prompts.shown.size(), 1);
        QCOMPARE(m_desk->prompts.shown.last().text, u"Please insert a valid 'Folder No'"_s);
    }

    void cancelledExaminationGivesItsNumberBack()
    {
        QPointer<NewVisitWindow> window = openNewVisit();
        click(window, u"cmdNew"_s);
        QTRY_COMPARE(child<QLineEdit>(window, u"StudyNr"_s)->text(), QString::number(m_lowestFree));
        QTRY_VERIFY(m_desk->idle());
        QCOMPARE(scalar(db(), u"SELECT Status FROM tblXRay WHERE XRayNumber = %1"_s.arg(m_lowestFree)), 1);
        // Cancelling has to release the reservation, so the number drops from Status 1 back to 0.
        click(window, u"cmdCancel"_s);
        QTRY_VERIFY(!window);
        // QTRY because the release may reach the database only after the window has gone.
        QTRY_COMPARE(scalar(db(), u"SELECT Status FROM tblXRay WHERE XRayNumber = %1"_s.arg(m_lowestFree)), 0);
        QTRY_VERIFY(m_desk->idle());
        // Handed out again to the next examination.
        window = openNewVisit();
        click(window, u"cmdNew"_s);
        // The released number is the lowest free one again, so cmdNew draws it once more.
        QTRY_COMPARE(child<QLineEdit>(window, u"StudyNr"_s)->text(), QString::number(m_lowestFree));
    }

    void findEditAndDeleteExaminations()
    {
        // Procedure count and referrer of examination 50099 are read before editing, to compare
        // after the change.
        const qint64 procedures = scalar(db(), u"SELECT COUNT(*) FROM tblStudyProcedures r JOIN tblStudies s"
                                               u" ON s.StudyID = r.StudyID WHERE s.StudyNr = 50099"_s);
        const qint64 referrerBefore = scalar(db(), u"SELECT FKeyUeberweiserID FROM tblStudies WHERE StudyNr = 50099"_s);
        QPointer<VisitSearchWindow> finder = search(u"50099"_s, 1);
        int referrer = 0;
        whenModal(u"fEditVisitDetails"_s, [&](QWidget *dialog) {
            auto *details = static_cast<EditVisitDetailsDialog *>(dialog);
            QTRY_VERIFY_WITH_TIMEOUT(details->isLoaded(), 10000);
            QTRY_VERIFY(m_desk->idle());
            auto *referrers = child<QComboBox>(details, u"FKeyUeberweiserID"_s);
            // The dialog must show the stored referrer before it is changed.
            QCOMPARE(referrers->currentData().toLongLong(), referrerBefore);
            // Switching between indexes 0 and 1 guarantees a different referrer, whichever one was
            // selected.
            referrers->setCurrentIndex(referrers->currentIndex() == 0 ? 1 : 0);
            referrer = referrers->currentData().toInt();
            // Typed with leading zeros as "0059999", the number must be stored as 59999, which the
            // searches below confirm.
            enter(details, u"StudyNr=0059999"_s);
            click(details, u"cmdSave"_s);
        });
        clickRow(&finder->visits(), 0);
        // A successful save closes the search window, so the QPointer becomes null.
        QTRY_VERIFY(!finder);
        QTRY_VERIFY(m_desk->idle());
        QCOMPARE(m_desk->prompts.shown.last().text, u"Examination/Visit updated succesfully!"_s);
        search(u"50099"_s, 0);
        search(u"59999"_s, 1);
        QCOMPARE(scalar(db(), u"SELECT FKeyUeberweiserID FROM tblStudies WHERE StudyNr = 59999"_s), referrer);
        // The procedure rows went with it, sent again unchanged.
        QCOMPARE(scalar(db(), u"SELECT COUNT(*) FROM tblStudyProcedures r JOIN tblStudies s ON s.StudyID = r.StudyID"
                              u" WHERE s.StudyNr = 59999 AND r.StudyNr = 59999"_s),
                 procedures);

        // 50098 is in use (Status 2) before the delete, so the later Status 0 shows the number was
        // returned.
        QCOMPARE(scalar(db(), u"SELECT Status FROM tblXRay WHERE XRayNumber = 50098"_s), 2);
        finder = search(u"50098"_s, 1);
        whenModal(u"fEditVisitDetails"_s, [this](QWidget *dialog) {
            QTRY_VERIFY_WITH_TIMEOUT(static_cast<EditVisitDetailsDialog *>(dialog)->isLoaded(), 10000);
            QTRY_VERIFY(m_desk->idle());
            click(dialog, u"cmdDelete"_s);
        });
        clickRow(&finder->visits(), 0);
        QTRY_COMPARE(m_desk->prompts.shown.last().text, u"1 current study deleted!"_s);
        QTRY_COMPARE(scalar(db(), u"SELECT Status FROM tblXRay WHERE XRayNumber = 50098"_s), 0);
        QTRY_VERIFY(m_desk->idle());
        // Deleting the examination also removes its procedure rows.
        QCOMPARE(scalar(db(), u"SELECT COUNT(*) FROM tblStudyProcedures WHERE StudyNr = 50098"_s), 0);
        search(u"50098"_s, 0);
    }

    // Deleted one after another as a clerk clears up a day: each examination goes, its box comes
    // and goes while the chain's connections close behind it, and each number is back in the pool.
    void examinationsDeletedOneAfterAnother()
    {
        QList<qint64> numbers;
        QSqlQuery query(db().connection());
        // The 20 highest numbers held by exactly one examination each, so every search below
        // expects exactly one row.
        QVERIFY(query.exec(u"SELECT StudyNr FROM tblStudies GROUP BY StudyNr HAVING COUNT(*) = 1"
                           u" ORDER BY StudyNr DESC LIMIT 20"_s));
        while (query.next())
            numbers.append(query.value(0).toLongLong());
        QCOMPARE(numbers.size(), 20);
        // Keeps each message box open for 150 ms.
        m_desk->prompts.modalMs = 150; // a box up long enough for the closed connections to go
        for (const qint64 number : numbers) {
            const QString text = QString::number(number);
            QPointer<VisitSearchWindow> finder = search(text, 1);
            whenModal(u"fEditVisitDetails"_s, [this](QWidget *dialog) {
                QTRY_VERIFY_WITH_TIMEOUT(static_cast<EditVisitDetailsDialog *>(dialog)->isLoaded(), 10000);
                QTRY_VERIFY(m_desk->idle());
                click(dialog, u"cmdDelete"_s);
            });
            clickRow(&finder->visits(), 0);
            QTRY_COMPARE(m_desk->prompts.shown.last().text, u"1 current study deleted!"_s);
            QTRY_COMPARE(scalar(db(), u"SELECT Status FROM tblXRay WHERE XRayNumber = "_s + text), 0);
            QTRY_VERIFY(m_desk->idle());
            // After each delete, no examination remains under that number.
            QCOMPARE(scalar(db(), u"SELECT COUNT(*) FROM tblStudies WHERE StudyNr = "_s + text), 0);
        }
    }

private:
    Database &db() { return m_server->database(); }

    // fEditVisit's search by X-ray number, expecting `count` examinations.
    VisitSearchWindow *search(const QString &xrayNo, int count)
    {
        auto *finder = m_desk->open<VisitSearchWindow>(MenuIds::UpdateExam);
        enter(finder, u"StudyID="_s + xrayNo);
        click(finder, u"cmdSearch"_s);
        // QVERIFY-style macros return on failure and so cannot be used in a function returning a
        // pointer. A wait that times out after 10 s therefore calls qFatal, which aborts the whole
        // run.
        if (!QTest::qWaitFor([&] { return m_desk->idle() && finder->visits().topLevelItemCount() == count; }, 10000))
            qFatal("not %d examinations under %s", count, qPrintable(xrayNo));
        return finder;
    }

    NewVisitWindow *openNewVisit()
    {
        // Opening the window sets off requests, and the desk must be idle within 5 s before the
        // window is handed back. Otherwise the run aborts.
        NewVisitWindow *window = m_desk->open<NewVisitWindow>(MenuIds::NewExam);
        if (!QTest::qWaitFor([this] { return m_desk->idle(); }, 5000))
            qFatal("the supply check did not end");
        return window;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ZelServer> m_server;
    std::unique_ptr<Desk> m_desk;
    // Folder number, PATID and lowest free X-ray number are captured in init, so each test starts
    // from values read off its own fresh database.
    QString m_folderNo;
    qint64 m_patientId = 0;
    qint64 m_lowestFree = 0;
};

// QTEST_MAIN creates the application and runs every private slot as a test, with init before and
// cleanup after each one.
QTEST_MAIN(TestExamsEndToEnd)
#include "tst_examse2e.moc"
