/*
 * Sets up a whole client program for GUI tests and acts on it as a user would: a Desk writes the
 * program's files, points its session at a test server and shows the main window, while the free
 * functions build list replies, type into fields, click rows, read columns and act on a modal
 * dialog once it is up.
 */
#include "desk.h"

#include "app/clientprogram.h"
#include "app/tlsini.h"
#include "support/testtls.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

Desk::Desk(quint16 port, const QMap<QString, QByteArray> &files, bool rights)
{
    // The files go into the desk's folder before the main window, which is given that folder, is
    // made.
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QFile file(QDir(dir.path()).filePath(it.key()));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(it.key()));
        file.write(it.value());
    }
    // A server started over TLS is reached as a workstation of the department would reach it.
    if (TestTls::isSecure(port)) {
        // The client's TLS files are read back the way the program reads them; any problem ends
        // the test at once.
        TestTls::equipClient(dir.path());
        session.state<LinkSecurity>() = TlsIni::read(dir.path());
        if (!session.state<LinkSecurity>().problem.isEmpty())
            qFatal("the desk's TLS files: %s", qPrintable(session.state<LinkSecurity>().problem));
    }
    session.settings.MainServerHost = u"127.0.0.1"_s;
    session.settings.MainServerPort = port;
    session.settings.ConnectTimeout = 5;
    session.settings.CommandTimeout = 5;
    // Both rights follow the one flag.
    session.RightUtilities = session.RightStatistics = rights;
    log.ensureFolder();
    main = std::make_unique<MainWindow>(session, prompts, log, dialogs, dir.path(), MainWindow::ConfigStep{});
    installAllTasks(*main);
    // Offscreen there is no window manager to activate the window, so a fixed size and a plain
    // show are enough.
    if (QGuiApplication::platformName() == u"offscreen"_s) {
        main->resize(1280, 800);
        main->show();
    } else {
        // On a desk, as the program opens it: maximised, and active once the window manager says so.
        main->showMaximized();
        if (!QTest::qWaitForWindowActive(main.get()))
            qFatal("the main window did not become active on the desk");
    }
}

Desk::~Desk() = default;

bool Desk::trigger(MenuId item)
{
    // A menu item is found by its action's object name, item.control; a missing one ends the test,
    // a disabled one returns false without being triggered.
    auto *action = main->findChild<QAction *>(QString(item.control));
    if (!action)
        qFatal("no menu item %s", item.control.data());
    if (!action->isEnabled())
        return false;
    action->trigger();
    return true;
}

QByteArray listReply(const QList<QByteArray> &records)
{
    // E.g. {"a|1", "b|2"} gives "CMDDATA\r\na|1\r\nb|2\r\n/CMDDATA\r\n"; no records give just the
    // two marker lines.
    QByteArray reply = "CMDDATA\r\n";
    for (const QByteArray &r : records)
        reply += r + "\r\n";
    return reply + "/CMDDATA\r\n";
}

void leave(QWidget *field)
{
    // The focus-out is sent straight to the field, as a Tab away would send it, without moving the
    // focus.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(field, &out);
}

void enter(QWidget *window, const QString &edit)
{
    // An edit is "<name>=<text>", split at the first '=', e.g. "Amount=42"; for a combo box a text
    // of "#2" picks index 2 instead of typing.
    const qsizetype eq = edit.indexOf(u'=');
    const QString name = edit.left(eq);
    const QString text = edit.mid(eq + 1);
    QLineEdit *field = nullptr;
    if (auto *combo = window->findChild<QComboBox *>(name)) {
        if (text.startsWith(u'#')) {
            combo->setCurrentIndex(text.mid(1).toInt());
            return;
        }
        field = combo->lineEdit();
        if (!field)
            qFatal("combo box %s is not editable", qPrintable(name));
    } else {
        field = child<QLineEdit>(window, name);
    }
    // The old text is removed by a Backspace key press and the new one typed key by key, so the
    // field gets the input as a user's keys rather than as set text.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    leave(field);
}

void enterAll(QWidget *window, const QStringList &edits)
{
    for (const QString &e : edits)
        enter(window, e);
}

void clickRow(QTreeWidget *list, int row)
{
    QTreeWidgetItem *item = list->topLevelItem(row);
    if (!item)
        qFatal("no row %d", row);
    // The click lands at the centre of the row's rectangle on the viewport.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

QStringList column(const QTreeWidget *list, int field)
{
    QStringList values;
    // Top-level rows only, in order.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        values.append(list->topLevelItem(i)->text(field));
    return values;
}

void whenModal(const QString &name, std::function<void(QWidget *)> act)
{
    auto *poll = new QTimer(qApp);
    poll->setInterval(10);
    // Polls every 10 ms until the named widget is the active modal one with no prompt box over it;
    // the timer then stops and deletes itself and act runs once. Until then it keeps polling.
    QObject::connect(poll, &QTimer::timeout, qApp, [poll, name, act = std::move(act)] {
        // Behind a message box the user cannot reach the dialog.
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal->objectName() != name || PromptRecorder::boxIsUp())
            return;
        poll->stop();
        poll->deleteLater();
        act(modal);
    });
    poll->start();
}
