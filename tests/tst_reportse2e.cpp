// Reports end to end against the reference server with the demo department: a report written for an
// examination chosen in the finder, reloaded, updated and reloaded; a large dictation through the
// link and back bit for bit; and a dictation spoken through "Voice Report", sent, and played again
// from a reopened report.

#include "support/desk.h"

#include "database.h"
#include "exams/visitlist.h"
#include "exams/visitsearchwindow.h"
#include "reports/recorderhosts.h"
#include "reports/recorderwindow.h"
#include "reports/recorderworkfile.h"
#include "reports/reportwindow.h"
#include "support/workstation.h"
#include "support/secureserver.h"
#include "zelserver.h"

#include <QAudioDevice>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace {

// Runs the query on the reference server's own database connection and returns the first column of
// the first row as text. A failed query or an empty result gives an empty QString, so callers such
// as init() can test the result with isEmpty().
QString textOf(Database &database, const QString &sql)
{
    QSqlQuery query(database.connection());
    return query.exec(sql) && query.next() ? query.value(0).toString() : QString();
}

// Returns the whole file, or an empty array when it cannot be opened. A missing file then shows up
// as a failed comparison.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Looks the button up by object name. A disabled button fails with its name in the message.
// Because QVERIFY2 returns from this helper, the click is then skipped.
void click(QWidget *window, const QString &button)
{
    auto *b = child<QPushButton>(window, button);
    QVERIFY2(b->isEnabled(), qPrintable(button + u" is disabled"_s));
    QTest::mouseClick(b, Qt::LeftButton);
}

// A wave file of `bytes` of samples that run through every byte value, markers included.
QByteArray waveOf(qsizetype bytes)
{
    // Uninitialized is enough because the loop below writes every byte.
    QByteArray data(bytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes; ++i)
        data[i] = char((i * 7 + i / 251) & 0xff);
    // Seven sample bytes at offset 1000 become the text "/REPORT", so the bit-for-bit check also
    // covers that text inside the payload.
    data.replace(1000, 7, "/REPORT");
    // The length 44 is given explicitly because the literal contains NUL bytes, and without it
    // QByteArray would stop at the first one.
    QByteArray head("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x22\x56\0\0\x44\xac\0\0\x02\0\x10\0data\0\0\0\0", 44);
    // The little-endian size at offset 4 is 36 plus the sample bytes. For 20 MiB that is 36 +
    // 20971520 = 20971556.
    qToLittleEndian<quint32>(quint32(36 + bytes), head.data() + 4);
    // The little-endian size at offset 40 is the number of sample bytes alone.
    qToLittleEndian<quint32>(quint32(bytes), head.data() + 40);
    return head + data;
}

// The recorder as the dictation commands see it, without a window: the test plays the user.
class DictationStub : public QObject, public RecorderHost
{
public:
    // The test sets this to the examination's UID from init(), so the send and load commands
    // address that examination.
    QString dictationStudyUid() const override { return uid; }
    // Returns the same fixed header on every call.
    DictationHeader dictationHeader() const override { return {u"5"_s, u"0050001"_s, {}, u"tj"_s, 1}; }
    // Keeps only the most recent status text.
    void showRecorderStatus(const QString &text) override { status = text; }
    // This counter and `sent` are what the test polls with QTRY_COMPARE to know a transfer has
    // finished.
    void PlayReceived() override { ++played; }
    void dictationSent() override { ++sent; }

    QString uid;
    QString status;
    int played = 0;
    int sent = 0;
};

} // namespace

// Each test function gets its own database in a fresh temporary folder, its own reference server
// and its own desk, because init() and cleanup() run around every test function.
class TestReportsEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void reportIsWrittenReloadedAndUpdated();
    void largeDictationTravelsBitForBit();
    void dictationThroughTheReportWindowIsSentAndPlayedAgain();

private:
    // This is the database behind the running reference server. It is only valid between init()
    // and cleanup().
    Database &db() { return m_server->database(); }
    // Opens a report window through the given menu item and waits for it to be shown and for the
    // desk to be idle.
    ReportWindow *openReport(MenuId item);
    // Chooses the examination in the report window's finder as a user does: Find, the X-ray number,
    // a click on the row and a double click to put the finder away.
    void choose(ReportWindow *window, const QString &xrayNo);

    // This folder holds the server's database file, so it must outlive the server (see cleanup()).
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ZelServer> m_server;
    std::unique_ptr<Desk> m_desk;
    // This is an X-ray number that belongs to exactly one examination, so a search for it returns
    // a single row.
    QString m_xrayNo;
    // This is the study UID of that examination, which choose() expects the report window to take
    // over.
    QString m_uid;
};

void TestReportsEndToEnd::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<ZelServer>();
    ZelServer::Options options;
    // The database is created inside the temporary folder, so each test starts from the seeded
    // data alone.
    options.databasePath = m_dir->filePath(u"department.sqlite"_s);
    options.seed = u"demo"_s;
    options.passwordIterations = 500;
    QString error;
    // A failure here stops the test function before it runs and reports the server's error text.
    QVERIFY2(startTestServer(*m_server, options, &error), qPrintable(error));
    // A result above zero is taken as a logged-on workstation.
    QVERIFY(logOnWorkstation(*m_server) > 0);
    // The desk talks to the server over its command port.
    m_desk = std::make_unique<Desk>(m_server->commandPort());
    // An examination whose X-ray number no other examination shares.
    m_xrayNo = textOf(db(), u"SELECT StudyNr FROM tblStudies GROUP BY StudyNr HAVING COUNT(*) = 1 ORDER BY StudyNr"
                            u" LIMIT 1"_s);
    // The number is put into the SQL without quotes. If no X-ray number was unique, the query
    // fails, m_uid stays empty and the next check fails.
    m_uid = textOf(db(), u"SELECT StudyUID FROM tblStudies WHERE StudyNr = "_s + m_xrayNo);
    QVERIFY(!m_uid.isEmpty());
}

void TestReportsEndToEnd::cleanup()
{
    // The objects are released in the reverse order of creation: the desk before the server it
    // talks to, and the server before the folder holding its database.
    m_desk.reset();
    m_server.reset();
    m_dir.reset();
}

ReportWindow *TestReportsEndToEnd::openReport(MenuId item)
{
    // This function returns a pointer, so it cannot use QVERIFY, which returns without a value. A
    // window that does not open within 10 seconds aborts the run with qFatal instead.
    auto *window = m_desk->open<ReportWindow>(item);
    if (!QTest::qWaitFor([&] { return window->isVisible() && m_desk->idle(); }, 10000))
        qFatal("the report window did not open");
    return window;
}

void TestReportsEndToEnd::choose(ReportWindow *window, const QString &xrayNo)
{
    // The finders that already exist are noted first, so the one opened by Find can be told apart
    // from them.
    const QList<VisitSearchWindow *> before = m_desk->main->findChildren<VisitSearchWindow *>();
    click(window, u"cmdFind"_s);
    VisitSearchWindow *finder = nullptr;
    // Any finder not in the earlier list is the new one. If there are several, the last one found
    // is kept.
    for (VisitSearchWindow *w : m_desk->main->findChildren<VisitSearchWindow *>()) {
        if (!before.contains(w))
            finder = w;
    }
    QVERIFY(finder);
    enter(finder, u"StudyID="_s + xrayNo);
    click(finder, u"cmdSearch"_s);
    // Exactly one row is expected, because init() chose an X-ray number shared by no other
    // examination.
    QTRY_COMPARE(finder->visits().topLevelItemCount(), 1);
    QTRY_VERIFY(m_desk->idle());
    QTreeWidget &visits = finder->visits();
    // This is the centre of the first row in viewport coordinates, which is where the mouse events
    // must land.
    const QPoint row = visits.visualItemRect(visits.topLevelItem(0)).center();
    QTest::mouseClick(visits.viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(visits.viewport(), Qt::LeftButton, {}, row);
    QTRY_VERIFY(m_desk->idle());
    // The report window must now carry the UID that init() read for that X-ray number.
    QCOMPARE(window->reportStudyUid(), m_uid);
}

void TestReportsEndToEnd::reportIsWrittenReloadedAndUpdated()
{
    // Quotes, bars, the code page above 127 and the letters "error" in the text; quotes in the typist.
    const QString text = u"Chest: no refractive error, O'Neil's \"view\" | lateral.\nCaf\u00e9 \u00c5ngstr\u00f6m \u20ac5"
                         u"\n\nImpression: normal."_s;
    // A QPointer becomes null when the window is deleted after saving, and QTRY_VERIFY(!window)
    // waits for exactly that.
    QPointer<ReportWindow> window = openReport(MenuIds::NewReport);
    choose(window, m_xrayNo);
    // The names in the combo box come from the server's data, so the chosen entry's text is kept
    // and compared after the reload.
    child<QComboBox>(window, u"cmbRad"_s)->setCurrentIndex(1);
    const QString radiologist = child<QComboBox>(window, u"cmbRad"_s)->currentText();
    enterAll(window, {u"txtTyp=O'Brien"_s, u"txtDate=05.03.2008"_s});
    child<QPlainTextEdit>(window, u"txtReport"_s)->setPlainText(text);
    click(window, u"cmdSave"_s);
    // A successful save closes the report window by itself.
    QTRY_VERIFY(!window);
    QTRY_VERIFY(m_desk->idle());
    QCOMPARE(m_desk->prompts.shown.last().text, u"Report saved succesfully!"_s);

    // Reloaded in edit mode: the text and the header as saved.
    window = openReport(MenuIds::EditReport);
    choose(window, m_xrayNo);
    QCOMPARE(child<QPlainTextEdit>(window, u"txtReport"_s)->toPlainText(), text);
    QCOMPARE(child<QLineEdit>(window, u"txtTyp"_s)->text(), u"O'Brien"_s);
    QCOMPARE(child<QLineEdit>(window, u"txtDate"_s)->text(), u"05.03.2008"_s);
    QCOMPARE(child<QComboBox>(window, u"cmbRad"_s)->currentText(), radiologist);

    // Updated, and reloaded again.
    child<QPlainTextEdit>(window, u"txtReport"_s)->appendPlainText(u"Addendum: compared with 2007."_s);
    // A different radiologist is chosen so that the second reload proves the update reached the
    // server.
    child<QComboBox>(window, u"cmbRad"_s)->setCurrentIndex(0);
    const QString second = child<QComboBox>(window, u"cmbRad"_s)->currentText();
    // The date field takes free text, and the reload expects it back exactly as typed.
    enterAll(window, {u"txtTyp=Sue"_s, u"txtDate=6 March '08"_s});
    click(window, u"cmdSave"_s);
    QTRY_VERIFY(!window);
    QTRY_VERIFY(m_desk->idle());
    QCOMPARE(m_desk->prompts.shown.last().text, u"Report saved succesfully!"_s);

    window = openReport(MenuIds::EditReport);
    choose(window, m_xrayNo);
    // appendPlainText starts a new paragraph, so the expected text has a line feed between the
    // first text and the addendum.
    QCOMPARE(child<QPlainTextEdit>(window, u"txtReport"_s)->toPlainText(), text + u"\nAddendum: compared with 2007."_s);
    QCOMPARE(child<QLineEdit>(window, u"txtTyp"_s)->text(), u"Sue"_s);
    QCOMPARE(child<QLineEdit>(window, u"txtDate"_s)->text(), u"6 March '08"_s);
    QCOMPARE(child<QComboBox>(window, u"cmbRad"_s)->currentText(), second);
    // This checks every prompt of the whole test, so even a text containing the word "error" must
    // not have raised an error prompt.
    for (const auto &shown : std::as_const(m_desk->prompts.shown))
        QVERIFY2(shown.icon != Prompter::Icon::Error, qPrintable(shown.text));
}

void TestReportsEndToEnd::largeDictationTravelsBitForBit()
{
    // 20 × 1024 × 1024 = 20971520 sample bytes, plus the 44-byte header.
    const QByteArray wave = waveOf(20 * 1024 * 1024);
    DictationStub recorder;
    recorder.uid = m_uid;
    RecorderWorkFile workFile(m_desk->dir.path());
    {
        // The file is closed at the end of this block, so its contents are complete on disk before
        // markPending() and the send.
        QFile file(workFile.path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(wave), wave.size());
    }
    QString why;
    // The work file is marked as pending for this examination's UID. The reason for any refusal is
    // shown.
    QVERIFY2(workFile.markPending(m_uid, &why), qPrintable(why));

    // The commands report to the stub instead of a recorder window.
    m_desk->session.TargetWindow = &recorder;
    m_desk->link().StartCommand(Command::WAVSEND);
    // The sent counter must reach 1, with up to 60 seconds allowed for the 20 MiB transfer.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.sent, 1, 60000);
    QTRY_VERIFY(m_desk->idle());
    // The server keeps the dictation as "<study UID>.wav" in its files folder.
    const QString stored = QDir(m_server->filesDirectory()).filePath(m_uid + u".wav"_s);
    // SHA-256 digests are compared instead of the raw 20 MiB, which keeps a mismatch report short.
    QCOMPARE(QCryptographicHash::hash(readFile(stored), QCryptographicHash::Sha256),
             QCryptographicHash::hash(wave, QCryptographicHash::Sha256));
    // After a successful send, the local work file is gone.
    QVERIFY(!QFile::exists(workFile.path()));

    // Loading writes the dictation back to the same work file path, and the digest below must
    // match the original wave.
    m_desk->link().StartCommand(Command::WAVLOAD);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.played, 1, 60000);
    QCOMPARE(QCryptographicHash::hash(readFile(workFile.path()), QCryptographicHash::Sha256),
             QCryptographicHash::hash(wave, QCryptographicHash::Sha256));
}

void TestReportsEndToEnd::dictationThroughTheReportWindowIsSentAndPlayedAgain()
{
    // This test needs a real default audio input and output. Without them it is skipped instead of
    // failing.
    if (QMediaDevices::defaultAudioInput().isNull() || QMediaDevices::defaultAudioOutput().isNull())
        QSKIP("No sound server with an input and an output (scripts/pulse-test-server.sh starts one)");
    QPointer<ReportWindow> report = openReport(MenuIds::NewReport);
    choose(report, m_xrayNo);
    child<QComboBox>(report, u"cmbRad"_s)->setCurrentIndex(0);
    enter(report, u"txtTyp=tj"_s);

    // "Voice Report" opens a RecorderWindow under the main window, which is found below with
    // findChild.
    click(report, u"cmdVoice"_s);
    QPointer<RecorderWindow> recorder = m_desk->main->findChild<RecorderWindow *>();
    QVERIFY(recorder);
    // The recorder's label must show the same X-ray number as the report window.
    QCOMPARE(child<QLabel>(recorder, u"lblMod"_s)->text(), child<QLineEdit>(report, u"txtXRayNo"_s)->text());
    QTRY_VERIFY(m_desk->idle()); // nothing stored yet for the examination
    // The test waits up to 20 seconds for the transport position to reach 1000 before pressing the
    // next button and sending.
    click(recorder, u"OptSteuer(6)"_s);
    QTRY_VERIFY_WITH_TIMEOUT(recorder->transport().position() >= 1000, 20000);
    click(recorder, u"OptSteuer(2)"_s);
    click(recorder, u"cmdSend"_s);
    // Sent: the recorder closes, and the report window with it, as nothing typed is left unsaved.
    QTRY_VERIFY_WITH_TIMEOUT(!recorder, 20000);
    QTRY_VERIFY(!report);
    QCOMPARE(m_desk->prompts.shown.last().text, u"Report saved succesfully!"_s);
    // This is the file the server stored for the examination. Its bytes are compared with the
    // reloaded work file later.
    const QByteArray sent = readFile(QDir(m_server->filesDirectory()).filePath(m_uid + u".wav"_s));
    // The file must be larger than the 44-byte header plus 44100 bytes.
    QVERIFY(sent.size() > 44 + 22050 * 2);
    // The documents table must name the stored file for this X-ray number.
    QCOMPARE(textOf(db(), u"SELECT FileName FROM tblDocuments WHERE StudyNr = "_s + m_xrayNo), m_uid + u".wav"_s);

    // The report reopened: "Voice Report" brings the dictation back and plays it to its end.
    report = openReport(MenuIds::EditReport);
    choose(report, m_xrayNo);
    click(report, u"cmdVoice"_s);
    recorder = m_desk->main->findChild<RecorderWindow *>();
    QVERIFY(recorder);
    // The test waits until the transport switches to player mode.
    QTRY_VERIFY_WITH_TIMEOUT(recorder->transport().playerMode(), 20000);
    // The work file now holds exactly the bytes the server stored.
    QCOMPARE(readFile(RecorderWorkFile(m_desk->dir.path()).path()), sent);
    QCOMPARE(child<QLabel>(recorder, u"lblStatus"_s)->text(), u"Audio-Report loaded (Player-Mode)"_s);
    // The transport's selected button ends at Pause, which the test takes as playback having run
    // to its end.
    QTRY_COMPARE_WITH_TIMEOUT(recorder->transport().selected(), RecorderTransport::Pause, 20000);
    // The recorder is closed by hand, and the QPointer waits for it to be deleted.
    recorder->close();
    QTRY_VERIFY(!recorder);
}

// QTEST_MAIN supplies main(), creating the application object and running every private slot as a
// test.
QTEST_MAIN(TestReportsEndToEnd)
#include "tst_reportse2e.moc"
