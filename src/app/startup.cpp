/*
 * Drives program start in a fixed order: debug switch from the arguments, a check of the log
 * folder, Client.ini read until it succeeds, link security from Tls.ini, the department list, and
 * last the splash window that goes on with the single-instance check. run wraps these steps so a
 * std::exception is logged and reported as a false return. The configuration step defaults to a
 * modal ConfigWindow on the session settings and can be replaced through setConfigStep.
 */
#include "startup.h"

#include "clientini.h"
#include "configwindow.h"
#include "core/logbook.h"
#include "core/session.h"
#include "singleinstance.h"
#include "splashwindow.h"
#include "tlsini.h"

#include <QDir>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView kRoutine = u"Main";
constexpr QStringView kReadIniRoutine = u"ReadINI";
constexpr std::int32_t kErrFileAccess = 75;
constexpr std::int32_t kErrInternal = 51;

constexpr QStringView kDepartmentNames[] = {u"B3", u"CT-Scan", u"Mobile", u"Ultrasound", u"MRI", u"Trauma", u"Lodox"};

} // namespace

Startup::Startup(Session &session, Prompter &prompter, LogBook &log, const QString &appFolder)
    : m_session(session)
    , m_prompter(prompter)
    , m_log(log)
    , m_appFolder(appFolder)
    , m_instance(std::make_unique<SingleInstance>(appFolder))
{
    // The default step blocks in the config dialog; the loop in runSteps then rereads Client.ini.
    m_configStep = [this] {
        ConfigWindow window(m_session.settings, m_prompter, m_appFolder);
        window.exec();
    };
}

Startup::~Startup() = default;

void Startup::setConfigStep(ConfigStep step)
{
    m_configStep = std::move(step);
}

bool Startup::run(const QStringList &arguments)
{
    try {
        return runSteps(arguments);
    } catch (const std::exception &e) {
        m_log.LogError(kErrInternal, QString::fromLocal8Bit(e.what()), kRoutine);
        return false;
    }
}

bool Startup::runSteps(const QStringList &arguments)
{
    // Any argument at all switches debug mode on; its text does not matter.
    if (!arguments.isEmpty())
        m_session.DebugMode = true;

    if (!m_log.ensureFolder()) {
        m_log.LogError(kErrFileAccess,
                       u"Path/File access error ("_s + QDir::toNativeSeparators(m_log.folder()) + u")"_s, kRoutine);
        return false;
    }

    // Nothing works without a server to talk to: keep asking until Client.ini can be read.
    for (ClientIni::Result read = ReadINI(m_session, m_appFolder); !read.ok();
         read = ReadINI(m_session, m_appFolder)) {
        // Each failed read is logged with the reader's own number and text before the user is
        // asked again.
        m_log.LogError(read.number, read.text, kReadIniRoutine);
        m_configStep();
    }

    // Read with Client.ini: how the servers are reached (clear text unless Tls.ini says TLS).
    m_session.state<LinkSecurity>() = TlsIni::read(m_appFolder);

    QStringList departments;
    for (QStringView name : kDepartmentNames)
        departments.append(name.toString());
    m_session.DepartmentNames = departments;

    // The splash is kept in m_splash so it outlives run; it borrows the single-instance object
    // owned here.
    m_splash = std::make_unique<SplashWindow>(m_prompter, m_log, *m_instance, m_appFolder);
    m_splash->show();
    return true;
}
