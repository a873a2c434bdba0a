// A department on PostgreSQL with a main and a second zelserver, end to end: the client works against
// the main server, the main server dies, the user presses the toolbar's "ZelServer" button and goes
// on against the second one with the same patients, examinations, reports and dictations; once the main
// server is back, what was done meanwhile is there too. Both servers are real zelserver programs on
// one database and one shared files folder; the main one is killed, not asked to end.

#include "database.h"
#include "exams/visitlist.h"
#include "exams/visitsearchwindow.h"
#include "patients/editpatientwindow.h"
#include "patients/newpatientwindow.h"
#include "patients/patientlist.h"
#include "reports/recorderhosts.h"
#include "reports/recordertransport.h"
#include "reports/recorderwindow.h"
#include "reports/reportwindow.h"
#include "support/desk.h"
#include "support/findchild.h"
#include "support/recorderfakes.h"
#include "support/serverfixture.h"
#include "support/testdatabase.h"
#include "support/testtls.h"

#include <QDir>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

#include <memory>

using namespace Qt::StringLiterals;
using Button = RecorderTransport::Button;

namespace {

constexpr char kRasse[] = "White Male\r\nWhite Female\r\nBlack Female\r\nUnknown\r\n";

class ReportStub : public QWidget, public VoiceReportHost
{
public:
    DictationHeader dictationHeader() const override { return {u"5"_s, u"0042"_s, {}, u"Sue"_s, 1}; }
    void dictationSaved() override { ++saved; }
    int saved = 0;
};

// One zelserver program on the department's database; its command port once it listens. With
// `logOnHere` the desk's user logs on at it, as the client's login does.
class ServerProgram
{
public:
    ServerProgram(const TestDatabase &database, const QString &files, const QStringList &extra = {},
                  bool logOnHere = false)
    {
        m_process.start(QStringLiteral(ZELSERVER_EXECUTABLE),
                        QStringList{u"--db"_s, database.location(), u"--files"_s, files, u"--port"_s, u"0"_s,
                                    u"--logon-port"_s, u"0"_s, u"--iterations"_s, u"500"_s}
                            + secureArgumentsForTest() + extra);
        QByteArray out;
        if (!m_process.waitForStarted(10000)
            || !QTest::qWaitFor([&] { return (out += m_process.readAllStandardOutput()).contains("logon port"); },
                                30000)) {
            qWarning("zelserver did not start: %s", m_process.readAllStandardError().constData());
            return;
        }
        const quint16 port = quint16(out.split('\n').value(0).mid(13).toUShort());
        // A server serves a workstation once a user has logged on there from it, at this server or
        // at any other on the database.
        if (logOnHere && logOn(quint16(out.split('\n').value(1).mid(11).toUShort()), u"admin"_s, u"zeladmin"_s) <= 0) {
            qWarning("cannot log on to zelserver");
            return;
        }
        m_port = port;
        if (TestTls::enabled())
            TestTls::markSecure(m_port);
    }
    ~ServerProgram()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }
    quint16 port() const { return m_port; }
    // SIGKILL: no goodbye to its clients, its database connections or its files.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace

class TestFailover : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ZEL_REQUIRE_TEST_DATABASE(TestDatabase::Backend::PostgreSQL); }

    void workGoesOnOnTheSecondServerAndComesBackToTheMain()
    {
        QTemporaryDir dir;
        const TestDatabase database(dir.filePath(u"department"_s), TestDatabase::Backend::PostgreSQL);
        const QString files = dir.filePath(u"shared-files"_s);
        // The desk logs on once, at the main server; neither the second server nor the main one
        // started again sees another logon.
        auto main = std::make_unique<ServerProgram>(database, files, QStringList{u"--seed"_s, u"demo"_s}, true);
        QVERIFY(main->port() > 0);
        ServerProgram second(database, files);
        QVERIFY(second.port() > 0);

        // Two examinations of the demo, by X-ray number, for a dictation each.
        Database direct;
        QVERIFY(direct.open(database.location(), nullptr, Database::Setup::Attach));
        QSqlQuery studies(direct.connection());
        QVERIFY(studies.exec(u"SELECT StudyUID, StudyNr FROM tblStudies ORDER BY StudyID LIMIT 2"_s));
        QList<std::pair<QString, QString>> exams;
        while (studies.next())
            exams.append({studies.value(0).toString(), studies.value(1).toString()});
        QCOMPARE(exams.size(), 2);

        Desk desk(main->port(), {{u"Rasse.ini"_s, kRasse}});
        desk.session.settings.SecondServerHost = u"127.0.0.1"_s;
        desk.session.settings.SecondServerPort = second.port();

        // On the main server: a new patient, a written report and a dictation.
        registerPatient(desk, u"77000001"_s, u"Failover"_s);
        const QString report = u"Written on the main server: no fracture.\nO'Neil \u00e9"_s;
        QVERIFY(saveReport(desk, MenuIds::NewReport, exams[0], report));
        const QByteArray firstDictation = dictate(desk, exams[0].first, 1200);
        QVERIFY(firstDictation.size() > 44 + 1200 * 44);

        // The main server dies; the user switches to the second one.
        main->kill();
        QVERIFY(desk.trigger(ToolIds::ServerSwitch));
        QVERIFY(desk.prompts.shown.last().text.endsWith(u"Port: "_s + QString::number(second.port())));

        // Everything is there: the patient, the examination, the report, the dictation.
        QCOMPARE(findPatient(desk, u"Failover"_s), u"77000001"_s);
        QVERIFY(findExamination(desk, exams[0].second) > 0);
        QCOMPARE(loadReport(desk, exams[0]), report);
        QCOMPARE(playedBack(desk, exams[0].first), firstDictation);

        // Work on the second server: another patient, the report updated, another dictation.
        registerPatient(desk, u"77000002"_s, u"Secondserver"_s);
        const QString updated = report + u"\nAddendum written on the second server."_s;
        QVERIFY(saveReport(desk, MenuIds::EditReport, exams[0], updated));
        const QByteArray secondDictation = dictate(desk, exams[1].first, 800);
        QVERIFY(secondDictation.size() > 44 + 800 * 44);

        // The main server is back: the user switches to it and finds that work.
        main = std::make_unique<ServerProgram>(database, files);
        QVERIFY(main->port() > 0);
        desk.session.settings.MainServerPort = main->port(); // a new program, a new port
        QVERIFY(desk.trigger(ToolIds::ServerSwitch));
        QVERIFY(desk.prompts.shown.last().text.endsWith(u"Port: "_s + QString::number(main->port())));
        QCOMPARE(findPatient(desk, u"Secondserver"_s), u"77000002"_s);
        QCOMPARE(findPatient(desk, u"Failover"_s), u"77000001"_s);
        QCOMPARE(loadReport(desk, exams[0]), updated);
        QCOMPARE(playedBack(desk, exams[1].first), secondDictation);
        QCOMPARE(playedBack(desk, exams[0].first), firstDictation);

        // All of it on the one logon at the main server at the start.
        QSqlQuery logons(direct.connection());
        QVERIFY(logons.exec(u"SELECT COUNT(*) FROM tblAudit WHERE Command = 'logon'"_s) && logons.next());
        QCOMPARE(logons.value(0).toInt(), 1);
    }

private:
    // fNewPatient: a registration the server confirms.
    static void registerPatient(Desk &desk, const QString &folder, const QString &surname)
    {
        const qsizetype before = desk.prompts.shown.size();
        QPointer<NewPatientWindow> window = desk.open<NewPatientWindow>(MenuIds::NewPatient);
        enterAll(window, {u"PATID1="_s + folder, u"PATNachname="_s + surname, u"PATVorname=Anna"_s,
                          u"PatGebDatum=31.01.1970"_s, u"Rasse=#1"_s});
        QTest::mouseClick(child<QPushButton>(window, u"cmdSave"_s), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(desk.prompts.shown.size(), before + 1, 15000);
        QTRY_VERIFY(desk.idle());
        QCOMPARE(desk.prompts.shown.last().text, u"New patient registered successfully!"_s);
        QTRY_VERIFY(!window);
    }

    // fEditPatient's search by surname: the folder number of the first patient found.
    static QString findPatient(Desk &desk, const QString &surname)
    {
        QPointer<EditPatientWindow> window = desk.open<EditPatientWindow>(MenuIds::UpdatePatient);
        enter(window, u"PATNachnameSearch="_s + surname);
        QTest::mouseClick(child<QPushButton>(window, u"cmdSearch"_s), Qt::LeftButton);
        PatientList &list = window->patientList();
        if (!QTest::qWaitFor([&] { return desk.idle() && list.topLevelItemCount() > 0; }, 15000))
            return {};
        const QString folder = column(&list, PatientList::FolderNo).value(0);
        window->close();
        return folder;
    }

    // fEditVisit's search by X-ray number: how many examinations it lists.
    static int findExamination(Desk &desk, const QString &xrayNo)
    {
        auto *finder = desk.open<VisitSearchWindow>(MenuIds::UpdateExam);
        enter(finder, u"StudyID="_s + xrayNo);
        QTest::mouseClick(child<QPushButton>(finder, u"cmdSearch"_s), Qt::LeftButton);
        (void)QTest::qWaitFor([&] { return desk.idle() && finder->visits().topLevelItemCount() > 0; }, 15000);
        const int found = finder->visits().topLevelItemCount();
        finder->close();
        return found;
    }

    // fNewReport of `item` with the examination chosen in its finder (the row of its UID); nothing
    // when it could not be opened or chosen.
    static ReportWindow *openReport(Desk &desk, MenuId item, const std::pair<QString, QString> &exam)
    {
        auto *window = desk.open<ReportWindow>(item);
        if (!QTest::qWaitFor([&] { return window->isVisible() && desk.idle(); }, 15000))
            return nullptr;
        const QList<VisitSearchWindow *> before = desk.main->findChildren<VisitSearchWindow *>();
        QTest::mouseClick(child<QPushButton>(window, u"cmdFind"_s), Qt::LeftButton);
        VisitSearchWindow *finder = nullptr;
        for (VisitSearchWindow *w : desk.main->findChildren<VisitSearchWindow *>()) {
            if (!before.contains(w))
                finder = w;
        }
        enter(finder, u"StudyID="_s + exam.second);
        QTest::mouseClick(child<QPushButton>(finder, u"cmdSearch"_s), Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return desk.idle() && finder->visits().topLevelItemCount() > 0; }, 15000))
            return nullptr;
        for (int row = 0; row < finder->visits().topLevelItemCount(); ++row) {
            if (finder->visits().rowFields(finder->visits().topLevelItem(row)).value(7) == exam.first) {
                clickRow(&finder->visits(), row);
                break;
            }
        }
        finder->close();
        if (!QTest::qWaitFor([&] { return desk.idle(); }, 15000) || window->reportStudyUid() != exam.first)
            return nullptr;
        return window;
    }

    // The report of the examination written or updated and saved; true once the server confirmed it.
    static bool saveReport(Desk &desk, MenuId item, const std::pair<QString, QString> &exam, const QString &text)
    {
        QPointer<ReportWindow> window = openReport(desk, item, exam);
        if (!window)
            return false;
        child<QComboBox>(window, u"cmbRad"_s)->setCurrentIndex(0);
        enterAll(window, {u"txtTyp=tj"_s, u"txtDate=13.12.2026"_s});
        child<QPlainTextEdit>(window, u"txtReport"_s)->setPlainText(text);
        QTest::mouseClick(child<QPushButton>(window, u"cmdSave"_s), Qt::LeftButton);
        return QTest::qWaitFor([&] { return !window && desk.idle(); }, 15000)
               && desk.prompts.shown.last().text == u"Report saved succesfully!"_s;
    }

    // The report of the examination as the edit mode loads it.
    static QString loadReport(Desk &desk, const std::pair<QString, QString> &exam)
    {
        ReportWindow *window = openReport(desk, MenuIds::EditReport, exam);
        if (!window)
            return u"(not opened)"_s;
        const QString text = child<QPlainTextEdit>(window, u"txtReport"_s)->toPlainText();
        window->close();
        return text;
    }

    static RecorderWindow *openRecorder(Desk &desk, const QString &uid, ScriptedMedia **media, ReportStub &report)
    {
        desk.session.StudyUid = uid;
        RecorderDevices devices;
        auto fake = std::make_unique<ScriptedMedia>();
        *media = fake.get();
        devices.media = std::move(fake);
        devices.footSwitch = std::make_unique<FakeFootSwitch>();
        return openVoiceRecorder(desk.main->context(), VoiceReport{u"Botha Anna"_s, u"0000042"_s, u"12345678"_s, u"Dr. Naidoo"_s},
                                 &report, std::move(devices));
    }

    // frmRecordWave: `ms` of dictation for the examination, sent; the wave file it sent.
    static QByteArray dictate(Desk &desk, const QString &uid, qint64 ms)
    {
        ReportStub report;
        ScriptedMedia *media = nullptr;
        QPointer<RecorderWindow> window = openRecorder(desk, uid, &media, report);
        if (!QTest::qWaitFor([&] { return desk.idle(); }, 15000) || window->transport().playerMode())
            return {};
        const auto click = [&window](Button b) {
            QTest::mouseClick(child<QPushButton>(window, u"OptSteuer(%1)"_s.arg(int(b))), Qt::LeftButton);
        };
        click(Button::Rec);
        media->set(u"capture"_s, ms, ms);
        window->transport().tick();
        click(Button::Pause);
        QTest::mouseClick(child<QPushButton>(window, u"cmdSend"_s), Qt::LeftButton);
        const QByteArray sent = media->saved.value(0);
        if (!QTest::qWaitFor([&] { return !window && desk.idle(); }, 15000) || report.saved != 1)
            return {};
        return sent;
    }

    // frmRecordWave opened for the examination: the dictation it loaded to play.
    static QByteArray playedBack(Desk &desk, const QString &uid)
    {
        ReportStub report;
        ScriptedMedia *media = nullptr;
        QPointer<RecorderWindow> window = openRecorder(desk, uid, &media, report);
        if (!QTest::qWaitFor([&] { return desk.idle() && window->transport().playerMode(); }, 15000))
            return {};
        QFile file(QDir(desk.dir.path()).filePath(u"Report.wav"_s));
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        window->close();
        return bytes;
    }
};

QTEST_MAIN(TestFailover)
#include "tst_failover.moc"
