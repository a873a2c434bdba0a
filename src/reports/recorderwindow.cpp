/*
 * Builds and runs the dictation recorder window. Buttons, menu actions and the foot switch
 * controls turn user input into RecorderTransport selections or device calls. The transport's
 * changed signal runs render, which copies the enabled state, the selected button, the position
 * and the length back onto the widgets. The media control, foot switch and Shift test come from
 * RecorderDevices, and real ones are filled in when they are left empty. start must run after the
 * window is shown: it reopens an unsent dictation or asks the server for the stored one.
 * SaveDictation writes the recording to the work file and starts the upload, and closing asks
 * before an unsent recording is dropped.
 */
#include "recorderwindow.h"

#include "mediaaudio.h"
#include "mediacommand.h"
#include "recorderini.h"
#include "recordertransfer.h"
#include "recorderworkfile.h"

#include "core/logbook.h"
#include "core/prompter.h"
#include "core/session.h"
#include "link/commandlink.h"
#include "ui/widgets.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Shown by SaveDictation when the device holds nothing and Report.wav is not marked for this
// examination.
constexpr QStringView kNothingToSend = u"There is no dictation to send: please record it first.";
constexpr QStringView kPendingQuestion =
    u"The dictation of this examination has not reached the server yet.\r\n\r\nDo you want to send it now?";
constexpr QStringView kPendingStatus = u"Unsent dictation loaded";
constexpr QStringView kDiscardQuestion =
    u"The dictation has not been sent.\r\n\r\nDo you want to close the recorder and discard it?";

// Captions of OptSteuer(0) to OptSteuer(6).
const char *const kCaptions[RecorderTransport::ButtonCount] = {"<<", "<", "||", "Play", ">", ">>", "Rec"};

// The Options menu: caption, shortcut and the button it selects.
struct MenuItem
{
    const char *caption;
    QKeyCombination keys;
    RecorderTransport::Button button;
};
// The shortcuts have window context, so they work anywhere in the recorder but not in other
// windows. Their order sets the menu's order. "Send" and "Ende" are added after these by
// buildMenu.
const MenuItem kMenu[] = {
    {"Record", Qt::CTRL | Qt::Key_F5, RecorderTransport::Rec},
    {"Begin", Qt::CTRL | Qt::Key_F6, RecorderTransport::Begin},
    {"Back", Qt::CTRL | Qt::Key_F7, RecorderTransport::Back},
    {"Stop", Qt::CTRL | Qt::Key_F8, RecorderTransport::Pause}, // has no action
    {"Play", Qt::CTRL | Qt::Key_F9, RecorderTransport::Play},
    {"Forward", Qt::CTRL | Qt::Key_F11, RecorderTransport::Forward},
};

// Formats minutes, zero-padded seconds and tenths, cutting off rather than rounding. For example,
// 75432 ms gives 754 tenths, then 754/600 = 1 minute, 75 % 60 = 15 seconds and 754 % 10 = 4, which
// reads "1:15.4".
QString clockText(qint64 ms)
{
    const qint64 tenths = ms / 100;
    return u"%1:%2.%3"_s.arg(tenths / 600).arg((tenths / 10) % 60, 2, 10, QChar(u'0')).arg(tenths % 10);
}

// The default shiftHeld test. It reads the keyboard state at the moment of the call, not the state
// carried by an event.
bool shiftKeyHeld()
{
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

} // namespace

RecorderWindow::RecorderWindow(const TaskContext &context, const VoiceReport &report, const QString &studyUid,
                               QObject *reportWindow, RecorderDevices devices, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_context(context)
    , m_studyUid(studyUid)
    , m_reportWindow(reportWindow)
    , m_devices(std::move(devices))
{
    // Any device a caller leaves empty is replaced here, so the later code can dereference all
    // three without checks.
    if (!m_devices.media)
        m_devices.media = std::make_unique<AudioMediaControl>();
    if (!m_devices.footSwitch)
        m_devices.footSwitch = std::make_unique<SerialFootSwitch>();
    if (!m_devices.shiftHeld)
        m_devices.shiftHeld = shiftKeyHeld;
    // The transport is built on the media control and foot switch held in m_devices. m_devices is
    // declared before m_transport, so it is destroyed after the transport.
    m_transport = std::make_unique<RecorderTransport>(*m_devices.media, *m_devices.footSwitch, m_devices.shiftHeld);

    setObjectName(u"frmRecordWave"_s);
    setWindowTitle(Caption.toString());
    setWindowIcon(QApplication::windowIcon());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 8, 14, 12);
    layout->setSpacing(10);
    layout->addLayout(buildHeader(report));
    // Ui::named gives each widget the object name used for it in the window's controls, so code
    // that looks widgets up by name finds them.
    m_progress = Ui::named<QProgressBar>(u"VBUProgress1"_s);
    m_progress->setTextVisible(true);
    m_progress->setAlignment(Qt::AlignCenter);
    m_progress->setMinimumHeight(26);
    layout->addWidget(m_progress);
    layout->addLayout(buildTransport());
    layout->addLayout(buildActions());
    layout->addWidget(buildFootSwitch());
    m_status = Ui::named<QLabel>(u"lblStatus"_s);
    m_status->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_status->setMinimumHeight(24);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_status);
    buildMenu();
    // A fixed-size constraint makes the window take its layout's size hint and keeps the user from
    // resizing it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // This is the only route from the transport to the widgets. Every state change in the
    // transport is shown through render.
    connect(m_transport.get(), &RecorderTransport::changed, this, &RecorderWindow::render);
    // Clears the cursor that startCommand sets through Ui::setBusy once the link reports that the
    // command has finished.
    connect(&m_context.link, &CommandLink::busyEnded, this, [this] { unsetCursor(); });

    // Creation: a new empty recording, and Timer1 running.
    m_transport->reset();
    // Reset comes before the timer starts, so the timer's first tick sees an empty recording.
    m_transport->switchTimerOn();
    // Load: "Com 1" is chosen and the foot switch starts switched off, recorder mode, the record flag.
    m_com1->setChecked(true);
    m_transport->setPlayerMode(false);
    m_transport->setRecordFlag(RecorderIni::readRecordFlag(m_context.appFolder));
    // Caches the report window's header now, so SaveDictation still has it if that window is
    // destroyed first.
    m_lastHeader = dictationHeader();
    // Brings the widgets in line with the transport even if none of the calls above emitted
    // changed.
    render();

    // The recorder belongs to the report that opened it.
    if (reportWindow)
        connect(reportWindow, &QObject::destroyed, this, &QWidget::close);
}

// The patient, the examination and the radiologist the dictation is for.
QLayout *RecorderWindow::buildHeader(const VoiceReport &report)
{
    m_name = Ui::named<QLabel>(u"lblName"_s, report.patientName);
    QFont nameFont = m_name->font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.25);
    m_name->setFont(nameFont);
    m_folderNo = Ui::named<QLabel>(u"lblGebDatum"_s, report.folderNo);
    m_folderNo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_xrayNo = Ui::named<QLabel>(u"lblMod"_s, report.xrayNo);
    m_xrayNo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_studyDate = Ui::named<QLabel>(u"lblStudydate"_s);
    m_radiologist = Ui::named<QLineEdit>(u"ExamCode"_s, report.radiologist);
    m_radiologist->setEnabled(false);
    // Disabled, but as legible as the labels beside it.
    QPalette legible = m_radiologist->palette();
    // Copies the active text colour into the disabled group, so the read-only radiologist field is
    // not greyed out.
    legible.setColor(QPalette::Disabled, QPalette::Text, legible.color(QPalette::Active, QPalette::Text));
    m_radiologist->setPalette(legible);

    auto *header = new QGridLayout;
    header->setHorizontalSpacing(12);
    header->addWidget(m_name, 0, 0);
    header->addWidget(new QLabel(u"Folder No"_s), 0, 1, Qt::AlignRight);
    header->addWidget(m_folderNo, 0, 2);
    header->addWidget(m_studyDate, 1, 0);
    header->addWidget(new QLabel(u"XRay No"_s), 1, 1, Qt::AlignRight);
    header->addWidget(m_xrayNo, 1, 2);
    header->setColumnStretch(0, 1);
    header->setColumnMinimumWidth(2, 90);
    auto *radiologistRow = new QHBoxLayout;
    auto *radiologistLabel = new QLabel(u"Radiologist:"_s);
    radiologistLabel->setBuddy(m_radiologist);
    radiologistRow->addWidget(radiologistLabel);
    radiologistRow->addWidget(m_radiologist, 1);
    header->addLayout(radiologistRow, 2, 0, 1, 3);
    return header;
}

// The row of transport buttons, one of them down at a time.
QLayout *RecorderWindow::buildTransport()
{
    auto *transportRow = new QHBoxLayout;
    transportRow->setSpacing(4);
    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    // The loop index becomes the button id, the object name suffix and the array slot. kCaptions
    // must therefore follow the order of RecorderTransport::Button.
    for (int i = 0; i < RecorderTransport::ButtonCount; ++i) {
        auto *b = Ui::button(QString::fromLatin1(kCaptions[i]), u"OptSteuer(%1)"_s.arg(i), this);
        b->setCheckable(true);
        b->setMinimumSize(52, 34);
        // With tab focus only, a mouse click does not move keyboard focus onto the button.
        b->setFocusPolicy(Qt::TabFocus);
        group->addButton(b, i);
        transportRow->addWidget(b);
        m_buttons[std::size_t(i)] = b;
    }
    m_buttons[RecorderTransport::Rec]->setStyleSheet(u"QPushButton { color: #b00000; font-weight: bold; }"_s);
    // The group's own check mark is only provisional. render resets every button's checked state
    // from the transport's selection, so a selection the transport refuses does not stay checked.
    connect(group, &QButtonGroup::idClicked, this,
            [this](int id) { m_transport->select(RecorderTransport::Button(id)); });
    return transportRow;
}

// "Reset" and "Send".
QLayout *RecorderWindow::buildActions()
{
    m_clear = Ui::button(u"Reset"_s, u"cmdClear"_s, this);
    m_send = Ui::button(u"Send"_s, u"cmdSend"_s, this);
    // Reset only clears the transport. The changed signal then updates the widgets.
    connect(m_clear, &QPushButton::clicked, this, [this] { m_transport->reset(); });
    connect(m_send, &QPushButton::clicked, this, &RecorderWindow::SaveDictation);
    auto *actions = new QHBoxLayout;
    actions->addWidget(m_clear);
    actions->addStretch(1);
    actions->addWidget(m_send);
    return actions;
}

// The foot switch's port and its on and off buttons.
QWidget *RecorderWindow::buildFootSwitch()
{
    auto *footSwitch = new QGroupBox(u"Foot switch"_s, this);
    m_com1 = Ui::named<QRadioButton>(u"Option1"_s, u"Com 1"_s);
    m_com2 = Ui::named<QRadioButton>(u"Option2"_s, u"Com 2"_s);
    auto *on = Ui::button(u"Foot switch on"_s, u"Command8"_s, this);
    auto *off = Ui::button(u"Foot switch off"_s, u"Command10"_s, this);
    auto *switchRow = new QHBoxLayout(footSwitch);
    switchRow->addWidget(m_com1);
    switchRow->addWidget(m_com2);
    switchRow->addStretch(1);
    switchRow->addWidget(on);
    switchRow->addWidget(off);
    // Clicking a port opens it straight away, closing whichever port was open before.
    connect(m_com1, &QRadioButton::clicked, this, [this] { switchFootSwitchOn(1); });
    connect(m_com2, &QRadioButton::clicked, this, [this] { switchFootSwitchOn(2); });
    // Reopens the port chosen by the radio buttons, which is Com 1 unless Com 2 is checked.
    connect(on, &QPushButton::clicked, this, [this] { switchFootSwitchOn(chosenPort()); });
    connect(off, &QPushButton::clicked, this, &RecorderWindow::switchFootSwitchOff);
    return footSwitch;
}

RecorderWindow::~RecorderWindow()
{
    if (m_transport) {
        // Disconnects first, so changes the transport signals while closing its devices do not
        // reach render during destruction.
        m_transport->disconnect(this);
        m_transport->closeDevices();
    }
    // Covers a recorder deleted without passing through closeEvent.
    if (m_devices.footSwitch)
        m_devices.footSwitch->close();
}

void RecorderWindow::buildMenu()
{
    auto *bar = new QMenuBar(this);
    QMenu *options = bar->addMenu(u"&Options"_s);
    options->setObjectName(u"mnuOptions"_s);
    for (const MenuItem &item : kMenu) {
        QAction *action = options->addAction(QString::fromLatin1(item.caption));
        action->setObjectName(u"mnu"_s + QString::fromLatin1(item.caption));
        action->setShortcut(QKeySequence(item.keys));
        action->setShortcutContext(Qt::WindowShortcut);
        // "Stop" still gets its caption and shortcut, but it has no slot in m_menuActions, so
        // render never enables or disables it.
        if (item.button == RecorderTransport::Pause)
            continue; // "Stop" does nothing
        // Menu actions share the button's index, which lets render enable each one together with
        // its transport button.
        m_menuActions[std::size_t(item.button)] = action;
        const RecorderTransport::Button button = item.button;
        connect(action, &QAction::triggered, this, [this, button] { m_transport->select(button); });
    }
    m_menuSend = options->addAction(u"Send"_s);
    m_menuSend->setObjectName(u"mnuSend"_s);
    m_menuSend->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    m_menuSend->setShortcutContext(Qt::WindowShortcut);
    connect(m_menuSend, &QAction::triggered, this, [this] {
        // Sending is checked again here, because the shortcut calls this lambda directly and does
        // not pass through the Send button's enabled state.
        if (m_transport->sendEnabled())
            SaveDictation();
    });
    QAction *end = options->addAction(u"Ende"_s);
    end->setObjectName(u"mnuEnde"_s);
    end->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F12));
    end->setShortcutContext(Qt::WindowShortcut);
    // "Ende" has no menu item in kMenu, but it is stored under End so that render enables it with
    // that transport button.
    m_menuActions[RecorderTransport::End] = end;
    connect(end, &QAction::triggered, this, [this] { m_transport->select(RecorderTransport::End); });
    // This needs the QVBoxLayout set in the constructor, so buildMenu must run after the layout
    // exists.
    layout()->setMenuBar(bar);
}

void RecorderWindow::render()
{
    const RecorderTransport &t = *m_transport;
    for (int i = 0; i < RecorderTransport::ButtonCount; ++i) {
        const auto button = RecorderTransport::Button(i);
        m_buttons[std::size_t(i)]->setEnabled(t.isEnabled(button));
        m_buttons[std::size_t(i)]->setChecked(t.selected() == button);
        if (QAction *action = m_menuActions[std::size_t(i)])
            action->setEnabled(t.isEnabled(button));
    }
    m_send->setEnabled(t.sendEnabled());
    m_menuSend->setEnabled(t.sendEnabled());
    m_clear->setEnabled(t.resetEnabled());
    // A length of at least 1 keeps the bar's range from ever being 0 to 0, which QProgressBar
    // draws as a busy indicator.
    const qint64 length = std::max<qint64>(1, t.length());
    // The position is held inside the range. For example, a position of 0 with a length of 0
    // becomes range 0..1 with value 0.
    const qint64 position = std::clamp<qint64>(t.position(), 0, length);
    // The bar counts in milliseconds; an int holds some 24 days of dictation.
    m_progress->setRange(0, int(std::min<qint64>(length, std::numeric_limits<int>::max())));
    m_progress->setValue(int(std::min<qint64>(position, std::numeric_limits<int>::max())));
    // The text uses the raw values, not the clamped ones. A length of 1 or less is shown as a
    // total of "0:00.0".
    m_progress->setFormat(clockText(t.position()) + u" / "_s + clockText(t.length() > 1 ? t.length() : 0));
}

DictationHeader RecorderWindow::dictationHeader() const
{
    // The report window's values as they are now; once it is gone, as they were last.
    if (const auto *report = dynamic_cast<const VoiceReportHost *>(m_reportWindow.data()))
        m_lastHeader = report->dictationHeader();
    return m_lastHeader;
}

void RecorderWindow::showRecorderStatus(const QString &text)
{
    m_status->setText(text);
    // repaint draws the text straight away, so the status is visible even while a blocking prompt
    // or device call follows.
    m_status->repaint();
}

void RecorderWindow::PlayReceived()
{
    QString why;
    // Plays the file that the download wrote to Report.wav. The transport fills `why` when it
    // fails.
    if (!m_transport->playReceived(RecorderWorkFile(m_context.appFolder).path(), &why))
        showRecorderStatus(u"The dictation from the server cannot be played: "_s + why);
}

void RecorderWindow::dictationSent()
{
    // Set before close, so closeEvent does not ask whether to discard a dictation the server
    // already has.
    m_sent = true;
    // The host is looked up before the recorder closes and is told only after the close has gone
    // through.
    auto *report = dynamic_cast<VoiceReportHost *>(m_reportWindow.data());
    close();
    if (report)
        report->dictationSaved();
}

void RecorderWindow::start()
{
    RecorderWorkFile workFile(m_context.appFolder);
    // prepare also clears a downloaded Report.wav and sets aside another examination's unsent
    // dictation before this check.
    if (workFile.prepare(m_studyUid) == RecorderWorkFile::Opening::PendingForThisStudy) {
        // An earlier upload of this examination's dictation failed or timed out: it is offered
        // again instead of being replaced by the server's copy.
        QString why;
        if (m_transport->loadRecording(workFile.path(), &why)) {
            showRecorderStatus(kPendingStatus.toString());
            if (m_context.prompter.question(Caption, kPendingQuestion, Prompter::Buttons::YesNo)
                == Prompter::Answer::Yes)
                SaveDictation();
            // With a pending dictation no WAVLOAD is started, whatever the answer, so the server's
            // copy cannot overwrite the unsent one.
            return;
        }
        showRecorderStatus(u"The unsent dictation cannot be opened: "_s + why);
        return;
    }
    // An empty UID can reach this point, because prepare returns Nothing for it.
    if (m_studyUid.isEmpty())
        return; // no examination chosen yet: nothing to download
    startCommand(Command::WAVLOAD);
}

void RecorderWindow::startCommand(Command command)
{
    // Points the session's TargetWindow at this recorder before the command starts.
    m_context.session.TargetWindow = this;
    Ui::setBusy(*this);
    try {
        m_context.link.StartCommand(command);
    } catch (const std::exception &failure) {
        m_context.log.LogError(5, QString::fromLocal8Bit(failure.what()), u"frmRecordWave"_s);
        unsetCursor();
    }
}

void RecorderWindow::SaveDictation()
{
    const DictationHeader header = dictationHeader();
    // The header and UID are checked before anything is saved or stopped. A problem leaves the
    // recording exactly as it was.
    if (const QString problem = RecorderTransfer::sendingProblem(header, m_studyUid); !problem.isEmpty()) {
        m_context.prompter.warning(Caption, problem);
        return;
    }
    // Recording is paused first, so the device is no longer recording when its content is saved.
    if (m_transport->selected() == RecorderTransport::Rec)
        m_transport->select(RecorderTransport::Pause);

    RecorderWorkFile workFile(m_context.appFolder);
    // The device that recorded is the one saved: a dictation spoken in player mode is on "sound".
    const QString device = m_transport->recordedDevice();
    MediaControl &media = *m_devices.media;
    m_context.log.LogStatus(u"Saving File to Disc"_s);
    // A length of 0 means the device holds nothing to save.
    if (media.command(u"status "_s + device + u" length"_s).number() == 0) {
        // Nothing on the device: an earlier save closed it, and its upload may have failed.
        if (workFile.pendingUid() != m_studyUid) {
            m_context.prompter.warning(Caption, kNothingToSend);
            return;
        }
    } else {
        // The work file path is quoted because the application folder may contain spaces.
        const MediaControl::Reply saved
            = media.command(u"save "_s + device + u' ' + MediaCommand::quoted(workFile.path()));
        if (!saved.ok) {
            // Nothing goes out: an older Report.wav must not be sent in place of this dictation.
            m_context.prompter.error(Caption, u"The dictation could not be saved, so nothing was sent.\r\n\r\n"_s
                                                  + saved.error);
            return;
        }
        // The device is stopped and closed only after a successful save. markSaved then tells the
        // transport that the recording is on disk.
        media.command(u"stop "_s + device);
        media.command(u"close "_s + device);
        m_transport->markSaved();
        QString why;
        // A mark that cannot be written is only logged, and the upload still starts. Without the
        // mark, a failed upload is not offered again the next time the recorder opens.
        if (!workFile.markPending(m_studyUid, &why))
            m_context.log.LogStatus(why);
    }
    m_context.log.LogStatus(u"File saved"_s);
    m_context.log.LogStatus(u"Call OpenConnection"_s);
    // The upload runs through the link from here. dictationSent closes the window once it is
    // confirmed.
    startCommand(Command::WAVSEND);
}

int RecorderWindow::chosenPort() const
{
    return m_com2->isChecked() ? 2 : 1;
}

void RecorderWindow::switchFootSwitchOn(int port)
{
    FootSwitch &footSwitch = *m_devices.footSwitch;
    // Any port already open is closed first, so switching between Com 1 and Com 2 never leaves two
    // ports open.
    footSwitch.close();
    // FootSwitchPorts maps the port number to a device name using a file in the application
    // folder, as the warning below explains to the user.
    const QString device = FootSwitchPorts::device(m_context.appFolder, port);
    QString why;
    if (!footSwitch.open(device, &why)) {
        // The list of ports available on this computer goes into the warning so the user can
        // correct that file.
        const QString ports = FootSwitchPorts::available().join(u", "_s);
        m_context.prompter.warning(
            Caption, u"The foot switch cannot be used: Com %1 (%2) cannot be opened (%3).\r\n\r\n"_s.arg(port).arg(device, why)
                         + u"The recorder works with the mouse and the keyboard as before. "_s
                         + (ports.isEmpty() ? u"This computer offers no serial port. "_s
                                            : u"Serial ports of this computer: "_s + ports + u". "_s)
                         + FootSwitchPorts::FileName + u" in the program folder names the device of Com 1 on its"
                                                       u" first line and of Com 2 on its second."_s);
        showRecorderStatus(u"Foot switch off"_s);
        return;
    }
    showRecorderStatus(u"Foot switch on: "_s + device);
}

void RecorderWindow::switchFootSwitchOff()
{
    m_devices.footSwitch->close();
    showRecorderStatus(u"Foot switch off"_s);
}

void RecorderWindow::closeEvent(QCloseEvent *event)
{
    // The question is asked only for a recording that was neither sent nor saved, and it defaults
    // to No. Anything other than Yes keeps the window open.
    if (!m_sent && m_transport->hasUnsavedRecording()
        && m_context.prompter.question(Caption, kDiscardQuestion, Prompter::Buttons::YesNoDefaultNo)
               != Prompter::Answer::Yes) {
        event->ignore();
        return;
    }
    // Devices are released before the base class accepts the event. With WA_DeleteOnClose, the
    // destructor then runs as well.
    m_transport->closeDevices();
    m_devices.footSwitch->close();
    QWidget::closeEvent(event);
}

RecorderWindow *openVoiceRecorder(const TaskContext &context, const VoiceReport &report, QWidget *reportWindow,
                                  RecorderDevices devices)
{
    // The recorder is parented to the report's top-level window, or to the active window when
    // there is no report window. The Qt::Window flag keeps it a separate window.
    QWidget *parent = reportWindow ? reportWindow->window() : QApplication::activeWindow();
    auto *recorder
        = new RecorderWindow(context, report, context.session.StudyUid, reportWindow, std::move(devices), parent);
    // A closed recorder deletes itself, so callers must not keep the returned pointer after it
    // closes.
    recorder->setAttribute(Qt::WA_DeleteOnClose);
    recorder->show();
    // start runs after show, so its prompts appear over a recorder the user can already see.
    recorder->start();
    return recorder;
}
