// The examination list under a 100 000-examination STDLIST reply, handed in as the link hands it
// (record batches of one data event each, 1 460 bytes a piece), until the last row is in and the list
// painted: VisitList (the department by name, short X-ray numbers padded, done for the rows shown)
// against a bare Qt program listing the same rows: a plain QTreeWidget of the same size that takes
// the same pieces, cuts each record into its fields, decodes the seven it shows (the department by
// name, the X-ray number padded, as the window shows them), adds the rows in one call and paints.
// The two run alternately (A B A B). Goal: within 1.2x.

#include "abrun.h"
#include "exams/examrequests.h"
#include "exams/visitlist.h"
#include "link/replyshapes.h"
#include "ui/streamedlist.h"
#include "wire/wirecodec.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTreeWidget>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr int kExaminations = 100000;
constexpr int kRounds = 5;
constexpr qsizetype kPiece = 1460;

// The reply's records cut at the CR LF before each piece boundary, as the record shapes cut them.
QList<RecordBatch> batches()
{
    QByteArray all;
    for (int i = 0; i < kExaminations; ++i) {
        all += QByteArray::number(10000000 + i) + "|Surname" + QByteArray::number(i) + "|First|"
               + QByteArray::number(i % 7) + '|' + QByteArray::number(50000 + i) + "|05.03.2008|14:35|2.25."
               + QByteArray::number(i) + '|' + QByteArray::number(50000 + i) + '|' + QByteArray::number(i) + "\r\n";
    }
    QList<RecordBatch> out;
    qsizetype start = 0;
    while (start < all.size()) {
        qsizetype end = std::min(all.size(), start + kPiece);
        end = all.lastIndexOf("\r\n", end - 1) + 2;
        if (end <= start)
            end = all.indexOf("\r\n", start) + 2;
        QByteArray bytes = all.mid(start, end - start);
        QList<std::pair<qsizetype, qsizetype>> lines;
        for (qsizetype at = 0; at < bytes.size();) {
            const qsizetype nl = bytes.indexOf("\r\n", at);
            lines.append({at, nl - at});
            at = nl + 2;
        }
        out.append(RecordBatch(bytes, lines));
        start = end;
    }
    return out;
}

double fill(StreamedList &list, const QList<RecordBatch> &pieces)
{
    list.clearRows();
    list.resize(1200, 700);
    list.show();
    QEventLoop loop;
    QElapsedTimer clock;
    double ms = 0;
    const auto done = QObject::connect(&list, &StreamedList::filled, &loop, [&] {
        if (list.topLevelItemCount() < kExaminations)
            return;
        list.viewport()->repaint();
        ms = double(clock.nsecsElapsed()) / 1e6;
        loop.quit();
    });
    clock.start();
    for (const RecordBatch &b : pieces)
        list.addRecords(b);
    list.finish();
    loop.exec();
    QObject::disconnect(done);
    return ms;
}

// The bare program: every row made at once, added in one call, then painted.
double bareFill(QTreeWidget &tree, const QList<RecordBatch> &pieces, const QStringList &departments)
{
    tree.clear();
    tree.resize(1200, 700);
    tree.show();
    QElapsedTimer clock;
    clock.start();
    QList<QTreeWidgetItem *> rows;
    rows.reserve(kExaminations);
    for (const RecordBatch &batch : pieces) {
        for (qsizetype i = 0; i < batch.size(); ++i) {
            const QList<QByteArray> fields = batch.raw(i).toByteArray().split('|');
            QStringList shown;
            shown.reserve(7);
            for (int c = 0; c < 7; ++c) {
                const QString field = WireCodec::decode(fields.value(c));
                shown.append(c == 3 ? departmentName(departments, field) : c == 4 ? paddedNumber(field) : field);
            }
            rows.append(new QTreeWidgetItem(shown));
        }
    }
    tree.addTopLevelItems(rows);
    tree.viewport()->repaint();
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QList<RecordBatch> pieces = batches();
    const QStringList headers{u"Folder No"_s, u"Surname"_s, u"Firstname"_s, u"Department"_s, u"XRay No"_s,
                              u"Exam. Date"_s, u"Exam. Time"_s};
    const QStringList departments{u"B3"_s, u"CT-Scan"_s, u"Mobile"_s, u"Ultrasound"_s, u"MRI"_s, u"Trauma"_s, u"Lodox"_s};
    VisitList visits(VisitList::Columns::Edit, departments);
    QTreeWidget bare;
    bare.setHeaderLabels(headers);
    bench::printHeadline("the examination list: VisitList filled from the link's record pieces to painted (A), against a"
                         " bare QTreeWidget listing the same rows (B)");
    const bench::Comparison list = bench::alternate(kRounds, [&] { return fill(visits, pieces); },
                                                    [&] { return bareFill(bare, pieces, departments); });
    const QByteArray what = QByteArray::number(kExaminations) + " examinations in "
                            + QByteArray::number(pieces.size()) + " pieces, until painted";
    bench::report(what.constData(), "VisitList", "bare QTreeWidget, rows added in one call", list, 1.2);
    return 0;
}
