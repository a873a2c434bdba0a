#pragma once

#include <QString>

class Database;

// The demo's written reports: a report text, with its header, for each of the newest examinations,
// kept in the files folder as the report window would have saved them. Runs after the demo seed, so
// the examinations and doctors are in.
inline constexpr int DemoReportCount = 12; // document ids 1 to 12
bool seedReports(Database &database, const QString &filesDirectory, QString *error);
