#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>

class Database;

// zelserver --audit: who touched a patient's records, or everything recorded in a span of days, one
// line per record in the order they were recorded.
namespace AuditQuery {

struct Filter
{
    std::optional<qint64> patientId; // the patient, by its records' keys: id, folder, X-ray numbers, UIDs
    std::optional<QDate> from;       // inclusive, UTC days
    std::optional<QDate> to;         // inclusive
};

// The line one record becomes.
QString line(const QStringList &fields);
// Writes the lines to `out`; false with `error` when the database fails.
bool list(Database &database, const Filter &filter, std::FILE *out, qint64 *count, QString *error);

} // namespace AuditQuery
