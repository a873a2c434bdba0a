/*
 * Runs the examination search for both kinds of finder. The two fields and Find lead to onSearch,
 * which checks the input, stores the search patterns in the session, names this window as the
 * target and starts STDLIST. The link then hands the records back through addVisitRecords and
 * visitListComplete. A click on a result either passes the row to the owner window (Finder) or
 * opens EditVisitDetailsDialog for it (Edit), and a saved edit closes the window.
 */
#include "visitsearchwindow.h"

#include "editvisitdetailsdialog.h"
#include "examrequests.h"
#include "visitlist.h"

#include "core/apptitle.h"
#include "core/hosts.h"
#include "core/prompter.h"
#include "core/session.h"
#include "link/commandlink.h"
#include "link/replyhelpers.h"
#include "patients/patientrules.h"
#include "ui/widgets.h"
#include "wire/typedtext.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
constexpr QStringView kInsertSomething = u"Please insert 'XRay No' and/or 'Folder No'!";
constexpr QStringView kInsertThreeDigits =
    u"Please insert at leased 3 digits into 'Folder No' and/or 3 digits into 'XRay No'."
    u"\r\n\r\nTip: Wildscard (? amd *) are allowed.";
} // namespace

VisitSearchWindow::VisitSearchWindow(Kind kind, const TaskContext &context, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_context(context)
{
    setObjectName(kind == Kind::Edit ? u"fEditVisit"_s : u"fFindVisit"_s);
    setWindowTitle((kind == Kind::Edit ? EditCaption : FinderCaption).toString());
    setWindowIcon(QApplication::windowIcon());
    setAutoFillBackground(true);
    QPalette grey = palette();
    grey.setColor(QPalette::Window, QColor(0xE4, 0xE4, 0xE4));
    setPalette(grey);

    m_xrayNo = Ui::named<QLineEdit>(u"StudyID"_s, this);
    m_folderNo = Ui::named<QLineEdit>(u"PATID1"_s, this);
    auto *find = Ui::button(u"Find"_s, u"cmdSearch"_s, this);
    find->setDefault(true);
    auto *search = new QGridLayout;
    search->setHorizontalSpacing(8);
    search->addWidget(new QLabel(u"Insert' XRay No':"_s, this), 0, 0);
    search->addWidget(m_xrayNo, 0, 1);
    search->addWidget(new QLabel(u"and/or 'Folder No':"_s, this), 0, 2);
    search->addWidget(m_folderNo, 0, 3);
    search->addWidget(find, 0, 4);
    // Columns 1 and 3 (the two fields) share the extra width with the empty column 5, which takes
    // twice as much, so the fields stay short in a wide window.
    search->setColumnStretch(1, 1);
    search->setColumnStretch(3, 1);
    search->setColumnStretch(5, 2);

    m_visits = new VisitList(kind == Kind::Edit ? VisitList::Columns::Edit : VisitList::Columns::Finder,
                             departmentNames(m_context.session.DepartmentNames), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 16, 16);
    layout->addLayout(search);
    layout->addWidget(m_visits, 1);

    connect(find, &QPushButton::clicked, this, &VisitSearchWindow::onSearch);
    connect(m_xrayNo, &QLineEdit::returnPressed, this, &VisitSearchWindow::onSearch);
    connect(m_folderNo, &QLineEdit::returnPressed, this, &VisitSearchWindow::onSearch);
    connect(m_visits, &QTreeWidget::itemClicked, this, &VisitSearchWindow::onClicked);
    if (kind == Kind::Finder) {
        // A double-click in the finder only hides it, or hides its MDI frame when it sits in one,
        // so it keeps its list; the single click that starts the double-click has already passed
        // the row on.
        connect(m_visits, &QTreeWidget::itemDoubleClicked, this, [this] {
            if (auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget()))
                frame->hide();
            else
                hide();
        });
    }
    // Once the link reports it is no longer busy, the window goes back to its parent's cursor;
    // onSearch marks the window busy right after starting STDLIST.
    connect(&m_context.link, &CommandLink::busyEnded, this, [this] { unsetCursor(); });
}

VisitSearchWindow::~VisitSearchWindow() = default;

void VisitSearchWindow::onSearch()
{
    const QString xray = m_xrayNo->text();
    const QString folder = m_folderNo->text();
    // Edit accepts a single character in either field, while Finder needs three in at least one:
    // X-ray "12" with an empty folder is refused, but "123" with an empty folder goes on.
    if (m_kind == Kind::Edit && xray.isEmpty() && folder.isEmpty()) {
        m_context.prompter.error(AppTitle, kInsertSomething);
        return;
    }
    if (m_kind == Kind::Finder && xray.size() <= 2 && folder.size() <= 2) {
        m_context.prompter.information(AppTitle, kInsertThreeDigits);
        return;
    }
    if (const QString problem = TypedText::problem({{u"XRay No"_s, xray}, {u"Folder No"_s, folder}}); !problem.isEmpty()) {
        m_context.prompter.warning(AppTitle, problem);
        return;
    }
    Session &session = m_context.session;
    // An empty field becomes "%", which matches every value, so a search by one number leaves the
    // other open; the X-ray pattern loses its leading zeros after the wildcard conversion.
    session.SearchXRayNo = xray.isEmpty() ? u"%"_s : StripLeadingZeros(SqlWildcards(xray));
    session.SearchFolderNo = folder.isEmpty() ? u"%"_s : SqlWildcards(folder);
    // The old rows go first, because addVisitRecords only appends.
    m_visits->clearRows();
    // The session names this window as the receiver before the command starts, so the STDLIST
    // records come back here.
    session.TargetWindow = this;
    m_context.link.StartCommand(Command::STDLIST);
    Ui::setBusy(*this);
}

void VisitSearchWindow::onClicked(QTreeWidgetItem *row)
{
    const QStringList fields = m_visits->rowFields(row);
    if (fields.isEmpty())
        return;
    if (m_kind == Kind::Finder) {
        // Without an owner window in the session the click is dropped and the finder stays as it
        // is.
        if (ExamPickHost *owner = ownerHost<ExamPickHost>(m_context.session))
            owner->examinationPicked({fields});
        return;
    }
    // Before the dialog opens, the session's X-ray search value is replaced by the row's own
    // number without leading zeros.
    m_context.session.SearchXRayNo = StripLeadingZeros(fields.value(VisitList::XRayNo));
    EditVisitDetailsDialog details(m_context, fields.value(VisitList::FolderNo),
                                   fields.value(VisitList::Surname) + u' ' + fields.value(VisitList::FirstName),
                                   fields.value(VisitList::XRayNo), this);
    // exec blocks until the dialog closes, so updated() is read only after the user has finished
    // with it.
    details.exec();
    // A saved update closes the finder; after "Cancel" or a deletion it stays with its list.
    if (details.updated())
        closeTask();
}

void VisitSearchWindow::addVisitRecords(const RecordBatch &records)
{
    // Batches arrive as the server streams them and are appended; visitListComplete then lets the
    // list finish.
    m_visits->addRecords(records);
}

void VisitSearchWindow::visitListComplete()
{
    m_visits->finish();
}

void VisitSearchWindow::closeTask()
{
    Ui::closeTaskWindow(*this);
}
