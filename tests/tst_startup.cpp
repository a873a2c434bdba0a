/*
 * Tests the client's start-up path through QtTest: the log book, the parser for numbers the user
 * types, the eight-line Client.ini reader and writer, the modal configuration window, the Startup
 * sequence, the splash window and the single-instance lock. init() gives each test a fresh
 * temporary folder and cleanup() removes it. Every component under test works in that folder, so
 * files written by one test never reach the next. Message boxes go to a PromptRecorder instead of
 * the screen, so tests can check what would have been shown and, through its onShow hook, act as
 * the user. Each data-driven test pairs a _data slot with a slot of the same name that fetches one
 * row at a time.
 */
#include "app/clientini.h"
#include "app/configwindow.h"
#include "app/loginwindow.h"
#include "app/mainwindow.h"
#include "app/passwordwindow.h"
#include "core/logbook.h"
#include "core/session.h"
#include "app/singleinstance.h"
#include "app/splashwindow.h"
#include "app/startup.h"
#include "link/commandlink.h"
#include "support/findchild.h"
#include "support/promptrecorder.h"
#include "support/scriptedserver.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTcpServer>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;


// Registers Settings with the meta-type system so it can be a QTest data column and be compared
// with QCOMPARE; the toString overload below lets a failed comparison print all eight fields.
Q_DECLARE_METATYPE(Settings)

char *toString(const Settings &s)
{
    // QTest::toString returns a heap copy that QtTest frees after printing; the fields are listed
    // in the order of the eight lines of Client.ini.
    return QTest::toString(u"{%1, %2, %3, %4, %5, %6, %7, %8}"_s.arg(s.MainServerHost)
                               .arg(s.MainServerPort)
                               .arg(s.ConnectTimeout)
                               .arg(s.CommandTimeout)
                               .arg(s.LogonPort)
                               .arg(s.UseAppSystem)
                               .arg(s.SecondServerHost)
                               .arg(s.SecondServerPort));
}

namespace {

// The department list a successful Startup::run must leave in the session; the tests compare it as
// an ordered list, so order and spelling both matter.
QStringList departmentNames()
{
    return {u"B3"_s, u"CT-Scan"_s, u"Mobile"_s, u"Ultrasound"_s, u"MRI"_s, u"Trauma"_s, u"Lodox"_s};
}

// Settings that differ from the defaults everywhere, so a value that is wrongly left alone or
// wrongly overwritten shows.
Settings earlier(bool useAppSystem = false)
{
    Settings s;
    s.MainServerHost = u"old-host"_s;
    s.MainServerPort = 1111;
    s.ConnectTimeout = 11;
    s.CommandTimeout = 22;
    s.LogonPort = 3333;
    // Lets rows start with the line-6 switch on or off, so both directions of a change can be
    // tested.
    s.UseAppSystem = useAppSystem;
    s.SecondServerHost = u"old-second"_s;
    s.SecondServerPort = 4444;
    return s;
}

// Replaces only the four values held on the first four lines and leaves the other fields of the
// passed copy as they were; the timeouts are narrowed to 16 bits by a plain cast, so callers pass
// values already in range.
Settings main4(Settings s, const QString &host, int port, int t1, int t2)
{
    s.MainServerHost = host;
    s.MainServerPort = port;
    s.ConnectTimeout = std::int16_t(t1);
    s.CommandTimeout = std::int16_t(t2);
    return s;
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A failed open returns only from this helper, while the calling test keeps running; QFile's
    // destructor closes and flushes the file before the caller reads it back.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty array, so a comparison with expected bytes fails
    // instead of crashing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Fills the four fields the configuration window watches, found by object name; the OK-button
// tests rely on the window reacting to these programmatic changes as it would to typing.
void fillMain(QWidget *window, const QString &server, const QString &port, const QString &t1, const QString &t2)
{
    child<QLineEdit>(window, u"Server"_s)->setText(server);
    child<QLineEdit>(window, u"Port"_s)->setText(port);
    child<QLineEdit>(window, u"Timeout1"_s)->setText(t1);
    child<QLineEdit>(window, u"Timeout2"_s)->setText(t2);
}

} // namespace

// QtTest runs each private slot as a test; init and cleanup wrap every test and every data row.
class TestStartup : public QObject
{
    Q_OBJECT

private:
    QString folder() const { return m_dir->path(); }
    // ClientIni decides the file name inside the folder, so the tests never build it themselves.
    QString iniPath() const { return ClientIni::path(folder()); }

    // Held in a unique_ptr so each test gets a new directory; resetting it removes the directory
    // and everything the test wrote into it.
    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    void init()
    {
        // Runs before each test and before each data row, so every row starts with no Client.ini
        // and no Log folder.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void cleanup()
    {
        m_dir.reset();
    }

    // --- the logs
    void logsAppendOneLinePerEntry()
    {
        PromptRecorder prompts;
        LogBook log(folder(), prompts);
        QVERIFY(log.ensureFolder());
        // Text already in the file must stay first: the log is appended to, not rewritten.
        writeBytes(log.errorLogPath(), "earlier entry\r\n");
        // The message holds a line break; the box keeps it, but the log entry joins the parts with
        // a space so one entry stays one line.
        log.LogError(53, u"File not found\r\nsecond line"_s, u"ReadINI"_s);
        log.LogStatus(u"Sending header"_s);
        log.LogStatus(u"Header sent"_s);

        // Only LogError shows a box; LogStatus writes to the status log without a prompt.
        QCOMPARE(prompts.shown.size(), 1);
        QCOMPARE(prompts.shown.first().icon, Prompter::Icon::Error);
        QCOMPARE(prompts.shown.first().title, u"ReadINI"_s);
        QCOMPARE(prompts.shown.first().text, u"Error #53\r\n\r\nFile not found\r\nsecond line"_s);

        const QList<QByteArray> errors = readBytes(log.errorLogPath()).split('\n');
        QCOMPARE(errors.size(), 3); // two entries and the empty rest after the last line end
        QCOMPARE(errors.at(0), QByteArray("earlier entry\r"));
        // An entry ends with the number, message and source separated by " | "; the leading time
        // stamp is not checked, hence endsWith.
        QVERIFY(errors.at(1).endsWith(" | #53 | File not found second line | ReadINI\r"));
        const QList<QByteArray> status = readBytes(log.statusLogPath()).split('\n');
        QCOMPARE(status.size(), 3);
        QVERIFY(status.at(0).endsWith(" | Sending header\r"));
        QVERIFY(status.at(1).endsWith(" | Header sent\r"));
    }

    void unwritableLogStillShowsTheBox()
    {
        PromptRecorder prompts;
        // A plain file named Log blocks creating the log folder, so both writes below fail.
        writeBytes(QDir(folder()).filePath(u"Log"_s), "a file where the folder should be");
        LogBook log(folder(), prompts);
        log.LogError(75, u"Path/File access error"_s, u"Main"_s);
        log.LogStatus(u"lost"_s);
        // The failed writes add no boxes of their own: the error box still appears once and the
        // status line is dropped silently.
        QCOMPARE(prompts.shown.size(), 1);
    }

    // --- numbers as the user writes them

    void parseUserNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<qint64>("value");

        QTest::newRow("plain") << u"4000"_s << true << qint64(4000);
        QTest::newRow("spaces and plus") << u"  +7 "_s << true << qint64(7);
        QTest::newRow("negative") << u"-12"_s << true << qint64(-12);
        // Halves go to the nearest even number: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2, while
        // anything above a half, as in 2.5000001, rounds up to 3.
        QTest::newRow("half rounds to even below") << u"2.5"_s << true << qint64(2);
        QTest::newRow("half rounds to even above") << u"3.5"_s << true << qint64(4);
        QTest::newRow("negative half") << u"-2.5"_s << true << qint64(-2);
        QTest::newRow("just above half") << u"2.5000001"_s << true << qint64(3);
        QTest::newRow("below half") << u"9.49"_s << true << qint64(9);
        // Digits on one side of the point are enough, so .7 and 5. parse; a lone point, a lone
        // sign and blank text do not.
        QTest::newRow("fraction only") << u".7"_s << true << qint64(1);
        QTest::newRow("trailing point") << u"5."_s << true << qint64(5);
        QTest::newRow("empty") << u""_s << false << qint64(0);
        QTest::newRow("blank") << u"   "_s << false << qint64(0);
        QTest::newRow("sign only") << u"-"_s << false << qint64(0);
        QTest::newRow("point only") << u"."_s << false << qint64(0);
        QTest::newRow("word") << u"yes"_s << false << qint64(0);
        QTest::newRow("trailing letters") << u"12a"_s << false << qint64(0);
        // Only surrounding spaces are trimmed; inner spaces, trailing letters or a second point
        // reject the whole text.
        QTest::newRow("inner space") << u"40 00"_s << false << qint64(0);
        QTest::newRow("two points") << u"1.2.3"_s << false << qint64(0);
    }

    void parseUserNumber()
    {
        QFETCH(QString, text);
        QFETCH(bool, isNumber);
        QFETCH(qint64, value);

        // Called through :: because this slot has the same name and would hide the free function.
        const std::optional<qint64> parsed = ::parseUserNumber(text);
        QCOMPARE(parsed.has_value(), isNumber);
        if (isNumber)
            QCOMPARE(*parsed, value);
    }

    void hugeNumbersStayOutOfEveryRange()
    {
        // A value far beyond the qint64 range still parses, to something below the 32-bit minimum,
        // so range checks for narrower types reject it instead of letting it into range.
        const std::optional<qint64> parsed = ::parseUserNumber(u"-99999999999999999999999.5"_s);
        QVERIFY(parsed.has_value());
        QVERIFY(*parsed < std::numeric_limits<std::int32_t>::min());
        // parseUserNumberAs gives no value when the rounded number does not fit the target type.
        QVERIFY(!parseUserNumberAs<std::int32_t>(u"99999999999999999999999"_s));
        // -32768 is the lowest 16-bit value and fits exactly.
        QCOMPARE(parseUserNumberAs<std::int16_t>(u"-32768"_s), std::optional<std::int16_t>(-32768));
        QVERIFY(!parseUserNumberAs<std::int16_t>(u"32767.5"_s)); // rounds to 32768
    }

    // --- Client.ini

    void readIni_data()
    {
        QTest::addColumn<QByteArray>("content"); // a null array: no file at all
        QTest::addColumn<Settings>("before");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("errorLine");
        QTest::addColumn<Settings>("after");

        // none is default Settings, old has every field changed and oldOn is the same with the
        // switch on; every row compares the whole struct afterwards, so any field touched by
        // mistake shows.
        const Settings none;
        const Settings old = earlier();
        const Settings oldOn = earlier(true);

        QTest::newRow("four lines, host trimmed, rest untouched")
            << QByteArray("  zel-srv  \r\n4000\r\n5\r\n10\r\n") << none << 0 << 0
            << main4(none, u"zel-srv"_s, 4000, 5, 10);

        Settings all = main4(old, u"zel-srv"_s, 4000, 5, 10);
        all.LogonPort = 4100;
        all.UseAppSystem = true;
        all.SecondServerHost = u"backup"_s;
        all.SecondServerPort = 4001;
        QTest::newRow("eight lines") << QByteArray("zel-srv\r\n4000\r\n5\r\n10\r\n4100\r\n1\r\n  backup \r\n4001\r\n")
                                     << old << 0 << 0 << all;

        Settings bareLf = main4(old, u"zel-srv"_s, 4000, 5, 10);
        bareLf.LogonPort = 4100;
        QTest::newRow("bare LF, no final break")
            << QByteArray("zel-srv\n4000\n5\n10\n4100") << old << 0 << 0 << bareLf;

        QTest::newRow("code page 1252 host") << QByteArray("r\xe9seau\r\n1\r\n2\r\n3\r\n") << none << 0 << 0
                                             << main4(none, u"r\u00e9seau"_s, 1, 2, 3);

        const QByteArray head("h\r\n1\r\n2\r\n3\r\n0\r\n");
        const Settings on = main4(earlier(true), u"h"_s, 1, 2, 3);
        const Settings off = main4(earlier(false), u"h"_s, 1, 2, 3);
        auto withLogon0 = [](Settings s) {
            s.LogonPort = 0;
            return s;
        };
        QTest::newRow("line 6: 1 switches on") << QByteArray(head + "1\r\n") << old << 0 << 0 << withLogon0(on);
        QTest::newRow("line 6: 0 switches off") << QByteArray(head + "0\r\n") << oldOn << 0 << 0 << withLogon0(off);
        QTest::newRow("line 6: 2 keeps on") << QByteArray(head + "2\r\n") << oldOn << 0 << 0 << withLogon0(on);
        QTest::newRow("line 6: 2 keeps off") << QByteArray(head + "2\r\n") << old << 0 << 0 << withLogon0(off);
        QTest::newRow("line 6: a word switches on") << QByteArray(head + "yes\r\n") << old << 0 << 0 << withLogon0(on);
        QTest::newRow("line 6: empty keeps off") << QByteArray(head + "\r\nx\r\n") << old << 0 << 0
                                                 << [&] {
                                                        Settings s = withLogon0(off);
                                                        s.SecondServerHost = u"x"_s;
                                                        return s;
                                                    }();

        // 80.5 rounds to 80 and +2.5 to 2 (halves to even), 10.51 to 11; surrounding spaces and a
        // plus sign are allowed.
        QTest::newRow("fractions round, halves to even")
            << QByteArray("h\r\n 80.5 \r\n+2.5\r\n10.51\r\n") << none << 0 << 0 << main4(none, u"h"_s, 80, 2, 11);
        // The exact limits of the target types are accepted: the port is 32-bit and both timeouts
        // are 16-bit.
        QTest::newRow("16-bit limits") << QByteArray("h\r\n-2147483648\r\n32767\r\n-32768\r\n") << none << 0 << 0
                                       << main4(none, u"h"_s, std::numeric_limits<std::int32_t>::min(), 32767,
                                                -32768);

        Settings unreadableOptional = main4(old, u"h"_s, 1, 2, 3);
        unreadableOptional.UseAppSystem = true;
        unreadableOptional.SecondServerHost = QString();
        QTest::newRow("unreadable optional lines keep their settings")
            << QByteArray("h\r\n1\r\n2\r\n3\r\nport\r\n1\r\n\r\n99999999999\r\n") << old << 0 << 0
            << unreadableOptional;

        QTest::newRow("missing file") << QByteArray() << old << 53 << 0 << old;
        QTest::newRow("empty file") << QByteArray("") << old << 62 << 1 << old;
        // An error stops reading at the bad line but keeps what earlier lines set, so a partly
        // read file leaves a mix of new and old values.
        QTest::newRow("missing line 3 keeps lines 1 and 2")
            << QByteArray("zel-srv\r\n4000\r\n") << old << 62 << 3
            << main4(old, u"zel-srv"_s, 4000, old.ConnectTimeout, old.CommandTimeout);
        QTest::newRow("letters in port") << QByteArray("zel-srv\r\nabc\r\n5\r\n10\r\n") << old << 13 << 2
                                         << main4(old, u"zel-srv"_s, old.MainServerPort, old.ConnectTimeout,
                                                  old.CommandTimeout);
        QTest::newRow("empty timeout") << QByteArray("zel-srv\r\n4000\r\n\r\n10\r\n") << old << 13 << 3
                                       << main4(old, u"zel-srv"_s, 4000, old.ConnectTimeout, old.CommandTimeout);
        // 32768 is one past the 16-bit maximum and 2147483648 one past the 32-bit maximum; each
        // gives error 6 at its own line.
        QTest::newRow("command timeout beyond 16 bits")
            << QByteArray("zel-srv\r\n4000\r\n5\r\n32768\r\n") << old << 6 << 4
            << main4(old, u"zel-srv"_s, 4000, 5, old.CommandTimeout);
        QTest::newRow("port beyond 32 bits") << QByteArray("zel-srv\r\n2147483648\r\n5\r\n10\r\n") << old << 6 << 2
                                             << main4(old, u"zel-srv"_s, old.MainServerPort, old.ConnectTimeout,
                                                      old.CommandTimeout);
    }

    void readIni()
    {
        QFETCH(QByteArray, content);
        QFETCH(Settings, before);
        QFETCH(int, error);
        QFETCH(int, errorLine);
        QFETCH(Settings, after);

        // A null content leaves the folder without Client.ini.
        if (!content.isNull())
            writeBytes(iniPath(), content);
        Session session;
        session.settings = before;
        // Seeded so the last check can tell whether ReadINI copied the host into the session,
        // which it does only on success.
        session.ServerHost = u"untouched"_s;

        const ClientIni::Result result = ReadINI(session, folder());

        QCOMPARE(result.number, error);
        QCOMPARE(result.ok(), error == 0);
        if (error != 0)
            QVERIFY(!result.text.isEmpty());
        if (errorLine != 0)
            QVERIFY2(result.text.contains(u"line "_s + QString::number(errorLine)), qPrintable(result.text));
        QCOMPARE(session.settings, after);
        QCOMPARE(session.ServerHost, error == 0 ? after.MainServerHost : u"untouched"_s);
    }

    void writtenFileHasEightLinesAndReadsBack()
    {
        // A negative command timeout must survive the round trip like any value that fits its
        // type.
        Settings s = main4(Settings(), u"zel-srv"_s, 4000, 5, -10);
        s.LogonPort = 4100;
        s.UseAppSystem = true;
        s.SecondServerHost = u"backup \u00e9"_s;
        s.SecondServerPort = 4001;

        QVERIFY(ClientIni::write(iniPath(), ClientIni::linesOf(s)).ok());
        // Lines end with CRLF, the switch is written as 1, and the non-ASCII character in the host
        // is written as one byte.
        QCOMPARE(readBytes(iniPath()), QByteArray("zel-srv\r\n4000\r\n5\r\n-10\r\n4100\r\n1\r\nbackup \xe9\r\n4001\r\n"));

        Settings back;
        QVERIFY(ClientIni::read(iniPath(), back).ok());
        QCOMPARE(back, s);

        // A line break typed into a value must not push the following values onto other lines.
        QStringList lines = ClientIni::linesOf(s);
        // Index 6 is the seventh line, the second host.
        lines[6] = u"two\r\nlines"_s;
        QVERIFY(ClientIni::write(iniPath(), lines).ok());
        QCOMPARE(readBytes(iniPath()).count("\r\n"), 8);
        QVERIFY(ClientIni::read(iniPath(), back).ok());
        QCOMPARE(back.SecondServerPort, 4001);
    }

    // --- the configuration window

    void okButtonFollowsWatchedFields_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("timeout1");
        QTest::addColumn<QString>("timeout2");
        QTest::addColumn<bool>("enabled");

        QTest::newRow("complete") << u"zel-srv"_s << u"4000"_s << u"5"_s << u"10"_s << true;
        // The watched fields are parsed like the file: surrounding spaces, a plus sign and a
        // fraction are all accepted.
        QTest::newRow("numbers with spaces and fraction") << u"zel-srv"_s << u" 4000.4"_s << u"+5"_s << u"10 "_s
                                                          << true;
        QTest::newRow("no server") << u""_s << u"4000"_s << u"5"_s << u"10"_s << false;
        QTest::newRow("blank server") << u"   "_s << u"4000"_s << u"5"_s << u"10"_s << false;
        QTest::newRow("no port") << u"zel-srv"_s << u""_s << u"5"_s << u"10"_s << false;
        QTest::newRow("letters in Timeout1") << u"zel-srv"_s << u"4000"_s << u"abc"_s << u"10"_s << false;
        QTest::newRow("letters in Timeout2") << u"zel-srv"_s << u"4000"_s << u"5"_s << u"10s"_s << false;
        // 40000 does not fit 16 bits and 3000000000 does not fit 32 bits, so an out-of-range value
        // disables OK just as letters do.
        QTest::newRow("timeout beyond 16 bits") << u"zel-srv"_s << u"4000"_s << u"40000"_s << u"10"_s << false;
        QTest::newRow("port beyond 32 bits") << u"zel-srv"_s << u"3000000000"_s << u"5"_s << u"10"_s << false;
    }

    void okButtonFollowsWatchedFields()
    {
        QFETCH(QString, server);
        QFETCH(QString, port);
        QFETCH(QString, timeout1);
        QFETCH(QString, timeout2);
        QFETCH(bool, enabled);

        Settings settings;
        PromptRecorder prompts;
        // The window keeps hold of settings and changes it only after a successful OK; Client.ini
        // goes into the folder given last.
        ConfigWindow window(settings, prompts, folder());
        fillMain(&window, server, port, timeout1, timeout2);
        QCOMPARE(child<QPushButton>(&window, u"cmdOK"_s)->isEnabled(), enabled);
    }

    void okButtonWaitsForAWatchedField()
    {
        Settings settings = earlier();
        PromptRecorder prompts;
        ConfigWindow window(settings, prompts, folder());
        QCOMPARE(window.objectName(), u"fConfig"_s);
        QCOMPARE(window.windowTitle(), u"Configuration"_s);
        QVERIFY(window.isModal());
        QCOMPARE(child<QLineEdit>(&window, u"Port"_s)->text(), u"1111"_s);
        auto *ok = child<QPushButton>(&window, u"cmdOK"_s);

        QVERIFY(!ok->isEnabled()); // although every loaded value is valid
        child<QLineEdit>(&window, u"LogPort"_s)->setText(u"1"_s);
        child<QLineEdit>(&window, u"Server2"_s)->setText(u"x"_s);
        child<QLineEdit>(&window, u"Port2"_s)->setText(u"2"_s);
        child<QCheckBox>(&window, u"Check1"_s)->setChecked(true);
        QVERIFY(!ok->isEnabled());

        // A change to any watched field re-checks all four, and all the loaded values are valid,
        // so OK turns on.
        child<QLineEdit>(&window, u"Timeout2"_s)->setText(u"23"_s);
        QVERIFY(ok->isEnabled());
    }

    void okWritesFileAsTypedAndShowsBox()
    {
        Settings settings = earlier();
        PromptRecorder prompts;
        ConfigWindow window(settings, prompts, folder());
        fillMain(&window, u"  zel-srv  "_s, u" 4000 "_s, u"5"_s, u"10.5"_s);
        // LogPort holds a word and Port2 is empty; the optional fields are not validated and are
        // written as typed.
        child<QLineEdit>(&window, u"LogPort"_s)->setText(u"none"_s);
        child<QCheckBox>(&window, u"Check1"_s)->setChecked(true);
        child<QLineEdit>(&window, u"Server2"_s)->setText(u"backup"_s);
        child<QLineEdit>(&window, u"Port2"_s)->clear();
        window.show();

        child<QPushButton>(&window, u"cmdOK"_s)->click();

        // The file keeps each field's text exactly, spaces and fraction included, and the check
        // box becomes 1.
        QCOMPARE(readBytes(iniPath()), QByteArray("  zel-srv  \r\n 4000 \r\n5\r\n10.5\r\nnone\r\n1\r\nbackup\r\n\r\n"));
        QCOMPARE(prompts.shown.size(), 1);
        QCOMPARE(prompts.shown[0].icon, Prompter::Icon::Information);
        QCOMPARE(prompts.shown[0].title, u"Configuration"_s);
        QCOMPARE(prompts.shown[0].text, u"Configuration saved!"_s);
        QCOMPARE(window.result(), int(QDialog::Accepted));
        QVERIFY(!window.isVisible());

        // The settings take the parsed numbers, so 10.5 rounds to 10, and keep the host with its
        // spaces.
        Settings expected = main4(earlier(), u"  zel-srv  "_s, 4000, 5, 10);
        expected.UseAppSystem = true;
        expected.SecondServerHost = u"backup"_s; // LogonPort and SecondServerPort keep their numbers
        QCOMPARE(settings, expected);

        // What the window wrote is what start-up accepts.
        Session session;
        QVERIFY(ReadINI(session, folder()).ok());
        // ReadINI trims the spaces the window stored around the host.
        QCOMPARE(session.settings.MainServerHost, u"zel-srv"_s);
    }

    void okKeepsWindowOpenWhenFileCannotBeWritten()
    {
        Settings settings = earlier();
        PromptRecorder prompts;
        // The folder does not exist, so writing the file fails.
        ConfigWindow window(settings, prompts, QDir(folder()).filePath(u"no-such-folder"_s));
        fillMain(&window, u"zel-srv"_s, u"4000"_s, u"5"_s, u"10"_s);
        window.show();

        child<QPushButton>(&window, u"cmdOK"_s)->click();

        QCOMPARE(prompts.shown.size(), 1);
        QCOMPARE(prompts.shown[0].icon, Prompter::Icon::Error);
        QCOMPARE(prompts.shown[0].title, u"Configuration"_s);
        // After a failed write the window stays open with its fields as typed, and the settings
        // object is left unchanged.
        QVERIFY(window.isVisible());
        QCOMPARE(child<QLineEdit>(&window, u"Server"_s)->text(), u"zel-srv"_s);
        QCOMPARE(settings, earlier());
    }

    // --- start-up

    void firstStartAsksForConfigurationUntilSaved()
    {
        PromptRecorder prompts;
        LogBook log(folder(), prompts);
        Session session;
        // Startup shares the session, prompter and log and works in the folder; as the tests below
        // show, a failed read of Client.ini leads to the configuration step, after which the file
        // is read again.
        Startup startup(session, prompts, log, folder());

        // Plays the user at the real modal window: Cancel the first time, fill in and OK the second.
        int readIniBoxes = 0;
        // Every box passes through onShow; only the ReadINI error boxes lead to the configuration
        // window, so the others are ignored.
        prompts.onShow = [&](const PromptRecorder::Shown &shown) {
            if (shown.title != u"ReadINI"_s)
                return;
            if (++readIniBoxes > 2)
                throw std::runtime_error("configuration window shown too often"); // ends start-up, not the test run
            const bool cancel = readIniBoxes == 1;
            // Once the box is answered and the configuration window is up.
            auto *poll = new QTimer(this);
            // The window opens its own modal loop only after the box returns, so the hook cannot
            // reach it directly and a timer polls for it instead.
            poll->setInterval(10);
            connect(poll, &QTimer::timeout, this, [poll, cancel] {
                QWidget *window = QApplication::activeModalWidget();
                // Waits until the active modal widget is the configuration window and no message
                // box is still open over it.
                if (!window || window->objectName() != u"fConfig"_s || PromptRecorder::boxIsUp())
                    return;
                // deleteLater together with stop means the timer fires no more, while the deletion
                // waits until this slot has returned.
                poll->deleteLater();
                poll->stop();
                if (cancel) {
                    child<QPushButton>(window, u"cmdCancel"_s)->click();
                    return;
                }
                fillMain(window, u"zel-srv"_s, u"4000"_s, u"5"_s, u"10"_s);
                child<QPushButton>(window, u"cmdOK"_s)->click();
            });
            poll->start();
        };

        // Expected run: box, Cancel, read again, box, fill in and OK, then a successful read; so
        // three boxes, the last one from the window's save.
        QVERIFY(startup.run({}));

        QCOMPARE(prompts.shown.size(), 3);
        for (int i : {0, 1}) {
            QCOMPARE(prompts.shown[i].icon, Prompter::Icon::Error);
            QCOMPARE(prompts.shown[i].title, u"ReadINI"_s);
            QVERIFY2(prompts.shown[i].text.startsWith(u"Error #53\r\n\r\nFile not found"_s),
                     qPrintable(prompts.shown[i].text));
        }
        QCOMPARE(prompts.shown[2].text, u"Configuration saved!"_s);
        // The fields not filled in are written from the session's default settings: zeros and an
        // empty second host.
        QCOMPARE(readBytes(iniPath()), QByteArray("zel-srv\r\n4000\r\n5\r\n10\r\n0\r\n0\r\n\r\n0\r\n"));
        QVERIFY(QFileInfo(QDir(folder()).filePath(u"Log"_s)).isDir());
        QVERIFY(readBytes(log.errorLogPath()).contains("ReadINI"));
        QCOMPARE(session.ServerHost, u"zel-srv"_s);
        QCOMPARE(session.DepartmentNames, departmentNames());
        // A successful run leaves the splash window created and shown.
        QVERIFY(startup.splash());
        QVERIFY(startup.splash()->isVisible());
        QVERIFY(!session.DebugMode);
    }

    void startupReadsAgainAfterEachConfigWindow()
    {
        PromptRecorder prompts;
        LogBook log(folder(), prompts);
        Session session;
        Startup startup(session, prompts, log, folder());
        int steps = 0;
        startup.setConfigStep([&] {
            ++steps;
            writeBytes(iniPath(), steps == 1 ? QByteArray("zel-srv\r\n4000\r\nsoon\r\n10\r\n")
                                             : QByteArray("zel-srv\r\n4000\r\n5\r\n10\r\n"));
        });

        QVERIFY(startup.run({}));

        QCOMPARE(steps, 2);
        QCOMPARE(prompts.shown.size(), 2);
        QVERIFY(prompts.shown[0].text.startsWith(u"Error #53"_s));
        // Two steps and two boxes: #53 for the missing file, #13 for the word, after which the
        // second file reads.
        QVERIFY(prompts.shown[1].text.startsWith(u"Error #13"_s));
        QCOMPARE(session.settings.ConnectTimeout, std::int16_t(5));
    }

    void debugModeFollowsCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("debug");
        // Any argument, even an empty one, turns debug mode on; only an empty list leaves it off.
        QTest::newRow("none") << QStringList() << false;
        QTest::newRow("any word") << QStringList{u"whatever"_s} << true;
        QTest::newRow("empty argument") << QStringList{QString()} << true;
    }

    void debugModeFollowsCommandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, debug);

        writeBytes(iniPath(), "zel-srv\r\n4000\r\n5\r\n10\r\n");
        PromptRecorder prompts;
        LogBook log(folder(), prompts);
        Session session;
        Startup startup(session, prompts, log, folder());
        // QFAIL inside the lambda records a failure if the configuration step ever runs.
        startup.setConfigStep([] { QFAIL("configuration window shown for a readable file"); });

        QVERIFY(startup.run(arguments));
        QCOMPARE(session.DebugMode, debug);
        QCOMPARE(session.DepartmentNames, departmentNames());
        QVERIFY(prompts.shown.isEmpty());
    }

    void startupEndsWhenLogFolderCannotBeMade()
    {
        writeBytes(iniPath(), "zel-srv\r\n4000\r\n5\r\n10\r\n");
        // A plain file in place of the Log folder makes the folder impossible to create.
        writeBytes(QDir(folder()).filePath(u"Log"_s), "a file where the folder should be");
        PromptRecorder prompts;
        LogBook log(folder(), prompts);
        Session session;
        Startup startup(session, prompts, log, folder());

        // run returns false after one error box titled Main and stops before the splash and the
        // department names.
        QVERIFY(!startup.run({}));

        QCOMPARE(prompts.shown.size(), 1);
        QCOMPARE(prompts.shown[0].icon, Prompter::Icon::Error);
        QCOMPARE(prompts.shown[0].title, u"Main"_s);
        QVERIFY(!startup.splash());
        QVERIFY(session.DepartmentNames.isEmpty());
    }

    // --- the splash

    void splashCaption_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("revision");
        QTest::addColumn<QString>("caption");
        // The revision is padded to two digits; major and minor are not.
        QTest::newRow("one-digit revision padded") << 2 << 3 << 7 << u"ZEL-Client Version 2.3.07"_s;
        QTest::newRow("zero revision") << 10 << 4 << 0 << u"ZEL-Client Version 10.4.00"_s;
        QTest::newRow("two-digit revision") << 1 << 0 << 12 << u"ZEL-Client Version 1.0.12"_s;
    }

    void splashCaption()
    {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(int, revision);
        QFETCH(QString, caption);
        QCOMPARE(SplashWindow::captionFor(major, minor, revision), caption);
    }

    void splashShowsVersionAndPicture()
    {
        PromptRecorder prompts;
        LogBook log(folder(), prompts);
        SingleInstance instance(folder());
        {
            // The braces destroy this splash before the picture is saved, so the second one is
            // built with Zel.bmp present.
            SplashWindow splash(prompts, log, instance, folder(), 2, 3, 7);
            QCOMPARE(splash.objectName(), u"fSplash"_s);
            QCOMPARE(splash.windowTitle(), u"ZEL-Client Version 2.3.07"_s);
            QCOMPARE(child<QLabel>(&splash, u"lblVersion"_s)->text(), u"Version 2.3.07"_s);
            QCOMPARE(child<QLabel>(&splash, u"lblProductName"_s)->text(), u"ZEL-Client"_s);
            // With no picture file the image label stays hidden.
            QVERIFY(child<QLabel>(&splash, u"Image1"_s)->isHidden());
        }

        // An 8 by 4 bitmap, so the check can tell the label got this exact picture; scaled
        // contents make it fill the label.
        QImage picture(8, 4, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(QDir(folder()).filePath(u"Zel.bmp"_s), "BMP"));
        SplashWindow splash(prompts, log, instance, folder(), 2, 3, 7);
        auto *image = child<QLabel>(&splash, u"Image1"_s);
        QVERIFY(!image->isHidden());
        QCOMPARE(image->pixmap().size(), QSize(8, 4));
        QVERIFY(image->hasScaledContents());
    }

    void splashHandsOverWhenAlone()
    {
        PromptRecorder prompts;
        LogBook log(folder(), prompts);
        SingleInstance instance(folder());
        SplashWindow splash(prompts, log, instance, folder());
        QSignalSpy handOver(&splash, &SplashWindow::handOverReady);

        splash.show();
        // wait() runs the event loop until the signal arrives or the default five seconds pass.
        QVERIFY(handOver.wait());

        QVERIFY(splash.isVisible());
        // After the hand-over the splash stays visible with its timer stopped, and the instance
        // keeps the lock, so a new claim in the same folder sees another copy.
        QVERIFY(!child<QTimer>(&splash, u"Timer1"_s)->isActive());
        QVERIFY(prompts.shown.isEmpty());
        QCOMPARE(SingleInstance(folder()).claim(), SingleInstance::State::AnotherCopyRuns);
    }

    void splashRefusesSecondCopy()
    {
        // firstCopy holds the lock for the whole test, so the splash's own claim fails.
        SingleInstance firstCopy(folder());
        QCOMPARE(firstCopy.claim(), SingleInstance::State::Alone);

        PromptRecorder prompts;
        LogBook log(folder(), prompts);
        SingleInstance instance(folder());
        SplashWindow splash(prompts, log, instance, folder());
        QSignalSpy handOver(&splash, &SplashWindow::handOverReady);

        splash.show();
        // QTRY_VERIFY keeps the event loop running until the splash hides itself after the box.
        QTRY_VERIFY(!splash.isVisible());

        QCOMPARE(prompts.shown.size(), 1);
        QCOMPARE(prompts.shown[0].icon, Prompter::Icon::Information);
        QCOMPARE(prompts.shown[0].title, u"ZEL-Client"_s);
        QCOMPARE(prompts.shown[0].text, u"Your can only run one instance of 'ZEL-Client'"_s);
        QCOMPARE(handOver.count(), 0);
    }

    void splashReportsLockFailure()
    {
        PromptRecorder prompts;
        LogBook log(folder(), prompts);
        // The second argument points the lock at a folder that does not exist, so claiming fails
        // with an error instead of finding another copy.
        SingleInstance instance(folder(), QDir(folder()).filePath(u"no-such-folder"_s));
        SplashWindow splash(prompts, log, instance, folder());
        QSignalSpy handOver(&splash, &SplashWindow::handOverReady);

        splash.show();
        QTRY_VERIFY(!splash.isVisible());

        QCOMPARE(prompts.shown.size(), 1);
        QCOMPARE(prompts.shown[0].icon, Prompter::Icon::Error);
        QCOMPARE(prompts.shown[0].title, u"Splash_Timer"_s);
        QCOMPARE(handOver.count(), 0);
    }

    void splashClosesOnClick()
    {
        PromptRecorder prompts;
        LogBook log(folder(), prompts);
        SingleInstance instance(folder());
        SplashWindow splash(prompts, log, instance, folder());
        splash.show();
        // Waits until the window is on screen so the click reaches the label.
        QVERIFY(QTest::qWaitForWindowExposed(&splash));

        QTest::mouseClick(child<QLabel>(&splash, u"lblVersion"_s), Qt::LeftButton);

        QVERIFY(!splash.isVisible());
        QVERIFY(!child<QTimer>(&splash, u"Timer1"_s)->isActive()); // no hand-over after the user closed it
    }

    // --- single running copy

    void secondCopyRefusedUntilFirstEnds()
    {
        auto first = std::make_unique<SingleInstance>(folder());
        QCOMPARE(first->claim(), SingleInstance::State::Alone);
        // Claiming twice from the same object stays Alone: a holder does not count itself as
        // another copy.
        QCOMPARE(first->claim(), SingleInstance::State::Alone);

        SingleInstance second(folder());
        QCOMPARE(second.claim(), SingleInstance::State::AnotherCopyRuns);

        // The lock belongs to a folder, so a copy working in another folder is alone.
        QTemporaryDir otherFolder;
        SingleInstance elsewhere(otherFolder.path());
        QCOMPARE(elsewhere.claim(), SingleInstance::State::Alone);

        // Destroying the first object releases the lock, and a claim that was refused before now
        // succeeds.
        first.reset();
        QCOMPARE(second.claim(), SingleInstance::State::Alone);
    }

    void lockOfCrashedCopyIsTakenOver()
    {
#ifdef Q_OS_UNIX
        // The child is a real separate process that ends through _exit, skipping destructors, so
        // nothing in code releases its lock.
        const pid_t pid = fork();
        if (pid == 0) {
            // The child takes the lock and dies without releasing it, as a crash would.
            SingleInstance crashed(folder());
            _exit(crashed.claim() == SingleInstance::State::Alone ? 0 : 1);
        }
        QVERIFY(pid > 0);
        int status = 0;
        QCOMPARE(waitpid(pid, &status, 0), pid);
        // The child must have claimed the lock, or the takeover below would prove nothing.
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        SingleInstance next(folder());
        // The lock file left by the dead process still exists, yet the next claim succeeds.
        QVERIFY(QFile::exists(next.lockFilePath()));
        QCOMPARE(next.claim(), SingleInstance::State::Alone);
#else
        QSKIP("needs fork()");
#endif
    }

};

// QTEST_MAIN builds the QApplication the widgets need and runs every private slot; the moc include
// supplies the Q_OBJECT code for this class, which is defined in a .cpp file.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
