#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

// One entry of the audit trail: when, who (the user and the workstation), what (the command and the
// keys of the records it touched) and how it ended, in the terms of a DICOM audit message.
struct AuditRecord
{
    // The DICOM event ids the server records.
    enum class Event { PatientRecord, Query, UserAuthentication, SecurityAlert };
    // DICOM's EventOutcomeIndicator.
    enum Outcome : int { Success = 0, MinorFailure = 4, SeriousFailure = 8, MajorFailure = 12 };

    QDateTime when; // UTC
    Event event = Event::PatientRecord;
    char action = 'R'; // C, R, U, D or E
    int outcome = Success;
    QString user;   // empty: nobody known
    int userId = 0;
    QString address;
    QString computer;
    QString command;
    QString patientId;
    QString folderNo;
    QString xrayNo;
    QString studyUid;
    QString detail;

    // `when` as Qt::ISODateWithMs writes a UTC time ("2026-12-14T08:05:09.042Z"), written directly:
    // every record is stamped so, and Qt's date formatting costs as much as storing the record.
    static QString timeText(const QDateTime &when);
    static QString eventCode(Event event);
    static QString eventName(Event event);
    static std::optional<Event> eventFromCode(QStringView code);
};

// What a command's handler says it touched; copied into the command's record.
struct AuditKeys
{
    QString command; // where the record names another command than the request's keyword
    QString patientId;
    QString folderNo;
    QString xrayNo;
    QString studyUid;
};
