// The dictation recorder against fake devices and a scripted server: the transport's arithmetic, the
// foot switch, Recorder.ini, the media command strings, wave files, and the dictation's way to the
// server and back.

#include "core/logbook.h"
#include "core/session.h"
#include "link/commandlink.h"
#include "reports/footswitch.h"
#include "reports/mediaaudio.h"
#include "reports/mediacommand.h"
#include "reports/mediawave.h"
#include "reports/recorderhosts.h"
#include "reports/recorderini.h"
#include "reports/recordertransfer.h"
#include "reports/recordertransport.h"
#include "reports/recorderwindow.h"
#include "reports/recorderworkfile.h"
#include "support/findchild.h"
#include "support/promptrecorder.h"
#include "support/recorderfakes.h"
#include "support/scripteddialogs.h"
#include "support/scriptedserver.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace Qt::StringLiterals;
using Button = RecorderTransport::Button;

// Registers DictationHeader with Qt's meta-type system so that QTest data columns can hold it;
// sendingProblems_data and wavSendRequestIsByteExact_data both add a column of this type.
Q_DECLARE_METATYPE(DictationHeader)

namespace {

// The examination UID that most benches open. It appears as the file name '2.25.4711.wav' in
// kRepSend and inside the UID frame of kGet.
constexpr QStringView kUid = u"2.25.4711";
// Title the success box is expected to carry after a dictation has been saved on the server.
constexpr QStringView kTitle = u"ZEL-Client";
// The send request for ReportStub's default header and kUid. The X-ray number 000123 loses its
// zeros and becomes 123. With no key of its own, the key repeats that 123. The typist's apostrophe
// is doubled inside the quotes.
constexpr char kRepSend[] = "CMDRepSend|17, 123, 123, '2.25.4711.wav', 'O''Neil', 3/CMD";
// The byte-exact first connection each opened recorder makes. It asks for the dictation of kUid in
// WAV format, and the tests compare it against connectionBytes[0].
constexpr char kGet[] = "GETUID2.25.4711/UIDFORMATWAV/FORMATSTATUS-10/STATUS/GET";
// Scripted answer to kRepSend: a CMDDATA frame holding 1. In every script it comes just before the
// upload's own answer ("DATA SAVED" or "FAILED DATA").
constexpr char kNumberOne[] = "CMDDATA\r\n1\r\n/CMDDATA\r\n";
// A REPORT frame with nothing between its markers. The recorder takes it as "no dictation on the
// server" and stays in recorder mode, as emptyDownloadLeavesTheRecorderReady checks.
constexpr char kNoDictation[] = "REPORT/REPORT\r\n";

// The report window as far as the recorder needs one.
class ReportStub : public QWidget, public VoiceReportHost
{
public:
    // Hands back the header field below unchanged; the send request built from it must match
    // kRepSend byte for byte.
    DictationHeader dictationHeader() const override { return header; }
    // Counts the times the recorder reports a saved dictation. Tests expect 1 after "DATA SAVED"
    // and 0 after a failed or timed-out upload.
    void dictationSaved() override { ++saved; }

    // Doc id 17, an X-ray number with leading zeros, no own key, a typist with an apostrophe, and
    // 3. These are the five values that kRepSend renders.
    DictationHeader header{u"17"_s, u"000123"_s, {}, u"O'Neil"_s, 3};
    int saved = 0;
};

// A small wave file: `ms` milliseconds of the dictation format, samples counting up from `seed`.
QByteArray waveFile(qint64 ms, int seed = 1)
{
    // The dictation format is 16-bit mono at 22050 Hz, as waveFilesRoundTrip checks, so one second
    // of it is 44100 bytes.
    const QAudioFormat format = AudioMediaControl::dictationFormat();
    // Sizing through bytesAt keeps the byte count on whole frames, so durationMs of the samples
    // gives back `ms`. For example, 1000 ms gives 44100 bytes.
    QByteArray samples(qsizetype(MediaWave::bytesAt(format, ms)), Qt::Uninitialized);
    // The pattern steps by 3 and wraps at 256. Different seeds therefore give different bytes for
    // the same length, which lets tests such as unsentDictationOfAnotherExaminationIsSetAside tell
    // two files apart.
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] = char((i * 3 + seed) & 0xff);
    // The header goes in front of the samples. Tests rely on it being 44 bytes long (file.mid(44),
    // 44 + 154350).
    return MediaWave::header(format, samples.size()) + samples;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty array. A missing file therefore only fails a
    // comparison against non-empty content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Parent folders are created first, so names such as "Unsent/..." or a new application folder
    // can be written directly.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed open or a short write ends the whole test run. This stops a test from continuing on
    // a partial file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A reply cut into pieces of `size` bytes.
QList<QByteArray> inPieces(const QByteArray &reply, qsizetype size)
{
    QList<QByteArray> pieces;
    // The last piece holds whatever is left over; for example, 20 bytes cut at 7 give pieces of 7,
    // 7 and 6. An empty reply gives no pieces at all.
    for (qsizetype at = 0; at < reply.size(); at += size)
        pieces.append(reply.mid(at, size));
    return pieces;
}

// The recorder on its own: a session whose link goes to a scripted server, the recorder's commands
// bound, fake devices, and an application folder with a blank in its name.
struct Bench
{
    // Port 0 is the default for benches that never reach a server. Every other bench passes the
    // scripted server's port.
    explicit Bench(quint16 port = 0)
    {
        session.settings.MainServerHost = u"127.0.0.1"_s;
        session.settings.MainServerPort = port;
        // Both timeouts are set to 5 here. failedOrTimedOutUploadKeepsTheDictation lowers
        // CommandTimeout to 1 so that its unanswered upload fails quickly.
        session.settings.ConnectTimeout = 5;
        session.settings.CommandTimeout = 5;
        session.ServerHost = u"127.0.0.1"_s;
        session.ServerPort = port;
        // The log folder is created here, before the recorder can write Status.log, which
        // statusLog() later reads.
        log.ensureFolder();
        // Binds the recorder's commands to the link with the temporary folder as the application
        // folder. Report.wav, Recorder.ini, FootSwitch.ini and Unsent/ are all looked for there.
        RecorderTransfer::bindRecorderCommands(link, session, prompts, log, dir.path());
        report.show();
    }

    RecorderWindow *open(const QString &uid = kUid.toString())
    {
        // The UID is set before the window opens because the window's first request (kGet) carries
        // it.
        session.StudyUid = uid;
        RecorderDevices devices;
        auto mediaFake = std::make_unique<ScriptedMedia>();
        auto switchFake = std::make_unique<FakeFootSwitch>();
        // The raw pointers are taken before the fakes move into `devices`. Each call to open
        // replaces them with the new window's fakes, so tests read media and footSwitch from the
        // latest window.
        media = mediaFake.get();
        footSwitch = switchFake.get();
        devices.media = std::move(mediaFake);
        devices.footSwitch = std::move(switchFake);
        // The shift state is read from the bench's flag every time it is asked for, so a test can
        // switch the recorder into player mode by setting `shift`.
        devices.shiftHeld = [this] { return shift; };
        // Opens the recorder with a fixed patient record and ReportStub as host. The window keeps
        // the fakes, and `window` becomes null once the window is deleted.
        window = openVoiceRecorder(context, VoiceReport{u"Botha Anna"_s, u"0000123"_s, u"12345678"_s, u"Dr. Naidoo"_s},
                                   &report, std::move(devices));
        return window;
    }

    // Path of the work file in the application folder; other tests show its name is Report.wav.
    QString workFile() const { return RecorderWorkFile(dir.path()).path(); }
    // Idle means no command is in flight and the connection is closed. Tests wait for this before
    // counting requests or reading connection bytes.
    bool idle() { return link.phase() == CommandLink::Phase::Idle && !link.isConnected(); }
    // The entries of Status.log without their time stamps.
    QStringList statusLog() const
    {
        QStringList entries;
        // Status.log lines are separated by CRLF and empty lines are skipped. section(" | ", 1)
        // keeps everything after the first separator, which drops the time stamp in front of it.
        for (const QString &line : QString::fromLatin1(readFile(log.statusLogPath())).split(u"\r\n"_s, Qt::SkipEmptyParts))
            entries.append(line.section(u" | "_s, 1));
        return entries;
    }
    void file(const QString &name, const QByteArray &bytes) { writeFile(QDir(dir.path()).filePath(name), bytes); }
    // Transport buttons are found by object name, with the Button's integer value as the index in
    // "OptSteuer(n)".
    QPushButton *button(Button b) { return child<QPushButton>(window, u"OptSteuer(%1)"_s.arg(int(b))); }
    void click(const QString &name) { QTest::mouseClick(child<QPushButton>(window, name), Qt::LeftButton); }
    void click(Button b) { QTest::mouseClick(button(b), Qt::LeftButton); }

    // The folder name contains a blank, so every path the recorder passes in a media command has
    // to be quoted to survive.
    QTemporaryDir dir{QDir::tempPath() + u"/zel recorder XXXXXX"_s};
    Session session;
    PromptRecorder prompts;
    // Members are built in declaration order. dir and prompts must therefore come before log, log
    // before link, and all of these before context, which takes references to them.
    LogBook log{dir.path(), prompts};
    ScriptedDialogs dialogs;
    CommandLink link{session, prompts, log};
    TaskContext context{session, link, prompts, log, dir.path(), dialogs};
    ReportStub report;
    ScriptedMedia *media = nullptr;
    FakeFootSwitch *footSwitch = nullptr;
    bool shift = false;
    // A QPointer turns null when the window is deleted. Tests use this to wait until a window has
    // closed itself.
    QPointer<RecorderWindow> window;
};

// Records `ms` of dictation on the window's capture device and pauses.
void dictate(Bench &bench, qint64 ms)
{
    // Rec starts a recording on the capture device. The fake is then told that the recording is
    // `ms` long and positioned at its end.
    bench.click(Button::Rec);
    bench.media->set(u"capture"_s, ms, ms);
    // The transport learns length and position only when it ticks. Without this tick, the progress
    // bar maximum and the saved size would not reflect `ms`.
    bench.window->transport().tick();
    // Pausing ends the recording and leaves it unsaved, which the send and close tests depend on.
    bench.click(Button::Pause);
}

} // namespace

// Each private slot is one QTest case. A slot whose name ends in _data fills the table that its
// partner runs once per row.
class TestRecorder : public QObject
{
    Q_OBJECT

private slots:
    // The transport and its arithmetic.
    void transportMovesThePosition_data();
    void transportMovesThePosition();
    void forwardComesBackAfterAPauseAwayFromTheEnd();
    void playbackThatReachesTheEndPauses();
    void recordFlagDecidesRecordingAndSending_data();
    void recordFlagDecidesRecordingAndSending();
    void menuItemsSelectTheirButtons_data();
    void menuItemsSelectTheirButtons();
    void resetStartsAnEmptyRecording();

    // The foot switch.
    void pedalsDriveTheTransport();
    void footSwitchPortsComeFromTheLocalFile();
    void portThatCannotBeOpenedIsReportedAndTheRecorderStaysUsable();

    // The media layer without sound.
    void mediaCommandsAreRead_data();
    void mediaCommandsAreRead();
    void waveFilesRoundTrip();
    void audioLayerSavesAndOpensFilesInFoldersWithBlanks();
    void playbackFollowsWhatTheOutputHasPlayed_data();
    void playbackFollowsWhatTheOutputHasPlayed();
    void failedOutputIsFollowedWhereTheSoundStopped_data();
    void failedOutputIsFollowedWhereTheSoundStopped();
    void mediaGoesWhileItPlays();

    // The dictation's way to the server and back.
    void sendingProblems_data();
    void sendingProblems();
    void wavSendRequestIsByteExact_data();
    void wavSendRequestIsByteExact();
    void dictationPutGoesOutInChunks_data();
    void dictationPutGoesOutInChunks();
    void dictationTravelsToTheServerByteForByte();
    void failedOrTimedOutUploadKeepsTheDictation_data();
    void failedOrTimedOutUploadKeepsTheDictation();
    void downloadedDictationPlaysInPlayerMode_data();
    void downloadedDictationPlaysInPlayerMode();
    void downloadEndsWhereItsFramingSays_data();
    void downloadEndsWhereItsFramingSays();
    void cutDownloadLeavesNoDictationBehind();
    void emptyDownloadLeavesTheRecorderReady();
    void unsentDictationOfAnotherExaminationIsSetAside();
    void failedSaveIsReportedAndNothingIsSent();
    void sendSavesTheDeviceThatRecorded_data();
    void sendSavesTheDeviceThatRecorded();
    void nothingRecordedSendsNothing();
    void closingWithAnUnsentRecordingAsks();
};

// Each row gives the mode, the starting position, the button pressed, the exact media commands
// expected, and then the position, selected button and Forward state that should follow.
void TestRecorder::transportMovesThePosition_data()
{
    QTest::addColumn<bool>("player");
    QTest::addColumn<qint64>("position");
    QTest::addColumn<int>("button");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<qint64>("after");
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("forward");

    // Every device is 10 000 ms long.
    const auto paused = [](const QString &dev, const QString &play) {
        return QStringList{play, u"pause "_s + dev, u"status "_s + dev + u" position"_s};
    };
    // Recorder Back steps one second: 4500 − 1000 = 3500. The command writes the position with a
    // zero in front, as "03500".
    QTest::newRow("recorder back a second") << false << qint64(4500) << int(Button::Back)
                                            << paused(u"capture"_s, u"play capture from 03500"_s) << qint64(3500)
                                            << int(Button::Pause) << true;
    // 800 − 1000 would be negative, so the position clamps at 0, and the command reads "from 0"
    // without an extra zero.
    QTest::newRow("recorder back near the start") << false << qint64(800) << int(Button::Back)
                                                  << paused(u"capture"_s, u"play capture from 0"_s) << qint64(0)
                                                  << int(Button::Pause) << true;
    // Player mode steps back only half a second: 800 − 500 = 300, written as "0300".
    QTest::newRow("player back half a second") << true << qint64(800) << int(Button::Back)
                                               << paused(u"sound"_s, u"play sound from 0300"_s) << qint64(300)
                                               << int(Button::Pause) << true;
    QTest::newRow("player back near the start") << true << qint64(400) << int(Button::Back)
                                                << paused(u"sound"_s, u"play sound from 0"_s) << qint64(0)
                                                << int(Button::Pause) << true;
    // Recorder Forward steps five seconds: 4000 + 5000 = 9000, still short of the 10 000 length,
    // so Forward stays enabled.
    QTest::newRow("recorder forward five seconds") << false << qint64(4000) << int(Button::Forward)
                                                   << paused(u"capture"_s, u"play capture from 09000"_s) << qint64(9000)
                                                   << int(Button::Pause) << true;
    // 6000 + 5000 = 11 000 would pass the end, so the position clamps at the 10 000 length and
    // Forward turns off.
    QTest::newRow("recorder forward near the end") << false << qint64(6000) << int(Button::Forward)
                                                   << paused(u"capture"_s, u"play capture from 010000"_s)
                                                   << qint64(10000) << int(Button::Pause) << false;
    QTest::newRow("player forward half a second") << true << qint64(4000) << int(Button::Forward)
                                                  << paused(u"sound"_s, u"play sound from 04500"_s) << qint64(4500)
                                                  << int(Button::Pause) << true;
    // 9800 + 500 = 10 300 also clamps at 10 000, and Forward turns off.
    QTest::newRow("player forward near the end") << true << qint64(9800) << int(Button::Forward)
                                                 << paused(u"sound"_s, u"play sound from 010000"_s) << qint64(10000)
                                                 << int(Button::Pause) << false;
    QTest::newRow("recorder begin") << false << qint64(4500) << int(Button::Begin)
                                    << paused(u"capture"_s, u"play capture from 0"_s) << qint64(0)
                                    << int(Button::Pause) << true;
    QTest::newRow("player end") << true << qint64(4500) << int(Button::End)
                                << paused(u"sound"_s, u"play sound from 010000"_s) << qint64(10000)
                                << int(Button::Pause) << false;
    // Play starts at the current position without pause or status commands, and stays selected.
    QTest::newRow("recorder play") << false << qint64(4500) << int(Button::Play)
                                   << QStringList{u"play capture from 04500"_s} << qint64(4500) << int(Button::Play)
                                   << true;
    // Recording at position 0 starts a fresh device: close all, open a new waveaudio device, then
    // record from 0. Forward is off because a recording is running.
    QTest::newRow("recorder record at the start")
        << false << qint64(0) << int(Button::Rec)
        << QStringList{u"close all"_s, u"open new type waveaudio alias capture"_s, u"record capture from 0"_s,
                       u"status capture position"_s}
        << qint64(0) << int(Button::Rec) << false;
    // Recording from inside the existing recording only issues record at the position, with no
    // leading zero.
    QTest::newRow("recorder record into the recording")
        << false << qint64(4500) << int(Button::Rec) << QStringList{u"record capture from 4500"_s} << qint64(4500)
        << int(Button::Rec) << false;
    // In player mode a recording at position 0 also starts fresh, but under the alias "sound"
    // instead of "capture".
    QTest::newRow("player record at the start")
        << true << qint64(0) << int(Button::Rec)
        << QStringList{u"close all"_s, u"open new type waveaudio alias sound"_s, u"record sound from 0"_s,
                       u"status sound position"_s}
        << qint64(0) << int(Button::Rec) << false;
    QTest::newRow("player record into the dictation")
        << true << qint64(2500) << int(Button::Rec) << QStringList{u"record sound from 2500"_s} << qint64(2500)
        << int(Button::Rec) << false;
}

void TestRecorder::transportMovesThePosition()
{
    QFETCH(bool, player);
    QFETCH(qint64, position);
    QFETCH(int, button);
    QFETCH(QStringList, commands);
    QFETCH(qint64, after);
    QFETCH(int, selected);
    QFETCH(bool, forward);

    ScriptedMedia media;
    FakeFootSwitch footSwitch;
    // The shift callback always says false, so player mode comes only from setPlayerMode.
    RecorderTransport transport(media, footSwitch, [] { return false; });
    // reset prepares an empty recording before the fake is given its length and position.
    transport.reset();
    const QString device = player ? u"sound"_s : u"capture"_s;
    media.set(device, 10000, position);
    transport.setPlayerMode(player);
    transport.tick(); // Timer1 reads where the device is
    QCOMPARE(transport.position(), position);
    QCOMPARE(transport.length(), qint64(10000));

    // The command list is cleared so that only the commands caused by select are compared.
    media.commands.clear();
    transport.select(Button(button));
    QCOMPARE(media.commands, commands);
    QCOMPARE(transport.position(), after);
    QCOMPARE(int(transport.selected()), selected);
    QCOMPARE(transport.isEnabled(Button::Forward), forward);
    // While recording, every button that moves the position is disabled, and recordedDevice names
    // the alias being recorded.
    if (selected == int(Button::Rec)) {
        for (Button b : {Button::Begin, Button::Back, Button::Play, Button::End})
            QVERIFY(!transport.isEnabled(b));
        QCOMPARE(transport.recordedDevice(), device);
    }
    // Any state other than Pause keeps the timer running, so that ticks go on polling the device.
    if (selected != int(Button::Pause))
        QVERIFY(transport.timerActive());
}

void TestRecorder::forwardComesBackAfterAPauseAwayFromTheEnd()
{
    ScriptedMedia media;
    FakeFootSwitch footSwitch;
    RecorderTransport transport(media, footSwitch, [] { return false; });
    transport.reset();
    // The length is 8000 and the position 7000. Forward wants 12 000, clamps at 8000 and disables
    // itself; Back then gives 8000 − 1000 = 7000 and enables Forward again.
    media.set(u"capture"_s, 8000, 7000);
    transport.tick();
    transport.select(Button::Forward);
    QCOMPARE(transport.position(), qint64(8000));
    QVERIFY(!transport.isEnabled(Button::Forward));
    transport.select(Button::Back);
    QCOMPARE(transport.position(), qint64(7000));
    QVERIFY(transport.isEnabled(Button::Forward));
}

void TestRecorder::playbackThatReachesTheEndPauses()
{
    ScriptedMedia media;
    FakeFootSwitch footSwitch;
    RecorderTransport transport(media, footSwitch, [] { return false; });
    transport.reset();
    media.set(u"capture"_s, 3000, 0);
    transport.tick();
    transport.select(Button::Play);
    media.set(u"capture"_s, 3000, 2900);
    // At 2900 of 3000 playback goes on. Only a position equal to the length switches the transport
    // to Pause.
    transport.tick();
    QCOMPARE(transport.selected(), Button::Play);
    QCOMPARE(transport.position(), qint64(2900));
    media.set(u"capture"_s, 3000, 3000);
    media.commands.clear();
    transport.tick();
    QCOMPARE(transport.selected(), Button::Pause);
    // mid(2) skips the two status queries the tick makes first (length, then position). What
    // follows must be the pause and the position read.
    QCOMPARE(media.commands.mid(2), (QStringList{u"pause capture"_s, u"status capture position"_s}));
    QVERIFY(!transport.isEnabled(Button::Forward));
}

void TestRecorder::recordFlagDecidesRecordingAndSending_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("allowed");
    // Only a first line that reads exactly "no" in lower case, after surrounding blanks are
    // trimmed, forbids recording and sending. "No" and "NO" allow it.
    QTest::newRow("no") << QByteArray("no\r\n") << false;
    QTest::newRow("no with blanks") << QByteArray("  no \r\nyes\r\n") << false;
    QTest::newRow("No") << QByteArray("No\r\n") << true;
    QTest::newRow("NO") << QByteArray("NO") << true;
    QTest::newRow("yes") << QByteArray("yes\r\n") << true;
    // An empty first line allows recording even though "no" follows, so only the first line
    // counts.
    QTest::newRow("empty line") << QByteArray("\r\nno\r\n") << true;
    QTest::newRow("no file") << QByteArray() << true;
}

void TestRecorder::recordFlagDecidesRecordingAndSending()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, allowed);
    ScriptedServer server;
    server.answer(kNoDictation);
    Bench bench(server.port());
    // A null array means no file is written; an empty but non-null array would write an empty
    // Recorder.ini.
    if (!ini.isNull())
        bench.file(u"Recorder.ini"_s, ini);
    bench.open();
    QCOMPARE(bench.button(Button::Rec)->isEnabled(), allowed);
    QCOMPARE(child<QPushButton>(bench.window, u"cmdSend"_s)->isEnabled(), allowed);
    QCOMPARE(child<QAction>(bench.window, u"mnuSend"_s)->isEnabled(), allowed);
    // Moving about enables every transport button, but never record for a user who may not record.
    bench.media->set(u"capture"_s, 5000, 5000);
    bench.window->transport().tick();
    bench.click(Button::Back);
    QCOMPARE(bench.button(Button::Rec)->isEnabled(), allowed);
    QVERIFY(bench.button(Button::Play)->isEnabled());
    QCOMPARE(child<QPushButton>(bench.window, u"cmdSend"_s)->isEnabled(), allowed);
}

void TestRecorder::menuItemsSelectTheirButtons_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QKeySequence>("keys");
    // −1 marks Stop and Send, which leave the transport paused.
    QTest::addColumn<int>("selected"); // -1: nothing changes
    QTest::newRow("Record") << u"mnuRecord"_s << QKeySequence(u"Ctrl+F5"_s) << int(Button::Rec);
    QTest::newRow("Begin") << u"mnuBegin"_s << QKeySequence(u"Ctrl+F6"_s) << int(Button::Pause);
    QTest::newRow("Back") << u"mnuBack"_s << QKeySequence(u"Ctrl+F7"_s) << int(Button::Pause);
    QTest::newRow("Stop") << u"mnuStop"_s << QKeySequence(u"Ctrl+F8"_s) << -1;
    QTest::newRow("Play") << u"mnuPlay"_s << QKeySequence(u"Ctrl+F9"_s) << int(Button::Play);
    QTest::newRow("Forward") << u"mnuForward"_s << QKeySequence(u"Ctrl+F11"_s) << int(Button::Pause);
    // The shortcuts run from Ctrl+F5 to Ctrl+F12 without Ctrl+F10, and Send uses Ctrl+X.
    QTest::newRow("Ende") << u"mnuEnde"_s << QKeySequence(u"Ctrl+F12"_s) << int(Button::Pause);
    QTest::newRow("Send") << u"mnuSend"_s << QKeySequence(u"Ctrl+X"_s) << -1;
}

void TestRecorder::menuItemsSelectTheirButtons()
{
    QFETCH(QString, item);
    QFETCH(QKeySequence, keys);
    QFETCH(int, selected);
    ScriptedServer server;
    server.answer(kNoDictation);
    Bench bench(server.port());
    bench.open();
    // The download has to finish first, or its commands would mix with the menu's commands.
    QTRY_VERIFY(bench.idle());
    // 4000 of 9000 leaves room to move both backwards and forwards.
    bench.media->set(u"capture"_s, 9000, 4000);
    bench.window->transport().tick();
    auto *action = child<QAction>(bench.window, item);
    QCOMPARE(action->shortcut(), keys);
    bench.media->commands.clear();
    action->trigger();
    if (selected < 0) {
        QCOMPARE(bench.window->transport().selected(), Button::Pause);
        // Stop issues no media command at all. Send saves the capture device to the work file
        // without changing the transport's selection.
        if (item == u"mnuStop")
            QVERIFY(bench.media->commands.isEmpty());
        else
            QVERIFY(bench.media->commands.contains(u"save capture \""_s + bench.workFile() + u'"'));
        return;
    }
    QCOMPARE(int(bench.window->transport().selected()), selected);
    QVERIFY(!bench.media->commands.isEmpty());
    // The button that matches the chosen menu item has to show as checked.
    QVERIFY(bench.button(Button(selected))->isChecked());
}

void TestRecorder::resetStartsAnEmptyRecording()
{
    ScriptedServer server;
    server.answer(kNoDictation);
    Bench bench(server.port());
    bench.open();
    // After 4000 ms of dictation the progress bar's maximum equals the recorded length.
    dictate(bench, 4000);
    QCOMPARE(child<QProgressBar>(bench.window, u"VBUProgress1"_s)->maximum(), 4000);
    bench.media->commands.clear();
    bench.click(u"cmdClear"_s);
    // Clear starts over on a new capture device and reads its position, with no record command.
    QCOMPARE(bench.media->commands,
             (QStringList{u"close all"_s, u"open new type waveaudio alias capture"_s, u"status capture position"_s}));
    auto *progress = child<QProgressBar>(bench.window, u"VBUProgress1"_s);
    QCOMPARE(progress->value(), 0);
    // After a clear the bar shows 0 with a maximum of 1. The timer is stopped and nothing counts
    // as unsaved.
    QCOMPARE(progress->maximum(), 1);
    QVERIFY(bench.button(Button::Pause)->isChecked());
    QVERIFY(!bench.window->transport().timerActive());
    QVERIFY(!bench.window->transport().hasUnsavedRecording());
}

void TestRecorder::pedalsDriveTheTransport()
{
    ScriptedMedia media;
    FakeFootSwitch footSwitch;
    bool shift = false;
    RecorderTransport transport(media, footSwitch, [&shift] { return shift; });
    transport.reset();
    // The fake switch has to be open for its pedals to count, as the last part of this test shows.
    QVERIFY(footSwitch.open(u"/dev/ttyS0"_s, nullptr));

    // Recorder mode: the main pedal records while it is held, and holding it does not start again.
    footSwitch.down.main = true;
    transport.tick();
    QCOMPARE(transport.selected(), Button::Rec);
    QVERIFY(media.commands.contains(u"record capture from 0"_s));
    media.set(u"capture"_s, 2000, 2000);
    media.commands.clear();
    transport.tick();
    // While the pedal stays held, ticks only poll length and position; no second record is issued.
    QCOMPARE(media.commands, (QStringList{u"status capture length"_s, u"status capture position"_s}));
    footSwitch.down.main = false;
    transport.tick();
    QCOMPARE(transport.selected(), Button::Pause);
    // mid(4) skips the status pairs of the two ticks; releasing the pedal then adds pause and a
    // position read.
    QCOMPARE(media.commands.mid(4), (QStringList{u"pause capture"_s, u"status capture position"_s}));

    // Shift held: player mode. The main pedal plays, the second steps back half a second.
    media.set(u"sound"_s, 6000, 3000);
    // With shift held the transport switches to player mode on "sound". The main pedal then plays
    // from that device's 3000.
    shift = true;
    footSwitch.down.main = true;
    transport.tick();
    QVERIFY(transport.playerMode());
    QCOMPARE(transport.selected(), Button::Play);
    QVERIFY(media.commands.contains(u"play sound from 03000"_s));
    // The second pedal alone steps back half a second from 3000 to 2500. It ends paused, using the
    // paused move commands.
    footSwitch.down = {false, true};
    media.commands.clear();
    transport.tick();
    QCOMPARE(transport.selected(), Button::Pause);
    QCOMPARE(transport.position(), qint64(2500));
    QVERIFY(media.commands.contains(u"play sound from 02500"_s));
    // Held on, it keeps stepping back.
    transport.tick();
    QCOMPARE(transport.position(), qint64(2000));

    // With the switch off the pedals count for nothing.
    footSwitch.down = {true, false};
    // Once the switch is closed, the pedal state still set in the fake is ignored; only status
    // polling remains.
    footSwitch.close();
    media.commands.clear();
    transport.tick();
    QCOMPARE(transport.selected(), Button::Pause);
    QCOMPARE(media.commands, (QStringList{u"status sound length"_s, u"status sound position"_s}));
}

void TestRecorder::footSwitchPortsComeFromTheLocalFile()
{
    // The defaults: the serial ports if the system has them, else its USB serial adapters.
    using FootSwitchPorts::defaultDevice;
    // With no serial devices listed, port n falls back to /dev/ttyS(n − 1).
    QCOMPARE(defaultDevice(1, {}), u"/dev/ttyS0"_s);
    QCOMPARE(defaultDevice(2, {}), u"/dev/ttyS1"_s);
    const QStringList adapters{u"/dev/ttyUSB10"_s, u"/dev/ttyACM0"_s, u"/dev/ttyUSB2"_s};
    // Adapters are ordered ACM before USB, and USB2 comes before USB10, so numbers compare by
    // value and not as text. Port 1 gets ACM0 and port 2 gets USB2.
    QCOMPARE(defaultDevice(1, adapters), u"/dev/ttyACM0"_s);
    QCOMPARE(defaultDevice(2, adapters), u"/dev/ttyUSB2"_s);
    // A real serial port in the list takes precedence over the adapters.
    QCOMPARE(defaultDevice(1, adapters + QStringList{u"/dev/ttyS0"_s}), u"/dev/ttyS0"_s);
    // With only one adapter there is none for port 2, which falls back to /dev/ttyS1.
    QCOMPARE(defaultDevice(2, {u"/dev/ttyUSB0"_s}), u"/dev/ttyS1"_s);

    QTemporaryDir dir;
    const QString second = defaultDevice(2, FootSwitchPorts::available());
    // With no FootSwitch.ini the port is the default chosen from the devices actually present.
    QCOMPARE(FootSwitchPorts::device(dir.path(), 1), defaultDevice(1, FootSwitchPorts::available()));
    // Blanks around the name are trimmed. The empty second line gives port 2 nothing, so it keeps
    // its default.
    writeFile(QDir(dir.path()).filePath(u"FootSwitch.ini"_s), "  /dev/ttyUSB0 \r\n\r\n");
    QCOMPARE(FootSwitchPorts::device(dir.path(), 1), u"/dev/ttyUSB0"_s);
    QCOMPARE(FootSwitchPorts::device(dir.path(), 2), second);

    ScriptedServer server;
    server.answer(kNoDictation);
    Bench bench(server.port());
    bench.file(u"FootSwitch.ini"_s, "/dev/ttyUSB0\r\n/dev/ttyACM1\r\n");
    bench.open();
    // The window starts on "Com 1" with the switch off.
    QVERIFY(child<QRadioButton>(bench.window, u"Option1"_s)->isChecked());
    QVERIFY(!bench.footSwitch->isOpen());
    // Command8 opens the switch on the selected port. Choosing Option2 while it is open reopens it
    // on port 2's device from the file.
    bench.click(u"Command8"_s);
    QCOMPARE(bench.footSwitch->openedDevice, u"/dev/ttyUSB0"_s);
    QTest::mouseClick(child<QRadioButton>(bench.window, u"Option2"_s), Qt::LeftButton);
    QCOMPARE(bench.footSwitch->openedDevice, u"/dev/ttyACM1"_s);
    QVERIFY(bench.footSwitch->isOpen());
    // Command10 closes the switch again, and no prompt appears along the way.
    bench.click(u"Command10"_s);
    QVERIFY(!bench.footSwitch->isOpen());
    QVERIFY(bench.prompts.shown.isEmpty());
}

void TestRecorder::portThatCannotBeOpenedIsReportedAndTheRecorderStaysUsable()
{
    ScriptedServer server;
    server.answer(kNoDictation);
    Bench bench(server.port());
    bench.open();
    // The fake refuses the next open, so the warning path runs.
    bench.footSwitch->refuse = true;
    bench.click(u"Command8"_s);
    QCOMPARE(bench.prompts.shown.size(), 1);
    const PromptRecorder::Shown box = bench.prompts.shown.first();
    QCOMPARE(box.icon, Prompter::Icon::Warning);
    QCOMPARE(box.title, u"Voice Recorder"_s);
    const QString device = FootSwitchPorts::device(bench.dir.path(), 1);
    // The message names the port, the device chosen for it and the system's reason. It also
    // mentions FootSwitch.ini, which is where the port is set.
    QVERIFY2(box.text.contains(u"Com 1 ("_s + device + u") cannot be opened (No such file or directory)"_s),
             qPrintable(box.text));
    QVERIFY(box.text.contains(u"FootSwitch.ini"_s));
    QVERIFY(!bench.footSwitch->isOpen());
    // Mouse and keys work as before, and no pedal takes over.
    dictate(bench, 3000);
    bench.click(Button::Begin);
    bench.click(Button::Play);
    bench.window->transport().tick();
    QCOMPARE(bench.window->transport().selected(), Button::Play);
}

void TestRecorder::mediaCommandsAreRead_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("verb");
    QTest::addColumn<QString>("alias");
    // −1 stands for "no from position", matched by value_or(-1) below.
    QTest::addColumn<qint64>("from"); // -1: none
    QTest::addColumn<QString>("path");

    using V = MediaCommand::Verb;
    QTest::newRow("open new") << u"open new type waveaudio alias capture"_s << true << int(V::OpenNew)
                              << u"capture"_s << qint64(-1) << QString();
    QTest::newRow("open quoted file with blanks")
        << u"open waveaudio!\"/home/zel/my files/Report.wav\" alias sound"_s << true << int(V::OpenFile) << u"sound"_s
        << qint64(-1) << u"/home/zel/my files/Report.wav"_s;
    // An unquoted path ends at the next blank.
    QTest::newRow("open unquoted file") << u"open waveaudio!C:\\Zel\\Report.wav alias sound"_s << true
                                        << int(V::OpenFile) << u"sound"_s << qint64(-1) << u"C:\\Zel\\Report.wav"_s;
    QTest::newRow("play from with leading zero") << u"play capture from 04500"_s << true << int(V::Play)
                                                 << u"capture"_s << qint64(4500) << QString();
    QTest::newRow("play from 00") << u"play sound from 00"_s << true << int(V::Play) << u"sound"_s << qint64(0)
                                  << QString();
    // Verbs and keywords match in any case, and the alias is stored in lower case.
    QTest::newRow("record any case") << u"RECORD Capture FROM 12"_s << true << int(V::Rec) << u"capture"_s
                                     << qint64(12) << QString();
    QTest::newRow("status") << u"status sound length"_s << true << int(V::Status) << u"sound"_s << qint64(-1)
                            << QString();
    QTest::newRow("save quoted") << u"save capture \"/tmp/a b/Report.wav\""_s << true << int(V::Save)
                                 << u"capture"_s << qint64(-1) << u"/tmp/a b/Report.wav"_s;
    QTest::newRow("close all") << u"close all"_s << true << int(V::CloseAll) << QString() << qint64(-1) << QString();
    // A negative position, an unclosed quote, a missing alias, an unknown word or an unknown verb
    // each make parse return nothing.
    QTest::newRow("negative position") << u"play capture from -5"_s << false << 0 << QString() << qint64(-1)
                                       << QString();
    QTest::newRow("unclosed quote") << u"save capture \"/tmp/x"_s << false << 0 << QString() << qint64(-1)
                                    << QString();
    QTest::newRow("no alias") << u"pause"_s << false << 0 << QString() << qint64(-1) << QString();
    QTest::newRow("unknown word") << u"play capture backwards"_s << false << 0 << QString() << qint64(-1)
                                  << QString();
    QTest::newRow("unknown command") << u"eject capture"_s << false << 0 << QString() << qint64(-1) << QString();
}

void TestRecorder::mediaCommandsAreRead()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, verb);
    QFETCH(QString, alias);
    QFETCH(qint64, from);
    QFETCH(QString, path);
    QString why;
    const std::optional<MediaCommand> command = MediaCommand::parse(text, &why);
    QCOMPARE(command.has_value(), ok);
    if (!ok) {
        // Every refusal must explain itself through `why`.
        QVERIFY(!why.isEmpty());
        return;
    }
    QCOMPARE(int(command->verb), verb);
    QCOMPARE(command->alias, alias);
    QCOMPARE(command->from.value_or(-1), from);
    QCOMPARE(command->path, path);
}

void TestRecorder::waveFilesRoundTrip()
{
    // What is written is the plain form: RIFF size, PCM, 16 bits, one channel, 22050 Hz.
    const QByteArray file = waveFile(1000);
    // Offsets follow the plain 44-byte RIFF layout. The RIFF size counts the file minus 8; the
    // format tag 1 means PCM; the data size is 44100, which is 1000 ms × 22050 × 2 bytes.
    QCOMPARE(file.left(4), QByteArray("RIFF"));
    QCOMPARE(qFromLittleEndian<quint32>(file.constData() + 4), quint32(file.size() - 8));
    QCOMPARE(file.mid(8, 8), QByteArray("WAVEfmt "));
    QCOMPARE(qFromLittleEndian<quint16>(file.constData() + 20), quint16(1));
    QCOMPARE(qFromLittleEndian<quint16>(file.constData() + 22), quint16(1));
    QCOMPARE(qFromLittleEndian<quint32>(file.constData() + 24), quint32(22050));
    QCOMPARE(qFromLittleEndian<quint16>(file.constData() + 34), quint16(16));
    QCOMPARE(file.mid(36, 4), QByteArray("data"));
    QCOMPARE(qFromLittleEndian<quint32>(file.constData() + 40), quint32(44100));

    QString why;
    std::optional<WaveAudio> audio = MediaWave::read(file, &why);
    QVERIFY2(audio, qPrintable(why));
    QCOMPARE(audio->format, AudioMediaControl::dictationFormat());
    QCOMPARE(audio->samples, file.mid(44));
    QCOMPARE(MediaWave::durationMs(audio->format, audio->samples.size()), qint64(1000));
    // bytesAt followed by durationMs has to give back each of these lengths, including 1 ms and an
    // odd 10 001.
    for (qint64 ms : {0, 1, 333, 4500, 10001})
        QCOMPARE(MediaWave::durationMs(audio->format, MediaWave::bytesAt(audio->format, ms)), ms);

    // Other players' files: 24-bit stereo in an extensible format chunk, a chunk before the data.
    QByteArray other = "RIFF0000WAVE";
    // This 40-byte format body holds the extensible tag, 2 channels, 48000 Hz, 24 bits, and a
    // subformat starting with 1.
    QByteArray fmt(40, '\0');
    qToLittleEndian<quint16>(0xFFFE, fmt.data());
    qToLittleEndian<quint16>(2, fmt.data() + 2);
    qToLittleEndian<quint32>(48000, fmt.data() + 4);
    qToLittleEndian<quint16>(24, fmt.data() + 14);
    qToLittleEndian<quint16>(1, fmt.data() + 24);
    // The size fields match the bytes they precede. The 3-byte LIST chunk is followed by a pad
    // byte, because RIFF chunks are padded to even lengths, so the reader has to skip 4 bytes.
    other += "fmt " + QByteArray("\x28\0\0\0", 4) + fmt + "LIST" + QByteArray("\x03\0\0\0", 4) + "abc" + '\0';
    other += "data" + QByteArray("\x06\0\0\0", 4) + QByteArray("\x01\x02\x03\x04\x05\x06", 6);
    audio = MediaWave::read(other, &why);
    QVERIFY2(audio, qPrintable(why));
    // 24-bit samples come back as Int32. The 6 data bytes are one stereo frame, and each 3-byte
    // sample gets a zero low byte: 01 02 03 becomes 00 01 02 03.
    QCOMPARE(audio->format.sampleFormat(), QAudioFormat::Int32);
    QCOMPARE(audio->format.channelCount(), 2);
    QCOMPARE(audio->samples, QByteArray("\0\x01\x02\x03\0\x04\x05\x06", 8));

    // A data chunk that comes before any format chunk is refused.
    QVERIFY(!MediaWave::read(QByteArray("RIFF\0\0\0\0WAVEdata\0\0\0\0", 20), &why)); // data before format
    QVERIFY(!MediaWave::read("not a wave file at all", &why));
}

void TestRecorder::audioLayerSavesAndOpensFilesInFoldersWithBlanks()
{
    QTemporaryDir dir(QDir::tempPath() + u"/zel audio XXXXXX"_s);
    const QString path = dir.filePath(u"Report.wav"_s);
    AudioMediaControl media;
    QVERIFY(media.command(u"open new type waveaudio alias capture"_s).ok);
    // A newly opened capture device reports a length of "0".
    QCOMPARE(media.command(u"status capture length"_s).text, u"0"_s);
    const MediaControl::Reply saved = media.command(u"save capture "_s + MediaCommand::quoted(path));
    QVERIFY2(saved.ok, qPrintable(saved.error));
    // Saving an empty recording writes only the header, with a data size of 0.
    QCOMPARE(readFile(path), MediaWave::header(AudioMediaControl::dictationFormat(), 0));

    // A file it did not write, in a folder with blanks: its length and a position in it.
    writeFile(path, waveFile(2500));
    QVERIFY(media.command(u"open waveaudio!"_s + MediaCommand::quoted(path) + u" alias sound"_s).ok);
    // A file written by waveFile can be opened; it reports 2500 ms and starts at position 0.
    QCOMPARE(media.command(u"status sound length"_s).number(), qint64(2500));
    QCOMPARE(media.command(u"status sound position"_s).number(), qint64(0));

    // Failures are told, not hidden.
    const MediaControl::Reply nowhere = media.command(u"save capture \""_s + dir.filePath(u"no such folder/x.wav"_s) + u'"');
    QVERIFY(!nowhere.ok);
    QVERIFY(!nowhere.error.isEmpty());
    QVERIFY(!media.command(u"status nothing position"_s).ok);
    // An unknown alias fails, and its reply reads as the number 0.
    QCOMPARE(media.command(u"status nothing position"_s).number(), qint64(0));
    QVERIFY(!media.command(u"open waveaudio!\"/no/such/file.wav\" alias sound"_s).ok);
    QVERIFY(media.command(u"close all"_s).ok);
    // After close all, the sound device is gone as well.
    QVERIFY(!media.command(u"status sound length"_s).ok);
}

void TestRecorder::playbackFollowsWhatTheOutputHasPlayed_data()
{
    QTest::addColumn<bool>("reports");   // the output tells of its changes: running dry, going on
    QTest::addColumn<bool>("takesFirst"); // it takes the last byte long before it has played it
    QTest::addColumn<qint64>("from");     // ms

    QTest::newRow("tells of running dry") << true << false << qint64(0);
    QTest::newRow("tells nothing") << false << false << qint64(0);
    QTest::newRow("takes everything first, from midway") << true << true << qint64(700);
}

void TestRecorder::playbackFollowsWhatTheOutputHasPlayed()
{
    QFETCH(bool, reports);
    QFETCH(bool, takesFirst);
    QFETCH(qint64, from);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Report.wav"_s);
    writeFile(path, waveFile(2000));
    const QAudioFormat format = AudioMediaControl::dictationFormat();
    // 2000 ms comes to 88 200 bytes, the end every played amount is measured against.
    const qint64 total = MediaWave::bytesAt(format, 2000);
    ScriptedOutputs outputs;
    // The factory gives the media layer scripted outputs, so the test decides how much has
    // "played".
    AudioMediaControl media(nullptr, outputs.factory());
    const auto status = [&media](const QString &item) { return media.command(u"status sound "_s + item).text; };
    QVERIFY(media.command(u"open waveaudio!"_s + MediaCommand::quoted(path) + u" alias sound"_s).ok);
    // "0" plus the row's value gives "00" or "0700", the zero-prefixed form the parser accepts.
    QVERIFY(media.command(u"play sound from 0"_s + QString::number(from)).ok);
    QTRY_VERIFY(outputs.last() && outputs.last()->started);
    const QPointer<ScriptedOutput> output = outputs.last();
    // Playback starts at the byte offset of `from`, for example 700 ms → bytesAt(700).
    QCOMPARE(output->from, MediaWave::bytesAt(format, from));
    if (takesFirst)
        output->source->readAll();

    // Time passes: the output has played so much, and the media layer has looked at it since.
    const auto played = [&](qint64 bytes) {
        // The lambda waits until the media layer has looked at the output again, so a reading
        // without a report is also covered.
        const int before = output->looks;
        output->played = bytes;
        if (reports)
            output->report();
        QTRY_VERIFY(output->looks > before);
    };
    const qint64 rest = total - output->from;
    // The checks cover nothing played, a third of the rest rounded down to whole 2-byte frames,
    // and 2 bytes short of the end. All three still count as playing; from 0, the middle one is 29
    // 400 bytes.
    for (const qint64 bytes : {qint64(0), rest / 3 / 2 * 2, rest - 2}) {
        played(bytes);
        QCOMPARE(status(u"mode"_s), u"playing"_s);
        QCOMPARE(status(u"position"_s), QString::number(MediaWave::durationMs(format, output->from + bytes)));
    }
    // The last frame played: the end, whether or not the output says anything.
    output->played = rest;
    if (reports)
        output->report();
    QTRY_COMPARE(status(u"mode"_s), u"paused"_s);
    QCOMPARE(status(u"position"_s), u"2000"_s);

    // Once: what the output does after the end (it fails while it sounds its last moment) changes
    // nothing, and no other output takes over.
    output->broken = true;
    output->report();
    QTest::qWait(3 * RecorderTransport::TimerIntervalMs);
    QCOMPARE(status(u"mode"_s), u"paused"_s);
    QCOMPARE(status(u"position"_s), u"2000"_s);
    QCOMPARE(outputs.made.size(), 1);
}

void TestRecorder::failedOutputIsFollowedWhereTheSoundStopped_data()
{
    QTest::addColumn<QList<qint64>>("failures"); // ms each output plays before it fails
    QTest::addColumn<bool>("nextRefuses");      // the output after the last failure cannot start
    QTest::addColumn<qint64>("restsAt");        // where the device ends up paused

    QTest::newRow("fails midway, the next plays to the end") << QList<qint64>{800} << false << qint64(2000);
    QTest::newRow("fails twice") << QList<qint64>{500, 700} << false << qint64(2000);
    QTest::newRow("fails before it played anything") << QList<qint64>{0} << false << qint64(0);
    QTest::newRow("the next cannot start") << QList<qint64>{800} << true << qint64(800);
}

void TestRecorder::failedOutputIsFollowedWhereTheSoundStopped()
{
    QFETCH(QList<qint64>, failures);
    QFETCH(bool, nextRefuses);
    QFETCH(qint64, restsAt);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Report.wav"_s);
    writeFile(path, waveFile(2000));
    const QAudioFormat format = AudioMediaControl::dictationFormat();
    ScriptedOutputs outputs;
    AudioMediaControl media(nullptr, outputs.factory());
    const auto status = [&media](const QString &item) { return media.command(u"status sound "_s + item).text; };
    QVERIFY(media.command(u"open waveaudio!"_s + MediaCommand::quoted(path) + u" alias sound"_s).ok);
    QVERIFY(media.command(u"play sound from 0"_s).ok);
    QTRY_VERIFY(outputs.last() && outputs.last()->started);

    // `at` adds up the bytes played so far. Each replacement output must start exactly there.
    qint64 at = 0; // bytes
    for (qsizetype i = 0; i < failures.size(); ++i) {
        const QPointer<ScriptedOutput> output = outputs.last();
        QCOMPARE(output->from, at);
        output->played = MediaWave::bytesAt(format, failures[i]);
        at += output->played;
        // Only the output after the last failure is refused, and only in the row that asks for it.
        outputs.refuseNext = nextRefuses && i == failures.size() - 1;
        output->broken = true;
        output->report();
        QTRY_VERIFY(!output); // let go once it failed
        if (failures[i] == 0)
            break; // nothing played: a sound system that is gone is not asked again
        // Each failure that played something leads to one more output.
        QCOMPARE(outputs.made.size(), i + 2);
    }
    // The row ends at 2000 when the last replacement started and plays the rest. Otherwise the
    // device rests where the sound stopped: at 0 when nothing played, or at 800 when no new output
    // could start.
    if (restsAt == 2000) {
        const QPointer<ScriptedOutput> last = outputs.last();
        QTRY_VERIFY(last->started);
        QCOMPARE(last->from, at);
        QCOMPARE(status(u"mode"_s), u"playing"_s);
        last->played = MediaWave::bytesAt(format, 2000) - at;
    }
    QTRY_COMPARE(status(u"mode"_s), u"paused"_s);
    QCOMPARE(status(u"position"_s), QString::number(restsAt));
}

void TestRecorder::mediaGoesWhileItPlays()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Report.wav"_s);
    writeFile(path, waveFile(2000));
    ScriptedOutputs outputs;
    // Dying outputs send events, so the test sees whether anything reaches a media layer that is
    // being destroyed.
    outputs.eventsWhenDestroyed = true;
    auto media = std::make_unique<AudioMediaControl>(nullptr, outputs.factory());
    QVERIFY(media->command(u"open waveaudio!"_s + MediaCommand::quoted(path) + u" alias sound"_s).ok);
    QVERIFY(media->command(u"play sound from 0"_s).ok);
    QTRY_VERIFY(outputs.last() && outputs.last()->started);
    // The window closes just as the output tells of a change and a new start is due: neither may
    // reach the media layer while its outputs go with it.
    outputs.last()->played = 4410;
    outputs.last()->report();
    // A second play creates a second output, so two are alive when the media layer goes.
    QVERIFY(media->command(u"play sound from 0500"_s).ok);
    media.reset();
    QCOMPARE(outputs.made.size(), 2);
    // Every output is deleted together with the media layer.
    for (const QPointer<ScriptedOutput> &output : std::as_const(outputs.made))
        QVERIFY(!output);
}

void TestRecorder::sendingProblems_data()
{
    QTest::addColumn<DictationHeader>("header");
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("problem"); // a part of the message; empty: none

    // A header that sendingProblem accepts; each row below changes one field.
    const DictationHeader good{u"17"_s, u"000123"_s, u"456"_s, u"O'Neil"_s, 3};
    QTest::newRow("good") << good << kUid.toString() << QString();
    QTest::newRow("no examination") << good << QString() << u"No examination"_s;
    // A slash or a quote in the UID is refused.
    QTest::newRow("UID with a slash") << good << u"1.2/UID3"_s << u"cannot be sent"_s;
    QTest::newRow("UID with a quote") << good << u"1.2'3"_s << u"cannot be sent"_s;
    DictationHeader h = good;
    h.docId = u"17a"_s;
    QTest::newRow("document id") << h << kUid.toString() << u"document id"_s;
    h = good;
    // An X-ray number made only of zeros is refused, since stripping the zeros as in
    // wavSendRequestIsByteExact would leave nothing.
    h.xrayNo = u"0000"_s;
    QTest::newRow("X-ray number of zeros") << h << kUid.toString() << u"X-ray number"_s;
    h = good;
    // A comma in the key is refused, because ", " separates the fields of the send request. A
    // blank inside a word is allowed.
    h.studyKey = u"CT, head"_s;
    QTest::newRow("key with a comma") << h << kUid.toString() << u"examination key"_s;
    h.studyKey = u"CT head"_s;
    QTest::newRow("key as a word") << h << kUid.toString() << QString();
    h = good;
    // "|" follows the command name in the request, and a line break would split the line, so the
    // typist may contain neither.
    h.typist = u"A|B"_s;
    QTest::newRow("typist with a bar") << h << kUid.toString() << u"typist"_s;
    h.typist = u"A\r\nB"_s;
    QTest::newRow("typist with a line break") << h << kUid.toString() << u"typist"_s;
}

void TestRecorder::sendingProblems()
{
    QFETCH(DictationHeader, header);
    QFETCH(QString, uid);
    QFETCH(QString, problem);
    const QString found = RecorderTransfer::sendingProblem(header, uid);
    if (problem.isEmpty())
        QVERIFY2(found.isEmpty(), qPrintable(found));
    else
        QVERIFY2(found.contains(problem), qPrintable(found));
}

void TestRecorder::wavSendRequestIsByteExact_data()
{
    QTest::addColumn<DictationHeader>("header");
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QByteArray>("line");
    // With no key of its own, the X-ray number without its zeros serves as both number and key.
    QTest::newRow("key from the X-ray number, zeros gone")
        << DictationHeader{u"17"_s, u"000123"_s, {}, u"Sue"_s, 3} << kUid.toString()
        << QByteArray("CMDRepSend|17, 123, 123, '2.25.4711.wav', 'Sue', 3/CMD");
    // The doc id is trimmed, the key 0042 loses its zeros, and a quote in the typist is doubled.
    QTest::newRow("own key, quotes doubled")
        << DictationHeader{u" 9 "_s, u"77"_s, u"0042"_s, u"O'Neil"_s, 12} << u"1.2.3"_s
        << QByteArray("CMDRepSend|9, 77, 42, '1.2.3.wav', 'O''Neil', 12/CMD");
    // The typist's ü goes out as the single byte 0xFC rather than as UTF-8.
    QTest::newRow("typist in the code page")
        << DictationHeader{u"1"_s, u"5"_s, {}, u"M\u00fcller"_s, 0} << u"9"_s
        << QByteArray("CMDRepSend|1, 5, 5, '9.wav', 'M\xfcller', 0/CMD");
}

void TestRecorder::wavSendRequestIsByteExact()
{
    QFETCH(DictationHeader, header);
    QFETCH(QString, uid);
    QFETCH(QByteArray, line);
    QCOMPARE(RecorderTransfer::WavSendRequest(header, uid), line);
}

void TestRecorder::dictationPutGoesOutInChunks_data()
{
    QTest::addColumn<qint64>("size"); // -1: no file
    QTest::addColumn<QList<qint64>>("chunks");
    QTest::addColumn<QStringList>("dataLog");
    // Chunks are 64000 bytes, so 150 000 = 64 000 + 64 000 + 22 000. The short last chunk is
    // logged as "sending data" in lower case, while full chunks are logged capitalised.
    QTest::newRow("150000 bytes") << qint64(150000) << QList<qint64>{64000, 64000, 22000}
                                  << QStringList{u"Sending data 1"_s, u"Sending data 2"_s, u"sending data 3"_s};
    QTest::newRow("128000 bytes") << qint64(128000) << QList<qint64>{64000, 64000}
                                  << QStringList{u"Sending data 1"_s, u"Sending data 2"_s};
    QTest::newRow("one byte") << qint64(1) << QList<qint64>{1} << QStringList{u"sending data 1"_s};
    // An empty file or no file sends no data chunks, but the header and footer still go out.
    QTest::newRow("empty file") << qint64(0) << QList<qint64>{} << QStringList{};
    QTest::newRow("no file") << qint64(-1) << QList<qint64>{} << QStringList{};
}

void TestRecorder::dictationPutGoesOutInChunks()
{
    QFETCH(qint64, size);
    QFETCH(QList<qint64>, chunks);
    QFETCH(QStringList, dataLog);
    // A size of −1 becomes an empty buffer; a null device is passed below instead.
    QByteArray data(qsizetype(std::max<qint64>(size, 0)), Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i % 251);
    QBuffer file(&data);
    file.open(QIODevice::ReadOnly);
    QList<QByteArray> sent;
    QStringList log;
    RecorderTransfer::writeDictationPut(
        kUid.toString(), size < 0 ? nullptr : &file, [&sent](const QByteArray &b) { sent.append(b); },
        [&log, &sent](const QString &t) { log.append(t + u'@' + QString::number(sent.size())); });

    // The header goes out as five separate writes, and "/DATA" and "/PUT" close the request.
    const QList<QByteArray> head{"PUT", "UID2.25.4711/UID", "FORMATWAV/FORMAT", "STATUS-10/STATUS", "DATA"};
    QCOMPARE(sent.mid(0, 5), head);
    QCOMPARE(sent.mid(sent.size() - 2), (QList<QByteArray>{"/DATA", "/PUT"}));
    const QList<QByteArray> body = sent.mid(5, sent.size() - 7);
    QCOMPARE(body.size(), chunks.size());
    for (qsizetype i = 0; i < body.size(); ++i)
        QCOMPARE(qint64(body[i].size()), chunks[i]);
    QCOMPARE(body.join(), data);
    // Each entry is written before (or after) the piece it names: the number after @ is how many
    // pieces had gone out.
    QStringList expected{u"Sending header@0"_s, u"Header sent@5"_s};
    for (qsizetype k = 0; k < dataLog.size(); ++k)
        expected.append(dataLog[k] + u'@' + QString::number(5 + k));
    expected.append(u"Sending footer@"_s + QString::number(5 + chunks.size()));
    expected.append(u"Footer sent@"_s + QString::number(7 + chunks.size()));
    QCOMPARE(log, expected);
}

void TestRecorder::dictationTravelsToTheServerByteForByte()
{
    ScriptedServer server;
    // The script answers three connections in order: the download request, kRepSend, and the
    // upload.
    server.answer(kNoDictation);
    server.answer(kNumberOne);
    server.answer("DATA SAVED");
    Bench bench(server.port());
    QPointer<RecorderWindow> window = bench.open();
    QTRY_VERIFY(bench.idle());
    QCOMPARE(server.connectionBytes.value(0), kGet);
    QVERIFY(!bench.window->transport().playerMode());

    // 3500 ms × 44.1 bytes/ms = 154 350 bytes; 2 × 64 000 leaves 26 350 for the third chunk.
    dictate(bench, 3500); // 154 350 bytes of samples: two full chunks and a last one
    bench.click(u"cmdSend"_s);
    const QString save = u"save capture \""_s + bench.workFile() + u'"';
    // The expected order is: save to the work file, then stop and close the capture device.
    QCOMPARE(bench.media->commands.mid(bench.media->commands.indexOf(save), 3),
             (QStringList{save, u"stop capture"_s, u"close capture"_s}));
    // The fake keeps the bytes it was asked to save, which lets the test compare them with the
    // upload.
    const QByteArray file = bench.media->saved.value(0);
    // After a successful send the window closes and deletes itself.
    QTRY_VERIFY(!window); // its devices with it
    QTRY_VERIFY(bench.idle());
    QCOMPARE(server.requests.value(1), kRepSend);
    QCOMPARE(file.size(), 44 + 154350);
    // The third connection carries the whole saved file, header included, between the DATA
    // framing.
    QCOMPARE(server.connectionBytes.value(2),
             "PUTUID2.25.4711/UIDFORMATWAV/FORMATSTATUS-10/STATUSDATA" + file + "/DATA/PUT");

    QCOMPARE(bench.prompts.shown.size(), 1);
    QCOMPARE(bench.prompts.shown.first().icon, Prompter::Icon::Information);
    QCOMPARE(bench.prompts.shown.first().title, kTitle);
    QCOMPARE(bench.prompts.shown.first().text, u"Report saved succesfully!"_s);
    // After success both the work file and its ".pending" marker are removed.
    QVERIFY(!QFile::exists(bench.workFile()));
    QVERIFY(!QFile::exists(bench.workFile() + u".pending"_s));
    QCOMPARE(bench.report.saved, 1);
    // Status.log must list the save, the connection and every stage of the upload, in this order.
    QCOMPARE(bench.statusLog(),
             (QStringList{u"Saving File to Disc"_s, u"File saved"_s, u"Call OpenConnection"_s, u"Sending header"_s,
                          u"Header sent"_s, u"Sending data 1"_s, u"Sending data 2"_s, u"sending data 3"_s,
                          u"Sending footer"_s, u"Footer sent"_s}));
}

void TestRecorder::failedOrTimedOutUploadKeepsTheDictation_data()
{
    QTest::addColumn<bool>("answered");
    QTest::newRow("FAILED DATA") << true;
    QTest::newRow("no answer") << false;
}

void TestRecorder::failedOrTimedOutUploadKeepsTheDictation()
{
    QFETCH(bool, answered);
    ScriptedServer server;
    server.answer(kNoDictation);
    server.answer(kNumberOne);
    if (answered)
        server.answer("FAILED DATA");
    else
        server.stayQuiet();
    Bench bench(server.port());
    bench.session.settings.CommandTimeout = 1;
    QPointer<RecorderWindow> window = bench.open();
    QTRY_VERIFY(bench.idle());
    dictate(bench, 1200);
    bench.click(u"cmdSend"_s);
    // The single error box may appear only after a delay, hence QTRY.
    QTRY_COMPARE(bench.prompts.shown.size(), 1);
    QTRY_VERIFY(bench.idle());
    const PromptRecorder::Shown box = bench.prompts.shown.first();
    QCOMPARE(box.icon, Prompter::Icon::Error);
    // An answer of "FAILED DATA" and silence lead to different messages.
    QCOMPARE(box.text, answered ? u"Report not saved, please try!"_s
                                : u"ZEL-Server on '127.0.0.1' does not responding, please click on ZelServer Button!"_s);
    const QByteArray sent = bench.media->saved.value(0);
    // The work file keeps exactly the bytes that were sent, and the window stays open.
    QCOMPARE(readFile(bench.workFile()), sent);
    QVERIFY(window);
    QCOMPARE(bench.report.saved, 0);

    // Closing does not lose it (nor ask: it is on disk), and the next recorder for the examination
    // offers it instead of asking the server.
    window->close();
    QTRY_VERIFY(!window);
    QCOMPARE(bench.prompts.shown.size(), 1);
    QCOMPARE(readFile(bench.workFile()), sent);
    server.answer(kNumberOne);
    server.answer("DATA SAVED");
    const qsizetype requestsBefore = server.requests.size();
    // The Yes is queued for the offer the next window will make.
    bench.prompts.answers = {Prompter::Answer::Yes};
    window = bench.open();
    QCOMPARE(bench.prompts.shown.value(1).text,
             u"The dictation of this examination has not reached the server yet.\r\n\r\nDo you want to send it now?"_s);
    // The kept dictation is opened as the capture device, so it can be sent again as a recording.
    QVERIFY(bench.media->commands.contains(u"open waveaudio!\""_s + bench.workFile() + u"\" alias capture"_s));
    QTRY_VERIFY(!window);
    QCOMPARE(server.requests.mid(requestsBefore, 1), QList<QByteArray>{kRepSend});
    // The reopened recorder sends kRepSend without requesting a download first.
    QVERIFY(!server.requests.mid(requestsBefore).contains(kGet));
    // The last connection has to contain the kept samples (the bytes after the 44-byte header).
    QVERIFY(server.connectionBytes.last().contains(sent.mid(44)));
    QCOMPARE(bench.prompts.shown.last().text, u"Report saved succesfully!"_s);
    QVERIFY(!QFile::exists(bench.workFile()));
    QCOMPARE(bench.report.saved, 1);
}

void TestRecorder::downloadedDictationPlaysInPlayerMode_data()
{
    QTest::addColumn<QByteArray>("wave");
    QTest::addColumn<int>("pieceSize"); // 0: whole
    // The 14 marker-like bytes overwrite samples at offset 100, behind the 44-byte header.
    QByteArray marked = waveFile(400, 5);
    // The end marker's letters inside the samples are audio, not the end.
    marked.replace(100, 14, "/REPORT/report");
    QTest::newRow("whole") << waveFile(1500) << 0;
    QTest::newRow("in pieces of 7 bytes") << waveFile(300, 9) << 7;
    QTest::newRow("marker inside the audio") << marked << 0;
    QTest::newRow("marker inside the audio, in pieces") << marked << 13;
    // Written as it arrives, the way a server sends a long dictation.
    QTest::newRow("several megabytes in the server's pieces") << waveFile(80000, 4) << 65536;
}

void TestRecorder::downloadedDictationPlaysInPlayerMode()
{
    QFETCH(QByteArray, wave);
    QFETCH(int, pieceSize);
    ScriptedServer server;
    // A 1 ms gap between pieces means the download really arrives in several reads.
    server.pieceDelayMs = 1;
    const QByteArray reply = "REPORT" + wave + "/REPORT\r\n";
    server.answerInPieces(pieceSize > 0 ? inPieces(reply, pieceSize) : QList<QByteArray>{reply});
    Bench bench(server.port());
    bench.open();
    QTRY_VERIFY(bench.idle());
    QCOMPARE(server.connectionBytes.value(0), kGet);
    // Report.wav holds exactly the wave, without the framing, and no ".pending" marker is left.
    QCOMPARE(readFile(bench.workFile()), wave);
    QVERIFY(!QFile::exists(bench.workFile() + u".pending"_s));
    QCOMPARE(child<QLabel>(bench.window, u"lblStatus"_s)->text(), u"Audio-Report loaded (Player-Mode)"_s);
    const QStringList &commands = bench.media->commands;
    const qsizetype opened = commands.indexOf(u"open waveaudio!\""_s + bench.workFile() + u"\" alias sound"_s);
    QVERIFY(opened > 0);
    // After opening, the recorder reads the length and then plays from 0. These are the three
    // commands that follow the open.
    QCOMPARE(commands.mid(opened + 1, 3),
             (QStringList{u"status sound length"_s, u"play sound from 0"_s, u"play sound from 00"_s}));
    RecorderTransport &transport = bench.window->transport();
    QVERIFY(transport.playerMode());
    QCOMPARE(transport.selected(), Button::Play);
    // The transport's length comes from the data bytes: wave size minus the 44-byte header.
    QCOMPARE(transport.length(), MediaWave::durationMs(AudioMediaControl::dictationFormat(), wave.size() - 44));
    QVERIFY(bench.prompts.shown.isEmpty());
}

void TestRecorder::downloadEndsWhereItsFramingSays_data()
{
    QTest::addColumn<QByteArray>("content"); // between "REPORT" and "/REPORT"
    QTest::addColumn<int>("pieceSize");
    QTest::addColumn<QByteArray>("expected"); // what Report.wav holds
    const QByteArray sound = waveFile(300, 6);
    QByteArray shorter = sound; // its header gives less than it holds: the marker decides
    // The RIFF size is set 1000 bytes below the real size, so the header announces less than
    // arrives.
    qToLittleEndian<quint32>(quint32(shorter.size() - 8 - 1000), shorter.data() + 4);
    QByteArray marked = shorter;
    // "/REPORT" overwrites 7 bytes at offset 200, inside the samples.
    marked.replace(200, 7, "/REPORT");
    QTest::newRow("wave whose header gives less") << shorter << 0 << shorter;
    QTest::newRow("wave whose header gives less, in pieces") << shorter << 9 << shorter;
    // When the header understates the size, the first marker ends the file, so only the first 200
    // bytes are kept. With a correct header, as in the previous test, a marker inside the audio
    // stays audio.
    QTest::newRow("wave whose header gives less, marker in the audio") << marked << 0 << marked.first(200);
    QTest::newRow("wave whose header gives less, marker in the audio, in pieces") << marked << 5 << marked.first(200);
    // Content that is not a wave is ended by the marker even when the marker is split across
    // 4-byte pieces.
    QTest::newRow("not a wave, marker split between pieces") << QByteArray("plain text of a dictation") << 4
                                                             << QByteArray("plain text of a dictation");
}

void TestRecorder::downloadEndsWhereItsFramingSays()
{
    QFETCH(QByteArray, content);
    QFETCH(int, pieceSize);
    QFETCH(QByteArray, expected);
    ScriptedServer server;
    server.pieceDelayMs = 1;
    const QByteArray reply = "REPORT" + content + "/REPORT\r\n";
    server.answerInPieces(pieceSize > 0 ? inPieces(reply, pieceSize) : QList<QByteArray>{reply});
    Bench bench(server.port());
    bench.open();
    QTRY_VERIFY(bench.idle());
    QCOMPARE(readFile(bench.workFile()), expected);
    // Apart from Report.wav, no file matching "*Report*" may remain, hidden files included.
    QCOMPARE(QDir(bench.dir.path()).entryList({u"*Report*"_s}, QDir::Files | QDir::Hidden),
             QStringList{u"Report.wav"_s});
    QVERIFY(bench.prompts.shown.isEmpty());
}

void TestRecorder::cutDownloadLeavesNoDictationBehind()
{
    // The server goes away half way through a dictation: the user is told, and nothing that looks
    // like the dictation is left, neither Report.wav nor the part that had come.
    const QByteArray wave = waveFile(20000, 3);
    ScriptedServer server;
    server.pieceDelayMs = 1;
    // Half the wave is sent in pieces, and the true flag makes the server close before any
    // "/REPORT".
    server.answerInPieces(inPieces("REPORT" + wave.first(wave.size() / 2), 65536), true);
    Bench bench(server.port());
    bench.open();
    QTRY_VERIFY(bench.idle());
    QCOMPARE(bench.prompts.shown.size(), 1);
    // The message is the host followed by CommandLink's closed-early text.
    QCOMPARE(bench.prompts.shown.first().text,
             u"ZEL-Server on '127.0.0.1"_s + CommandLink::ClosedEarlyTail.toString());
    QVERIFY(QDir(bench.dir.path()).entryList({u"*Report*"_s}, QDir::Files | QDir::Hidden).isEmpty());
    // The recorder stays in recorder mode, and no device is ever opened under "sound".
    QVERIFY(!bench.window->transport().playerMode());
    QVERIFY(!bench.media->commands.join(u'\n').contains(u"alias sound"_s));
}

void TestRecorder::emptyDownloadLeavesTheRecorderReady()
{
    ScriptedServer server;
    server.answer(kNoDictation);
    Bench bench(server.port());
    // This older Report.wav has to be gone once the empty download has been handled.
    bench.file(u"Report.wav"_s, waveFile(100)); // an old download, gone when the recorder opens
    bench.open();
    QTRY_VERIFY(bench.idle());
    QVERIFY(!QFile::exists(bench.workFile()));
    QVERIFY(!bench.window->transport().playerMode());
    QVERIFY(bench.button(Button::Rec)->isEnabled());
    QVERIFY(child<QLabel>(bench.window, u"lblStatus"_s)->text().isEmpty());
    QVERIFY(!bench.media->commands.join(u'\n').contains(u"alias sound"_s));
}

void TestRecorder::unsentDictationOfAnotherExaminationIsSetAside()
{
    const QString other = u"2.25.99"_s;
    ScriptedServer server;
    const QByteArray mine = waveFile(300, 2);
    server.answer("REPORT" + mine + "/REPORT\r\n");
    Bench bench(server.port());
    const QByteArray unsent = waveFile(200, 7);
    bench.file(u"Report.wav"_s, unsent);
    // Marks Report.wav as the unsent dictation of the other examination.
    QVERIFY(RecorderWorkFile(bench.dir.path()).markPending(other, nullptr));

    // Opening kUid moves the unsent file to Unsent/<uid>.wav, and the download for kUid then
    // becomes Report.wav. No prompt appears.
    QPointer<RecorderWindow> window = bench.open(kUid.toString());
    QTRY_VERIFY(bench.idle());
    QCOMPARE(readFile(bench.workFile()), mine);
    QCOMPARE(readFile(QDir(bench.dir.path()).filePath(u"Unsent/2.25.99.wav"_s)), unsent);
    QVERIFY(bench.prompts.shown.isEmpty());
    window->close();
    QTRY_VERIFY(!window);

    // Back at the other examination: its dictation is offered; kept for later when declined.
    bench.prompts.answers = {Prompter::Answer::No};
    window = bench.open(other);
    QCOMPARE(bench.prompts.shown.size(), 1);
    QCOMPARE(bench.prompts.shown.first().icon, Prompter::Icon::Question);
    // Declining brings the kept file back as Report.wav, still marked pending for `other`. No
    // download request is made over it.
    QCOMPARE(readFile(bench.workFile()), unsent);
    QCOMPARE(RecorderWorkFile(bench.dir.path()).pendingUid(), other);
    QCOMPARE(server.requests.size(), 1); // no download over it
    // The kept 200 ms file loads as a recording in recorder mode.
    QCOMPARE(bench.window->transport().length(), qint64(200));
    QVERIFY(!bench.window->transport().playerMode());
}

void TestRecorder::failedSaveIsReportedAndNothingIsSent()
{
    ScriptedServer server;
    server.answer(kNoDictation);
    Bench bench(server.port());
    bench.open();
    QTRY_VERIFY(bench.idle());
    const QByteArray old = waveFile(100, 3);
    // This older file has to stay unsent when the new dictation cannot be saved.
    bench.file(u"Report.wav"_s, old); // must not go out in place of the new dictation
    dictate(bench, 2000);
    // The fake fails every save, so the send has to stop before any request goes out.
    bench.media->failing = {MediaCommand::Verb::Save};
    bench.click(u"cmdSend"_s);
    QCOMPARE(bench.prompts.shown.size(), 1);
    QCOMPARE(bench.prompts.shown.first().icon, Prompter::Icon::Error);
    QCOMPARE(bench.prompts.shown.first().title, u"Voice Recorder"_s);
    // The error tells the user that nothing was sent and gives the disc being full as a possible
    // cause.
    QVERIFY(bench.prompts.shown.first().text.contains(u"nothing was sent"_s));
    QVERIFY(bench.prompts.shown.first().text.contains(u"the disc is full"_s));
    // The 50 ms wait gives any request time to reach the server before the count below.
    QTest::qWait(50);
    QCOMPARE(server.requests.size(), 1);
    QVERIFY(bench.idle());
    // The recording is still unsaved, and the capture device stays open so the user can try again.
    QVERIFY(bench.window->transport().hasUnsavedRecording());
    QVERIFY(!bench.media->commands.contains(u"close capture"_s));
}

void TestRecorder::sendSavesTheDeviceThatRecorded_data()
{
    QTest::addColumn<bool>("recordInPlayerMode");
    QTest::newRow("dictated into the received dictation") << true;
    QTest::newRow("dictated before it arrived") << false;
}

void TestRecorder::sendSavesTheDeviceThatRecorded()
{
    QFETCH(bool, recordInPlayerMode);
    ScriptedServer server;
    // The download request is held open; sendNow answers it later. The next two answers serve the
    // send.
    server.stayQuiet(); // the download is answered by hand
    server.answer(kNumberOne);
    server.answer("DATA SAVED");
    Bench bench(server.port());
    bench.open();
    QTRY_COMPARE(server.requests.size(), 1);
    // In this row a recording is already running on "capture" when the dictation arrives.
    if (!recordInPlayerMode) {
        bench.click(Button::Rec);
        bench.media->set(u"capture"_s, 1500, 1500);
    }
    server.sendNow("REPORT" + waveFile(2000) + "/REPORT\r\n");
    QTRY_VERIFY(bench.window && bench.window->transport().playerMode());
    // A recording still running when the dictation arrived ended there.
    QCOMPARE(bench.media->commands.contains(u"pause capture"_s), !recordInPlayerMode);
    if (recordInPlayerMode) {
        // Here the user dictates into the received file instead: pause at 1000 ms, record on
        // "sound" from there, ending at 2000 of 3000.
        bench.window->transport().select(Button::Pause);
        bench.media->set(u"sound"_s, 2000, 1000);
        bench.window->transport().tick();
        bench.click(Button::Rec);
        QVERIFY(bench.media->commands.contains(u"record sound from 1000"_s));
        bench.media->set(u"sound"_s, 3000, 2000);
    }
    bench.click(u"cmdSend"_s);
    const QString device = recordInPlayerMode ? u"sound"_s : u"capture"_s;
    // The save has to name whichever device recorded, not the one that is currently playing.
    QVERIFY(bench.media->commands.contains(u"save "_s + device + u" \""_s + bench.workFile() + u'"'));
    QTRY_COMPARE(bench.report.saved, 1);
}

void TestRecorder::nothingRecordedSendsNothing()
{
    ScriptedServer server;
    server.answer(kNoDictation);
    Bench bench(server.port());
    bench.open();
    QTRY_VERIFY(bench.idle());
    bench.click(u"cmdSend"_s);
    QCOMPARE(bench.prompts.shown.size(), 1);
    // With nothing recorded the user is told, nothing is saved, and only the download request
    // reaches the server.
    QCOMPARE(bench.prompts.shown.first().text, u"There is no dictation to send: please record it first."_s);
    QVERIFY(bench.media->saved.isEmpty());
    QTest::qWait(50);
    QCOMPARE(server.requests.size(), 1);
}

void TestRecorder::closingWithAnUnsentRecordingAsks()
{
    ScriptedServer server;
    server.answer(kNoDictation);
    Bench bench(server.port());
    QPointer<RecorderWindow> window = bench.open();
    QTRY_VERIFY(bench.idle());
    dictate(bench, 900);
    // Answering No to the close question keeps the window open.
    bench.prompts.answers = {Prompter::Answer::No};
    window->close();
    QVERIFY(window->isVisible());
    // The question defaults to No, so a hasty Enter keeps the recording.
    QCOMPARE(bench.prompts.shown.last().buttons, Prompter::Buttons::YesNoDefaultNo);
    bench.prompts.answers = {Prompter::Answer::Yes};
    bench.media->commands.clear();
    window->close();
    // Answering Yes stops and closes both devices, capture first, before the window goes.
    QCOMPARE(bench.media->commands.mid(0, 4),
             (QStringList{u"stop capture"_s, u"close capture"_s, u"stop sound"_s, u"close sound"_s}));
    QTRY_VERIFY(!window);
}

// Creates the application object that the widgets need and runs every test slot.
QTEST_MAIN(TestRecorder)
#include "tst_recorder.moc"
