/*
 * Builds the two period date boxes on a window's form and checks them before a statistic is asked
 * for. The constructor finds the boxes by name, adds them as form rows and installs this object as
 * their event filter. The filter rewrites a date that parses into the short format when focus
 * leaves a box. check parses both boxes again with the same parser and hands the dates back only
 * when both are valid.
 */
#include "periodfields.h"

#include "statrequests.h"

#include "core/apptitle.h"
#include "core/prompter.h"
#include "ui/widgets.h"

#include <QEvent>
#include <QFormLayout>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace {
constexpr QStringView kStart = u"Start Date";
constexpr QStringView kEnd = u"End Date";
} // namespace

QString PeriodFields::invalidDateMessage(const QString &field)
{
    return u"'"_s + field + u"' is not a valid date, please enter it as dd.mm.yyyy and try again!"_s;
}

PeriodFields::PeriodFields(QWidget *window, QFormLayout *layout)
    : QObject(window)
    , m_start(Ui::named<QLineEdit>(u"Text1"_s, window))
    , m_end(Ui::named<QLineEdit>(u"Text2"_s, window))
{
    // Both boxes get the same placeholder, the short date format in lower case, and this object as
    // event filter, so the focus-out handling below covers each of them.
    for (QLineEdit *box : {m_start, m_end}) {
        box->setPlaceholderText(Stats::shortDateFormat().toLower());
        Ui::selectAllOnFocus(box);
        box->installEventFilter(this);
    }
    layout->addRow(u"Start Date:"_s, m_start);
    layout->addRow(u"End Date:"_s, m_end);
}

bool PeriodFields::eventFilter(QObject *watched, QEvent *event)
{
    // Only focus leaving one of the two own boxes reformats; the event is still passed on, so the
    // box handles it as usual.
    if (event->type() == QEvent::FocusOut && (watched == m_start || watched == m_end)) {
        auto *box = static_cast<QLineEdit *>(watched);
        if (const QDate date = Stats::parseDate(box->text()); date.isValid())
            box->setText(date.toString(Stats::shortDateFormat()));
    }
    return QObject::eventFilter(watched, event);
}

bool PeriodFields::check(Prompter &prompter, QDate *from, QDate *to) const
{
    // Only both boxes empty gives the general message; a single empty box falls through to the
    // loop and is named there as not a valid date.
    if (m_start->text().trimmed().isEmpty() && m_end->text().trimmed().isEmpty()) {
        prompter.plain(AppTitle, NoDatesMessage);
        m_start->setFocus();
        return false;
    }
    // Both ends of the period must be dates: a box left empty or mistyped would otherwise reach the
    // server as whatever its formatting yields.
    const std::pair<QLineEdit *, QString> boxes[] = {{m_start, kStart.toString()}, {m_end, kEnd.toString()}};
    for (const auto &[box, name] : boxes) {
        if (!Stats::parseDate(box->text()).isValid()) {
            prompter.plain(AppTitle, invalidDateMessage(name));
            box->setFocus();
            return false;
        }
    }
    *from = Stats::parseDate(m_start->text());
    *to = Stats::parseDate(m_end->text());
    return true;
}
