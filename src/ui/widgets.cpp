#include "widgets.h"

#include <QComboBox>
#include <QEvent>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>

namespace Ui {

namespace {

// One filter for every field: on focus-in the field's text is selected once the focus has settled
// (a mouse press would otherwise place the cursor and undo the selection).
class SelectAllFilter : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn) {
            if (auto *edit = qobject_cast<QLineEdit *>(watched))
                QTimer::singleShot(0, edit, &QLineEdit::selectAll);
        }
        return QObject::eventFilter(watched, event);
    }
};

// Watches one widget for its next hide, once.
class HideWatch : public QObject
{
public:
    HideWatch(QWidget &watched, QObject &context, std::function<void()> act)
        : QObject(&watched), m_context(&context), m_act(std::move(act))
    {
        watched.installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide || event->type() == QEvent::Close) {
            watched->removeEventFilter(this);
            // After the hide has been dealt with, as the workspace activates the next window.
            if (m_context) {
                QTimer::singleShot(0, m_context.data(), std::move(m_act));
            }
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QObject> m_context;
    std::function<void()> m_act;
};

} // namespace

void whenHidden(QWidget &watched, QObject &context, std::function<void()> act)
{
    new HideWatch(watched, context, std::move(act));
}

QPushButton *button(const QString &caption, const QString &name, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

QLineEdit *lockedField(const QString &name, QWidget *parent, Qt::FocusPolicy focus)
{
    auto *field = named<QLineEdit>(name, parent);
    field->setReadOnly(true);
    field->setFocusPolicy(focus);
    QPalette grey = field->palette();
    grey.setColor(QPalette::Base, QColor(0xE0, 0xE0, 0xE0));
    field->setPalette(grey);
    return field;
}

QDialogButtonBox *buttonBox(QWidget *parent,
                            std::initializer_list<std::pair<QPushButton *, QDialogButtonBox::ButtonRole>> buttons)
{
    auto *box = new QDialogButtonBox(parent);
    for (const auto &[b, role] : buttons)
        box->addButton(b, role);
    return box;
}

void tabOrder(const QList<QWidget *> &widgets)
{
    for (qsizetype i = 1; i < widgets.size(); ++i)
        QWidget::setTabOrder(widgets.at(i - 1), widgets.at(i));
}

void selectAllOnFocus(QWidget *field)
{
    QWidget *edit = field;
    if (auto *combo = qobject_cast<QComboBox *>(field); combo && combo->lineEdit())
        edit = combo->lineEdit();
    // The filter lives as long as the field.
    edit->installEventFilter(new SelectAllFilter(edit));
}

void setBusy(QWidget &window)
{
    window.setCursor(Qt::WaitCursor);
}

void clearBusy(QWidget &window)
{
    window.unsetCursor();
}

void closeTaskWindow(QWidget &window)
{
    if (auto *frame = qobject_cast<QMdiSubWindow *>(window.parentWidget()))
        frame->close();
    else
        window.close();
}

} // namespace Ui
