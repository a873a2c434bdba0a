/*
 * Implements the shared table window. It lays a fixed-size panel and its list out in twips scaled
 * to the screen, and keeps the Edit flag and the chosen row for the add/edit dialog. It runs one
 * modal dialog at a time. A save registers the window as the session's target, marks the dialog as
 * saving and starts the update or insert command. The link's busyEnded signal clears the cursor
 * and lets the dialog save again.
 */
#include "tablewindow.h"

#include "tablelist.h"

#include "core/session.h"
#include "link/commandlink.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QResizeEvent>

#include <cmath>

using namespace Qt::StringLiterals;

TableWindow::TableWindow(const TaskContext &context, const QString &name, const QString &caption, const Geometry &geometry,
                         QWidget *parent)
    : QWidget(parent)
    , m_desk(taskDesk(context))
    , m_context(context)
    , m_geometry(geometry)
{
    setObjectName(name);
    setWindowTitle(caption);
    setWindowIcon(QApplication::windowIcon());
    setAutoFillBackground(true);
    QPalette grey = palette();
    grey.setColor(QPalette::Window, QColor(0xE4, 0xE4, 0xE4));
    setPalette(grey);

    m_panel = new QWidget(this);
    m_panel->setObjectName(u"pBox"_s);

    connect(&m_context.link, &CommandLink::busyEnded, this, [this] { unsetCursor(); });
}

TableWindow::~TableWindow()
{
    // A dialog left open goes with its table.
    if (m_dialog)
        delete m_dialog.data();
}

int TableWindow::twips(int value) const
{
    // At 96 dpi, 1440 twips give 96 pixels and 15 twips give 1; lround rounds halves away from
    // zero.
    return int(std::lround(double(value) * logicalDpiX() / 1440.0));
}

void TableWindow::setList(TableList *list)
{
    m_list = list;
    m_list->setParent(m_panel);
    layoutPanel();
}

void TableWindow::clearRows()
{
    m_list->clearRows();
    m_chosen.reset();
}

void TableWindow::becomeTarget()
{
    m_context.session.TargetWindow = this;
}

void TableWindow::editEntry()
{
    setEditing(true);
    openEditor();
}

void TableWindow::newEntry()
{
    setEditing(false);
    openEditor();
}

void TableWindow::showContextMenu(const QPoint &globalPos)
{
    m_desk.showContextMenu(globalPos);
}

void TableWindow::openDialog(TableDialog *dialog)
{
    connect(dialog, &TableDialog::saveRequested, this, &TableWindow::save);
    connect(&m_context.link, &CommandLink::busyEnded, dialog, [dialog] { dialog->setSaving(false); });
    // Any earlier dialog is closed, and so deleted, before the pointer moves to the new one.
    closeDialog();
    m_dialog = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setWindowIcon(windowIcon());
    dialog->show();
}

void TableWindow::startSave(Command update, Command insert)
{
    // Registering comes first, so the command's start handler finds this window's entry through
    // the session.
    becomeTarget();
    m_dialog->setSaving(true);
    m_context.link.StartCommand(m_edit ? update : insert);
}

void TableWindow::closeDialog()
{
    if (m_dialog)
        m_dialog->close();
}

void TableWindow::showTable()
{
    // Only the first showing maximizes; a later reload leaves the window as the user arranged it.
    if (isVisible())
        return;
    auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget());
    if (!frame) {
        showMaximized();
        return;
    }
    frame->setWindowFlags(frame->windowFlags() & ~Qt::WindowMinimizeButtonHint);
    frame->showMaximized();
}

void TableWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPanel();
}

void TableWindow::layoutPanel()
{
    if (!m_list)
        return;
    const int panelWidth = m_geometry.panelPixels.width() - twips(m_geometry.panelLessTwips.width());
    const int panelHeight = m_geometry.panelPixels.height() - twips(m_geometry.panelLessTwips.height());
    // Centred, then moved up and left a little; never off the window's top left.
    const int left = std::max(0, (width() - panelWidth) / 2 + twips(m_geometry.offsetTwips.x()));
    const int top = std::max(0, (height() - panelHeight) / 2 + twips(m_geometry.offsetTwips.y()));
    m_panel->setGeometry(left, top, panelWidth, panelHeight);
    const int inset = twips(m_geometry.listInsetTwips);
    const int less = twips(m_geometry.listLessTwips);
    m_list->setGeometry(inset, inset, panelWidth - less, panelHeight - less);
    setColumnWidths(m_list->width());
}
