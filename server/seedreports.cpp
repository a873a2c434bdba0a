/*
 * Within one transaction, writes a demo report for each of the newest examinations that have a
 * study UID: the text goes through ReportFileStore, then a matching header row goes into
 * tblDocuments. Findings, typists and doctors are handed out in turn by the loop counter, so the
 * same database always gets the same reports. With no visible doctor nothing is written and the
 * empty transaction is committed. Any failure returns false at once, without committing.
 */
#include "seedreports.h"

#include "database.h"
#include "reportfilestore.h"
#include "transaction.h"

#include <QDate>
#include <QSqlQuery>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {

const char *const kFindings[] = {
    "The heart is not enlarged. The lungs are clear; no effusion and no pneumothorax.\r\n"
    "The bony thorax is intact.\r\n\r\nImpression: normal chest.",
    "No fracture or dislocation. The joint spaces are preserved.\r\nSoft tissue swelling over the lateral"
    " malleolus.\r\n\r\nImpression: soft tissue injury only.",
    "Mild degenerative change of the lower lumbar spine with narrowing of L4/5.\r\nNo listhesis. The"
    " sacroiliac joints are normal.\r\n\r\nImpression: early spondylosis.",
    "The liver, gall bladder, pancreas, spleen and both kidneys are normal in size and echo texture.\r\n"
    "No free fluid.\r\n\r\nImpression: normal abdominal ultrasound.",
};

const char *const kTypists[] = {"T. Jacobs", "S. Moodley", "R. Botha"};

// Takes the text by value and strips its leading '0' characters only: "00123" becomes "123", and
// "000" becomes empty.
QString withoutLeadingZeros(QString text)
{
    qsizetype zeros = 0;
    // The size check stops the scan on a text of zeros alone, which leaves an empty result.
    while (zeros < text.size() && text.at(zeros) == u'0')
        ++zeros;
    return text.remove(0, zeros);
}

} // namespace

bool seedReports(Database &database, const QString &filesDirectory, QString *error)
{
    Transaction transaction(database);
    if (!transaction.isActive()) {
        *error = transaction.error();
        return false;
    }
    // Ordered by id so that the round-robin choice of doctor comes out the same on every run.
    QSqlQuery doctors = database.prepare(u"SELECT DoctorID FROM tblDoctors WHERE Visible = 1 ORDER BY DoctorID"_s);
    if (!Database::run(doctors, error))
        return false;
    QList<qint64> doctorIds;
    while (doctors.next())
        doctorIds.append(doctors.value(0).toLongLong());
    // Without this return, the modulo by doctorIds.size() in the loop would divide by zero.
    if (doctorIds.isEmpty())
        return transaction.commit(error);

    // Newest first by date, the higher StudyID breaking ties, at most DemoReportCount rows.
    QSqlQuery studies = database.prepare(u"SELECT StudyNr, StudyDesc, StudyUID, StudyDate FROM tblStudies"
                                         u" WHERE StudyUID IS NOT NULL ORDER BY StudyDate DESC, StudyID DESC LIMIT "_s
                                         + QString::number(DemoReportCount));
    if (!Database::run(studies, error))
        return false;
    struct Study
    {
        qint64 xrayNo;
        QString key;
        QString uid;
        QDate date;
    };
    QList<Study> chosen;
    while (studies.next()) {
        // An empty or all-zero description falls back to the X-ray number as the study key.
        const QString description = withoutLeadingZeros(studies.value(1).toString().trimmed());
        const qint64 xrayNo = studies.value(0).toLongLong();
        // Only the first ten characters are parsed, so a stored timestamp is cut to its date part;
        // text that is not an ISO date gives an invalid QDate.
        chosen.append({xrayNo, description.isEmpty() ? QString::number(xrayNo) : description,
                       studies.value(2).toString(), QDate::fromString(studies.value(3).toString().left(10), Qt::ISODate)});
    }
    // Ends the read so that its result set is released before the inserts that follow.
    studies.finish();

    ReportFileStore store(filesDirectory);
    QSqlQuery header = database.prepare(
        u"INSERT INTO tblDocuments (DocID, StudyNr, StudyKey, FileName, Typist, DoctorID, ReportDate)"
        u" VALUES (:doc, :xray, :key, :file, :typist, :doctor, :date)"_s);
    int n = 0;
    for (const Study &study : std::as_const(chosen)) {
        // The findings repeat every four studies: the fifth study gets the first text again. CRLF
        // is appended after the text.
        const QByteArray text = QByteArray(kFindings[n % std::size(kFindings)]) + "\r\n";
        // The file is committed before its header row is inserted, so a failed upload leaves no
        // header behind.
        std::unique_ptr<ReportFileStore::Upload> upload = store.begin(study.uid, u"TXT"_s, -20, error);
        if (!upload || !upload->write(text) || !upload->commit(database, error))
            return false;
        // DocID counts from 1, giving ids 1 to DemoReportCount in newest-first order.
        header.bindValue(u":doc"_s, n + 1);
        header.bindValue(u":xray"_s, study.xrayNo);
        header.bindValue(u":key"_s, study.key);
        header.bindValue(u":file"_s, QString(study.uid + u".txt"_s));
        header.bindValue(u":typist"_s, QString::fromLatin1(kTypists[n % std::size(kTypists)]));
        // Doctors rotate in id order: with three doctors, the fifth report (n = 4) goes to the
        // second.
        header.bindValue(u":doctor"_s, doctorIds.at(n % doctorIds.size()));
        // An invalid study date is written as an empty string.
        header.bindValue(u":date"_s, study.date.toString(u"dd.MM.yyyy"_s));
        if (!Database::run(header, error))
            return false;
        ++n;
    }
    return transaction.commit(error);
}
