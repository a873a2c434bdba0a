/*
 * Builds the request lines of the examination commands with CommandLink::requestLine and checks an
 * examination's values before it is offered for saving. The check functions return the message for
 * the first failing field, or an empty string when nothing stops the save. The formatting helpers
 * convert dates and times between the form the windows show, the forms users type and the form the
 * server stores. Numbers the server reads as numbers are passed through StripLeadingZeros, so
 * padded and unpadded entries of the same number reach the server alike.
 */
#include "examrequests.h"

#include "link/commandlink.h"
#include "link/replyhelpers.h"
#include "wire/typedtext.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// Wraps the text in single quotes and doubles any quote inside it, so O'Hara goes out as
// 'O''Hara'. The parameter is taken by value, so replace works on the function's own copy.
QString quoted(QString text)
{
    return u'\'' + text.replace(u'\'', u"''"_s) + u'\'';
}

// The Procinsert arguments of one procedure row: the X-ray number without its leading zeros, the
// procedure id and the quoted folder number.
QString procInsertArguments(const QString &xrayNo, const QString &icd9Id, const QString &folderNo)
{
    // Example: X-ray number "0001234", procedure id "17" and folder number "12345678" give "1234,
    // 17, '12345678'".
    return StripLeadingZeros(xrayNo) + u", "_s + icd9Id + u", "_s + quoted(folderNo);
}

// Shared by the new examination and the update: the values the server reads as numbers, the
// referrer, the date and the time.
QString commonProblem(const QString &xrayNo, const QString &patientId, const std::optional<int> &referrer,
                      const QDate &date, const QTime &time)
{
    // The number must be digits and must not be left empty by StripLeadingZeros, so a number made
    // only of zeros is refused. The checks run in field order, so the message always names the
    // first field that fails.
    if (!TypedText::isWholeNumber(xrayNo) || StripLeadingZeros(xrayNo).isEmpty())
        return u"The field 'XRay No' must hold an X-ray number (digits only)."_s;
    // The patient id field is filled only when a patient has been taken into the window, so a
    // non-numeric id means none was chosen.
    if (!TypedText::isWholeNumber(patientId))
        return u"Please choose the patient: 'Folder No' has no patient yet."_s;
    if (!referrer)
        return u"Please choose a location in 'Referred from'."_s;
    if (!date.isValid())
        return u"The field 'Visit Date' must hold a valid date (dd.mm.yyyy)."_s;
    if (!time.isValid())
        return u"The field 'Visit Time' must hold a valid time (HH:MM)."_s;
    return {};
}

} // namespace

bool ProcedureRow::isFilled() const
{
    // A row counts as filled only when its trimmed procedure id is a whole number. The empty row
    // the window appends for the next pick has no procedure id and is therefore not filled.
    return TypedText::isWholeNumber(Icd9Id.trimmed());
}

QString paddedNumber(const QString &text)
{
    // Example: "1234" becomes "0001234", and an empty text becomes "0000000". Seven or more
    // characters are returned unchanged, so padding an already padded number does nothing.
    return text.size() <= 6 ? text.rightJustified(7, u'0') : text;
}

QStringList departmentNames(const QStringList &sessionNames)
{
    // A non-empty session list replaces the built-in names completely, even if it has fewer than
    // seven entries.
    if (!sessionNames.isEmpty())
        return sessionNames;
    return {u"B3"_s, u"CT-Scan"_s, u"Mobile"_s, u"Ultrasound"_s, u"MRI"_s, u"Trauma"_s, u"Lodox"_s};
}

QString departmentName(const QStringList &names, const QString &code)
{
    bool ok = false;
    // The code is trimmed before it is read. A code that is not a number, or that lies outside the
    // list, gives an empty name. Example: " 4" with the built-in names gives index 4, which is
    // "MRI".
    const int index = code.trimmed().toInt(&ok);
    return ok && index >= 0 && index < names.size() ? names.at(index) : QString();
}

QString visitDateText(const QDate &date)
{
    return date.toString(u"dd.MM.yyyy"_s);
}

QString visitTimeText(const QTime &time)
{
    return time.toString(u"HH:mm"_s);
}

QDate parseVisitDate(const QString &text)
{
    const QString t = text.trimmed();
    // The shown form d.M.yyyy is tried on the whole text first. The server form yyyy-M-d is tried
    // only on the first ten characters, so a server value with a time after its date still parses.
    for (const QString &form : {u"d.M.yyyy"_s, u"yyyy-M-d"_s}) {
        if (const QDate date = QDate::fromString(t.left(form == u"yyyy-M-d"_s ? 10 : t.size()), form); date.isValid())
            return date;
    }
    return {};
}

QTime parseVisitTime(const QString &text)
{
    // An optional date followed by a space or "T" may come first, then H:MM or HH:MM with optional
    // seconds. Missing seconds capture as empty and convert to 0. An hour such as 25 matches the
    // pattern but gives an invalid QTime, which commonProblem later refuses.
    static const QRegularExpression form(u"^(?:\\d{4}-\\d{2}-\\d{2}[ T])?(\\d{1,2}):(\\d{2})(?::(\\d{2}))?$"_s);
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        return {};
    return QTime(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
}

QString sqlDate(const QDate &date)
{
    return date.toString(u"yyyy-MM-dd"_s);
}

QString sqlTime(const QTime &time)
{
    // A time alone is a date-time on the base date.
    return u"1899-12-30 "_s + time.toString(u"HH:mm"_s);
}

QString StudyUpdateString(const ExamUpdate &u)
{
    // The fields go out in this order: the loaded X-ray number stripped of its zeros, the referrer
    // (0 when none is chosen), the date, the time, in/out, the department, office hours,
    // hospital/private, the X-ray number as typed, and the patient id.
    return QStringList{StripLeadingZeros(u.StudyNrOld),
                       QString::number(u.ReferrerId.value_or(0)),
                       sqlDate(u.date),
                       sqlTime(u.time),
                       QString::number(u.classes.inOut),
                       QString::number(u.classes.department),
                       QString::number(u.classes.officeHours),
                       QString::number(u.classes.hospitalPrivate),
                       u.StudyNr,
                       u.PatientId}
        .join(u'|');
}

QString newExaminationProblem(const NewExamination &exam)
{
    // The study id comes from NEWSTDID, so it is checked before any field the user types.
    if (!TypedText::isWholeNumber(exam.StudyId))
        return u"Please press 'New' or 'Find' next to 'XRay No' first: the examination has no study id yet."_s;
    if (const QString problem = commonProblem(exam.StudyNr, exam.PatientId, exam.ReferrerId, exam.date, exam.time);
        !problem.isEmpty())
        return problem;
    // currentValues falls back to the X-ray number when StudyDesc is empty, so this check fails
    // only when that value is not a whole number either.
    if (!TypedText::isWholeNumber(exam.StudyDesc))
        return u"Please choose the patient again: the study description holds no X-ray number."_s;
    return {};
}

QString examUpdateProblem(const ExamUpdate &update)
{
    // The loaded number identifies the row to update. Only after it passes does commonProblem
    // check the new values.
    if (!TypedText::isWholeNumber(update.StudyNrOld) || StripLeadingZeros(update.StudyNrOld).isEmpty())
        return u"The examination was not loaded: it has no X-ray number to update."_s;
    return commonProblem(update.StudyNr, update.PatientId, update.ReferrerId, update.date, update.time);
}

QString freeXRayWarning(std::int32_t count)
{
    // Example: a count of 99 gives a warning that names 99. A count of 100 or more gives an empty
    // string, which means nothing needs showing.
    if (count >= 100)
        return {};
    return u"Actually only "_s + QString::number(count) + u" free Xray numbers in the table Xray!\r\n"_s
           + u"Please create new Xray Numbers!!"_s;
}

QByteArray FreeXRaysRequest()
{
    return CommandLink::requestLine(Command::FREEXRAY);
}

QByteArray NewXRayNumberRequest()
{
    return CommandLink::requestLine(Command::NEWXRAYNO);
}

QByteArray XRayUpdateRequest(std::int32_t xrayNo)
{
    return CommandLink::requestLine(Command::XRAYUPDATE, QString::number(xrayNo));
}

QByteArray XRayUpdate2Request(std::int32_t xrayNo)
{
    return CommandLink::requestLine(Command::XRAYUPDATE2, QString::number(xrayNo));
}

QByteArray ExistXRayRequest(const QString &folderNo)
{
    return CommandLink::requestLine(Command::EXISTXRAY, folderNo);
}

QByteArray NewStudyIdRequest()
{
    return CommandLink::requestLine(Command::NEWSTDID);
}

QByteArray RefPhysRequest()
{
    return CommandLink::requestLine(Command::REFPHYS);
}

QByteArray PatDataRequest(const QString &folderNo)
{
    return CommandLink::requestLine(Command::PATDATA, folderNo);
}

QByteArray StdListRequest(const QString &xrayNoPattern, const QString &folderNoPattern)
{
    // The two patterns travel as one argument separated by "|", for example "1234|%" when the
    // folder number field was empty.
    return CommandLink::requestLine(Command::STDLIST, xrayNoPattern + u'|' + folderNoPattern);
}

QByteArray ProcCodeRequest(std::int32_t procedureId)
{
    return CommandLink::requestLine(Command::PROCCODE, QString::number(procedureId));
}

QByteArray NewUidRequest()
{
    return CommandLink::requestLine(Command::NEWUID);
}

QByteArray GetArchiveIdRequest()
{
    return CommandLink::requestLine(Command::GETARCHIVEID);
}

QByteArray StudyInsertString(const NewExamination &exam, std::int32_t archiveId, const QString &studyUid)
{
    // Besides the stripped numbers, the flags are normalised. Office hours and hospital/private go
    // out as 1 for any non-zero value. An in/out value other than 0 or 1 goes out as 2. A
    // department outside 0..5 goes out as 6. Text values and the fixed "web_" key are quoted.
    const ExamClasses &c = exam.classes;
    // X-ray numbers go out without their leading zeros however the window shows them (a number taken
    // from the examination list is padded), so the examination and its description are stored alike
    // in both modes.
    const QStringList values = {
        exam.StudyId,
        StripLeadingZeros(exam.StudyNr),
        TypedText::isWholeNumber(exam.StudyDesc) ? StripLeadingZeros(exam.StudyDesc) : exam.StudyDesc,
        exam.PatientId,
        QString::number(archiveId),
        QString::number(exam.ReferrerId.value_or(0)),
        u"-2"_s,
        quoted(u"web_"_s + exam.PatientId + u'_' + exam.StudyId),
        c.officeHours == 0 ? u"0"_s : u"1"_s,
        c.hospitalPrivate == 0 ? u"0"_s : u"1"_s,
        c.inOut == 0 ? u"0"_s : c.inOut == 1 ? u"1"_s : u"2"_s,
        c.department >= 0 && c.department <= 5 ? QString::number(c.department) : u"6"_s,
        quoted(sqlDate(exam.date)),
        quoted(sqlTime(exam.time)),
        quoted(studyUid),
    };
    // The fifteen values are joined with ", " and become the single STDNEW argument.
    return CommandLink::requestLine(Command::STDNEW, values.join(u", "_s));
}

QByteArray ProcInsertString(const ProcedureRow &row)
{
    return CommandLink::requestLine(Command::PROCSAVE, procInsertArguments(row.XRayNo, row.Icd9Id, row.FolderNo));
}

QByteArray StdDataRequest(const QString &xrayNo)
{
    return CommandLink::requestLine(Command::STDDATA, xrayNo);
}

QByteArray PatDataIdRequest(const QString &patientId)
{
    return CommandLink::requestLine(Command::PATDATAID, patientId);
}

QByteArray ProcDataRequest(const QString &xrayNo)
{
    // Unlike STDDATA, which passes its number as given, PROCDATA sends the number without its
    // leading zeros.
    return CommandLink::requestLine(Command::PROCDATA, StripLeadingZeros(xrayNo));
}

QByteArray StdUpdateRequest(const ExamUpdate &update)
{
    return CommandLink::requestLine(Command::STDUPDATE, StudyUpdateString(update));
}

QByteArray ProcUpdateRequest(const ProcedureRow &row, const QString &currentFolderNo)
{
    // A row loaded by PROCDATA carries its row id and is updated in place by that id. A row added
    // in the dialog has no row id, so it is inserted instead, under the dialog's current folder
    // number rather than the row's own.
    if (!row.ProcId.isEmpty())
        return CommandLink::requestLine(Command::PROCUPDATE, row.ProcId + u'|' + row.Icd9Id);
    return CommandLink::requestLine(Command::PROCSAVE, procInsertArguments(row.XRayNo, row.Icd9Id, currentFolderNo));
}

QByteArray DelStudyRequest(std::int32_t xrayNo)
{
    return CommandLink::requestLine(Command::DELSTUDY, QString::number(xrayNo));
}

QByteArray DelProcRequest(std::int32_t xrayNo)
{
    // DELPROC takes the same X-ray number as DELSTUDY, in plain decimal without padding.
    return CommandLink::requestLine(Command::DELPROC, QString::number(xrayNo));
}
