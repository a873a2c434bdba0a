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
        if (code == entry.code)
            return entry.event;
    }
    return std::nullopt;
}
