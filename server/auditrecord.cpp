/*
 * Maps the server's audit events to their DICOM code strings and names through one table, and
 * writes UTC time stamps in a fixed form. The three lookups scan kEvents in order; a value missing
 * from it gives an empty string or std::nullopt.
 */
#include "auditrecord.h"

using namespace Qt::StringLiterals;

namespace {

struct EventCode
{
    AuditRecord::Event event;
    QLatin1StringView code;
    QLatin1StringView name;
};

constexpr EventCode kEvents[] = {
    {AuditRecord::Event::PatientRecord, "110110"_L1, "Patient Record"_L1},
    {AuditRecord::Event::Query, "110112"_L1, "Query"_L1},
    {AuditRecord::Event::UserAuthentication, "110114"_L1, "User Authentication"_L1},
    {AuditRecord::Event::SecurityAlert, "110113"_L1, "Security Alert"_L1},
};

} // namespace

QString AuditRecord::timeText(const QDateTime &when)
{
    constexpr qint64 kDayMs = 86400000;
    constexpr qint64 kUnixEpochJulianDay = 2440588;
    const qint64 ms = when.toMSecsSinceEpoch();
    // This rounds toward minus infinity, so `ofDay` is never negative: ms = -1 gives days = -1 and
    // ofDay = 86399999, i.e. 23:59:59.999 of the day before the epoch.
    const qint64 days = ms >= 0 ? ms / kDayMs : -((-ms + kDayMs - 1) / kDayMs);
    const qint64 ofDay = ms - days * kDayMs;
    const QDate date = QDate::fromJulianDay(kUnixEpochJulianDay + days);
    // Years outside 1 to 9999 do not fit four digits, so they and invalid times fall back to Qt's
    // own formatting.
    if (!when.isValid() || date.year() < 1 || date.year() > 9999)
        return when.toUTC().toString(Qt::ISODateWithMs);
    // 24 characters: "YYYY-MM-DDTHH:MM:SS.mmmZ".
    char16_t text[24];
    const auto put = [&text](int at, int value, int digits) {
        // Digits are written right to left with zero padding: put(5, 3, 2) writes "03".
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            text[at + i] = char16_t(u'0' + value % 10);
    };
    put(0, date.year(), 4);
    text[4] = u'-';
    put(5, date.month(), 2);
    text[7] = u'-';
    put(8, date.day(), 2);
    text[10] = u'T';
    put(11, int(ofDay / 3600000), 2);
    text[13] = u':';
    put(14, int(ofDay / 60000 % 60), 2);
    text[16] = u':';
    put(17, int(ofDay / 1000 % 60), 2);
    text[19] = u'.';
    put(20, int(ofDay % 1000), 3);
    text[23] = u'Z';
    return QString(reinterpret_cast<const QChar *>(text), 24);
}

QString AuditRecord::eventCode(Event event)
{
    for (const EventCode &entry : kEvents) {
        if (entry.event == event)
            return entry.code;
    }
    return {};
}

QString AuditRecord::eventName(Event event)
{
    for (const EventCode &entry : kEvents) {
        if (entry.event == event)
            return entry.name;
    }
    return {};
}

std::optional<AuditRecord::Event> AuditRecord::eventFromCode(QStringView code)
{
    for (const EventCode &entry : kEvents) {
        // An exact, case-sensitive match.
        if (code == entry.code)
            return entry.event;
    }
    return std::nullopt;
}
