/*
 * Shows a frameless, fixed-size splash with the product name, version and an optional picture from
 * the application folder, and uses it as the gate for the single-instance check. Each showing
 * starts a 500 ms timer whose first tick claims the instance; when the program runs alone it shows
 * a wait cursor and emits handOverReady. Another running copy, a failed claim or an exception ends
 * in a message or log entry and closes the splash instead. Closing stops the timer and clears the
 * loaded flag, so the next showing runs the check again.
 */
#include "splashwindow.h"

#include "core/apptitle.h"
#include "core/logbook.h"
#include "core/prompter.h"
#include "singleinstance.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView kRoutine = u"Splash_Timer";
constexpr QStringView kPictureFile = u"Zel.bmp";
constexpr int kTimerInterval = 500; // ms
// Error number logged for a std::exception thrown during the timer tick.
constexpr std::int32_t kErrInternal = 51;

constexpr QStringView kStyle = uR"(
#splashFrame {
    border: 1px solid #3d5f85;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #dfe9f4);
}
#splashBand { background: #1f4e79; }
#lblProductName { color: #1f4e79; }
#lblVersion { color: #44546a; }
#lblSubtitle { color: #6b7b8c; }
#splashRule { background: #b7c8da; }
)";

} // namespace

SplashWindow::SplashWindow(Prompter &prompter, LogBook &log, SingleInstance &instance, const QString &appFolder,
                           int major, int minor, int revision, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_prompter(prompter)
    , m_log(log)
    , m_instance(instance)
{
    setObjectName(u"fSplash"_s);
    setWindowTitle(captionFor(major, minor, revision));
    setStyleSheet(kStyle.toString());

    auto *frame = new QFrame(this);
    frame->setObjectName(u"splashFrame"_s);

    auto *band = new QFrame(frame);
    band->setObjectName(u"splashBand"_s);
    band->setFixedHeight(8);

    m_image = new QLabel(frame);
    m_image->setObjectName(u"Image1"_s);
    m_image->setFixedSize(112, 112);
    m_image->setScaledContents(true);
    const QString picture = QDir(appFolder).filePath(kPictureFile.toString());
    // A missing file gives a null pixmap without trying to load it; the image label is then hidden
    // and the texts take the centre alone.
    const QPixmap pixmap = QFile::exists(picture) ? QPixmap(picture) : QPixmap();
    if (pixmap.isNull())
        m_image->hide();
    else
        m_image->setPixmap(pixmap);

    auto *product = new QLabel(AppTitle.toString(), frame);
    product->setObjectName(u"lblProductName"_s);
    QFont productFont = product->font();
    productFont.setPointSize(28);
    productFont.setBold(true);
    product->setFont(productFont);

    auto *version = new QLabel(versionText(major, minor, revision), frame);
    version->setObjectName(u"lblVersion"_s);
    QFont versionFont = version->font();
    versionFont.setPointSize(11);
    version->setFont(versionFont);

    auto *subtitle = new QLabel(u"Radiology Department Client"_s, frame);
    subtitle->setObjectName(u"lblSubtitle"_s);

    auto *rule = new QFrame(frame);
    rule->setObjectName(u"splashRule"_s);
    rule->setFixedHeight(1);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addStretch();
    texts->addWidget(product);
    texts->addWidget(version);
    texts->addSpacing(14);
    texts->addWidget(rule);
    texts->addWidget(subtitle);
    texts->addStretch();

    auto *body = new QHBoxLayout;
    body->setContentsMargins(24, 0, 24, 0);
    body->setSpacing(20);
    body->addStretch();
    body->addWidget(m_image, 0, Qt::AlignVCenter);
    body->addLayout(texts);
    body->addStretch();

    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    frameLayout->setSpacing(0);
    frameLayout->addWidget(band);
    frameLayout->addLayout(body, 1);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);

    // The size is fixed before centring, so rect() already has its final size when the offset from
    // the screen centre is computed.
    setFixedSize(420, 260);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    m_timer = new QTimer(this);
    m_timer->setObjectName(u"Timer1"_s);
    m_timer->setInterval(kTimerInterval);
    connect(m_timer, &QTimer::timeout, this, &SplashWindow::onTimer);
}

// The revision is padded to two digits but never cut: 3, 1, 7 gives "Version 3.1.07", and 3, 1,
// 123 gives "Version 3.1.123".
QString SplashWindow::versionText(int major, int minor, int revision)
{
    return u"Version "_s + QString::number(major) + u'.' + QString::number(minor) + u'.'
           + QString::number(revision).rightJustified(2, u'0');
}

QString SplashWindow::captionFor(int major, int minor, int revision)
{
    return AppTitle + u' ' + versionText(major, minor, revision);
}

void SplashWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Every showing is a fresh load (a logoff shows the splash again): the hand-over runs anew.
    if (!m_loaded) {
        m_loaded = true;
        // Clears the wait cursor left from an earlier hand-over before the check runs again.
        unsetCursor();
        m_timer->start();
    }
}

void SplashWindow::closeEvent(QCloseEvent *event)
{
    // A splash closed before its first tick must not start the hand-over afterwards.
    m_timer->stop();
    // Clearing the flag lets the next showEvent restart the timer.
    m_loaded = false;
    QWidget::closeEvent(event);
}

void SplashWindow::mousePressEvent(QMouseEvent *event)
{
    // Any mouse press closes the splash; before the first tick this also stops the timer, so no
    // hand-over follows.
    event->accept();
    close();
}

void SplashWindow::onTimer()
{
    // Only the first tick does anything; stopping first also keeps a tick from sneaking in while a
    // message box below runs its own event loop.
    m_timer->stop();
    try {
        switch (m_instance.claim()) {
        case SingleInstance::State::Alone:
            break;
        case SingleInstance::State::AnotherCopyRuns:
            m_prompter.information(AppTitle, u"Your can only run one instance of '"_s + AppTitle + u"'"_s);
            close();
            return;
        case SingleInstance::State::Failed:
            // A failed claim is only logged, with the instance's own error number and text; no
            // message box is shown.
            m_log.LogError(m_instance.errorNumber(), m_instance.errorText(), kRoutine);
            close();
            return;
        }
        // The wait cursor is set and repaint draws the window at once, before handOverReady's
        // receivers take over.
        setCursor(Qt::WaitCursor);
        repaint();
        emit handOverReady();
    } catch (const std::exception &e) {
        m_log.LogError(kErrInternal, QString::fromLocal8Bit(e.what()), kRoutine);
        close();
    }
}
