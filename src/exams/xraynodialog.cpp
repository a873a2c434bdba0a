/*
 * Lets the user fill the X-ray number pool over a range of numbers. The constructor connects to
 * the pool database named by XRayPoolSettings, and load() proposes the number after the highest
 * free one as the start. Create runs createRange on the GUI thread. Its keepGoing callback
 * processes events after each number, so the label shows progress and the window can be closed.
 * m_running turns away a nested second run, and reject sets m_stop, which the next keepGoing call
 * reports.
 */
#include "xraynodialog.h"

#include "xraypool.h"

#include "core/apptitle.h"
#include "core/prompter.h"
#include "core/session.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView kFailureTitle = u"Insert";
constexpr QStringView kNotInserted = u"Recordset not inserted";
constexpr QStringView kDone = u"Done";

// A whole number as typed; nothing for anything else.
std::optional<std::int64_t> wholeNumber(const QString &text)
{
    // Surrounding spaces are dropped: " 42 " gives 42, while "4.2", "" or "12a" give nothing.
    bool ok = false;
    const std::int64_t value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(value) : std::nullopt;
}

} // namespace

XRayNoDialog::XRayNoDialog(const TaskContext &context, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_context(context)
    , m_database(std::make_unique<XRayPoolDatabase>(
          XRayPoolSettings::read(context.appFolder).connectionText(context.session.ServerHost)))
{
    setObjectName(u"frmXrayNo"_s);
    setWindowTitle(Caption.toString());
    setWindowIcon(QApplication::windowIcon());
    setModal(true);

    m_start = Ui::named<QLineEdit>(u"txtStart"_s, this);
    m_end = Ui::named<QLineEdit>(u"txtEnd"_s, this);
    m_create = Ui::button(u"Create XRay Numbers"_s, u"Command1"_s, this);
    m_create->setDefault(true);
    m_last = Ui::named<QLabel>(u"x1"_s, this);
    m_last->setMinimumWidth(90);
    QFont bold = m_last->font();
    bold.setBold(true);
    m_last->setFont(bold);

    auto *form = new QFormLayout;
    form->addRow(u"Start :"_s, m_start);
    form->addRow(u"End :"_s, m_end);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->setSpacing(12);
    layout->addLayout(form);
    layout->addWidget(m_create);
    layout->addWidget(m_last, 0, Qt::AlignHCenter);
    setFixedWidth(300);

    connect(m_create, &QPushButton::clicked, this, &XRayNoDialog::onCreate);
    // load runs inside the constructor, so a connection error is shown before the dialog appears.
    load();
}

XRayNoDialog::~XRayNoDialog() = default;

void XRayNoDialog::load()
{
    QString error;
    // A highest free number of 5000 makes the start 5001; a result of 0 leaves the start empty.
    const std::optional<std::int64_t> highest = m_database->highestFree(&error);
    if (!highest) {
        // The dialog stays open: the user sees why, and may type a range once the database is back.
        m_context.prompter.error(kFailureTitle, error);
        return;
    }
    // Without a free number there is nothing to continue from: the start is left to the user.
    m_start->setText(*highest > 0 ? QString::number(*highest + 1) : QString());
}

void XRayNoDialog::onCreate()
{
    // keepGoing processes events, so a click can reach this slot again while a range runs; the
    // flag turns that second call away.
    if (m_running)
        return;
    const std::optional<std::int64_t> start = wholeNumber(m_start->text());
    const std::optional<std::int64_t> end = wholeNumber(m_end->text());
    if (!start || !end) {
        // Start is checked first, so when both values fail only Start is named.
        m_context.prompter.error(kFailureTitle, u"The value of '%1' is not a whole number: '%2'"_s.arg(
                                                    !start ? u"Start :"_s : u"End :"_s, !start ? m_start->text() : m_end->text()));
        return;
    }
    m_running = true;
    m_stop = false;
    m_create->setEnabled(false);
    // alive turns null if the dialog is deleted while events are processed; keepGoing then stops
    // the loop, and nothing of the dialog is touched after createRange returns.
    const QPointer<XRayNoDialog> alive(this);
    XRayPoolDatabase::Progress progress;
    // notInserted fires when the insert ran without reporting exactly one row; inserted still
    // follows for the same number, so the label shows it.
    progress.notInserted = [this](std::int64_t) { m_context.prompter.error(AppTitle, kNotInserted); };
    progress.inserted = [this](std::int64_t n) {
        m_last->setText(QString::number(n));
        m_last->repaint();
    };
    // alive is captured by reference, which holds because the lambda is called only during
    // createRange, while alive exists.
    progress.keepGoing = [this, &alive] {
        // The label updates and the window answers while a long range runs.
        QCoreApplication::processEvents();
        return alive && !m_stop;
    };
    QString error;
    const XRayPoolDatabase::Result result = m_database->createRange(*start, *end, progress, &error);
    if (!alive)
        return;
    m_running = false;
    m_create->setEnabled(true);
    switch (result) {
    case XRayPoolDatabase::Result::Done:
        // The connection is closed after a full run, and the next Create opens it again. A Start
        // above End runs no number at all and also ends here as Done.
        m_database->close();
        m_context.prompter.plain(AppTitle, kDone);
        break;
    case XRayPoolDatabase::Result::Failed:
        m_context.prompter.error(kFailureTitle, error);
        break;
    case XRayPoolDatabase::Result::Stopped:
        break;
    }
}

void XRayNoDialog::reject()
{
    // Closing while a range runs stops it after the number in hand.
    m_stop = true;
    QDialog::reject();
}
