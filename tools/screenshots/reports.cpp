/*
 * Registers the "reports" screenshot scenario, which runs when addScreen hands it a ScreenContext.
 * It opens a new-report window, picks an examination through the search window, fills in the
 * radiologist, typist and report text, and shoots the main window and then the print dialog. It
 * then closes the task windows and opens an edit-report window for the first study the database
 * has a document for.
 */
#include "screens.h"

#include "exams/visitlist.h"
#include "exams/visitsearchwindow.h"
#include "reports/reportprintdialog.h"
#include "reports/reportwindow.h"
#include "support/desk.h"
#include "zelserver.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QVariant>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

void click(QWidget *window, const QString &name)
{
    // Finds the button by object name among the window's descendants and left-clicks its centre.
    QTest::mouseClick(window->findChild<QAbstractButton *>(name), Qt::LeftButton);
}

// A report window of `item`, shown, with the first examination the finder lists chosen.
ReportWindow *reportFor(ScreenContext &c, MenuId item, const QString &xrayPattern)
{
    auto *window = c.desk.open<ReportWindow>(item);
    (void)QTest::qWaitFor([&] { return window->isVisible() && c.desk.idle(); }, 5000);
    click(window, u"cmdFind"_s);
    // The finder is looked up under the main window, not under the report window.
    auto *finder = c.desk.main->findChild<VisitSearchWindow *>();
    enter(finder, u"StudyID="_s + xrayPattern);
    click(finder, u"cmdSearch"_s);
    (void)QTest::qWaitFor([&] { return finder->visits().topLevelItemCount() > 0 && c.desk.idle(); }, 5000);
    // A click chooses the examination, the double click puts the finder away.
    QTreeWidget &visits = finder->visits();
    // Centre of the first row in viewport coordinates, which is what the clicks on the viewport
    // expect.
    const QPoint row = visits.visualItemRect(visits.topLevelItem(0)).center();
    QTest::mouseClick(visits.viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(visits.viewport(), Qt::LeftButton, {}, row);
    (void)QTest::qWaitFor([&] { return c.desk.idle(); }, 5000);
    return window;
}

const bool registered = addScreen(u"reports"_s, [](ScreenContext &c) {
    ReportWindow *report = reportFor(c, MenuIds::NewReport, u"501*"_s);
    report->findChild<QComboBox *>(u"cmbRad"_s)->setCurrentIndex(1);
    enter(report, u"txtTyp=T. Jacobs"_s);
    report->findChild<QPlainTextEdit *>(u"txtReport"_s)
        ->setPlainText(u"Chest PA and lateral.\n\nThe heart is not enlarged. The lungs are clear; no effusion and no"
                       u" pneumothorax.\nThe bony thorax is intact.\n\nImpression: normal chest."_s);
    c.shot(c.desk.main.get(), u"fNewReport-new"_s);

    // The handler is set up before the click that opens the modal dialog, and rejecting the dialog
    // lets the click return.
    whenModal(u"fRepPrint"_s, [&c](QWidget *print) {
        c.shot(print, u"fRepPrint"_s);
        static_cast<QDialog *>(print)->reject();
    });
    click(report, u"cmdPrint"_s);

    c.desk.main->CloseTaskWindows();
    // An examination the demo has a report for.
    QSqlQuery reported(c.server.database().connection());
    reported.exec(u"SELECT StudyNr FROM tblDocuments ORDER BY DocID LIMIT 1"_s);
    // With no rows in tblDocuments, the finder searches for 501* again.
    ReportWindow *edit = reportFor(c, MenuIds::EditReport, reported.next() ? reported.value(0).toString() : u"501*"_s);
    c.shot(c.desk.main.get(), u"fNewReport-edit"_s);
    edit->close();
});

} // namespace
