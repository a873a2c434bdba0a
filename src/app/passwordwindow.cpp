/*
 * Runs the modal password-change dialog: the user types the old password and the new one twice,
 * and OK sends them to the logon server through a LogonExchange. The constructor marks the session
 * logged off, and onAnswer accepts the dialog only when the protocol's reaction leaves the session
 * logged on (Accepted or Changed). MustChangeEnds sets the must-change state and rejects. Cancel
 * and a missing response both reject, the latter after an error message that carries the
 * exchange's secure-link failure text when there is one.
 */
#include "passwordwindow.h"

#include "logonexchange.h"
#include "logonprotocol.h"
#include "core/apptitle.h"
#include "core/session.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
constexpr QStringView kMismatch = u"New password and password-confirmation must be the same!";
constexpr QStringView kNoResponse = u"No response from 'LogonServer', please call service!";

QLineEdit *passwordField(QWidget *parent, const QString &name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setEchoMode(QLineEdit::Password);
    edit->setMinimumWidth(200);
    return edit;
}
} // namespace

PasswordWindow::PasswordWindow(Session &session, Prompter &prompter, QWidget *parent)
    : QDialog(parent)
    , m_session(session)
    , m_prompter(prompter)
{
    setObjectName(u"fPwdChange"_s);
    setWindowTitle(u"Change password"_s);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setModal(true);

    m_old = passwordField(this, u"txtOldPassword"_s);
    m_new = passwordField(this, u"txtPassword"_s);
    m_confirm = passwordField(this, u"txtPassword2"_s);
    auto *form = new QFormLayout;
    form->addRow(u"Old Password:"_s, m_old);
    form->addRow(u"New Password:"_s, m_new);
    form->addRow(u"Confirm Password:"_s, m_confirm);

    m_ok = new QPushButton(u"OK"_s, this);
    m_ok->setObjectName(u"cmdOK"_s);
    m_ok->setDefault(true);
    // OK starts disabled; updateOk enables it once both new-password fields hold text, while the
    // old password may stay empty.
    m_ok->setEnabled(false);
    auto *cancel = new QPushButton(u"Cancel"_s, this);
    cancel->setObjectName(u"cmdCancel"_s);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(m_ok, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    connect(m_ok, &QPushButton::clicked, this, &PasswordWindow::onOk);
    // m_ws is assigned further down this constructor, but the lambda only runs on a click after
    // construction, so it is set by then.
    connect(cancel, &QPushButton::clicked, this, [this] {
        m_ws->close();
        m_session.LoggedIn = LoginState::LoggedOff;
        reject();
    });
    connect(m_new, &QLineEdit::textChanged, this, &PasswordWindow::updateOk);
    connect(m_confirm, &QLineEdit::textChanged, this, &PasswordWindow::updateOk);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setFixedSize(sizeHint());
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    m_ws = new LogonExchange(this);
    connect(m_ws, &LogonExchange::answered, this, &PasswordWindow::onAnswer);
    connect(m_ws, &LogonExchange::noResponse, this, [this] {
        const QString secure = m_ws->secureFailure();
        m_prompter.error(AppTitle, secure.isEmpty() ? kNoResponse.toString() : kNoResponse.toString() + u'\n' + secure);
        reject();
    });

    // The session counts as logged off until an answer says otherwise, so closing the dialog any
    // other way leaves it logged off.
    m_session.LoggedIn = LoginState::LoggedOff;
}

void PasswordWindow::updateOk()
{
    m_ok->setEnabled(!m_new->text().isEmpty() && !m_confirm->text().isEmpty());
}

void PasswordWindow::onOk()
{
    // Clearing both fields fires textChanged, so updateOk disables OK again until both are
    // retyped.
    if (m_new->text() != m_confirm->text()) {
        m_prompter.warning(AppTitle, kMismatch);
        m_new->clear();
        m_confirm->clear();
        m_new->setFocus(Qt::OtherFocusReason);
        return;
    }
    LogonProtocol::Request request{m_session.UserName, m_old->text(), m_new->text(),
                                   QString::fromLatin1(LogonProtocol::PasswordApplication),
                                   LogonProtocol::computerName()};
    // The request goes to the session's server on the logon port, split into the protocol's
    // pieces, over the link security read from Tls.ini.
    m_ws->start(m_session.ServerHost, m_session.settings.LogonPort, LogonProtocol::pieces(request),
                m_session.state<LinkSecurity>());
}

void PasswordWindow::onAnswer(const QByteArray &text)
{
    using LogonProtocol::Outcome;
    m_ws->close();
    const LogonProtocol::Reaction reaction = LogonProtocol::passwordReaction(LogonProtocol::readAnswer(text));
    // Other outcomes leave LoggedIn as it was, which after the constructor is logged off.
    if (reaction.outcome == Outcome::Accepted || reaction.outcome == Outcome::Changed)
        m_session.LoggedIn = LoginState::LoggedOn;
    else if (reaction.outcome == Outcome::MustChangeEnds)
        m_session.LoggedIn = LoginState::PasswordMustChange;
    if (!reaction.message.isEmpty())
        m_prompter.show(reaction.icon, AppTitle.toString(), reaction.message);
    // Stays keeps the dialog open for another try, after any message has been shown.
    if (reaction.outcome == Outcome::Stays)
        return;
    if (m_session.LoggedIn == LoginState::LoggedOn)
        accept();
    else
        reject();
}
