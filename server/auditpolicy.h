#pragma once

#include "auditrecord.h"

#include <QStringView>

#include <optional>

// Which commands touch patient data, and how the audit trail names what they do: the patients,
// examinations, reports and dictations, appointments and statistics. Commands on the department's
// own tables (procedures, doctors, referrers, the X-ray number pool) are not recorded.
namespace AuditPolicy {

struct Entry
{
    AuditRecord::Event event;
    char action;
};

// `command`: a request's keyword, or "PUT "/"GET " and a file format for the file blocks.
std::optional<Entry> entry(QStringView command);

} // namespace AuditPolicy
