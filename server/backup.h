#pragma once

#include <QString>

// Backups of a department: the database and the files folder (report texts and dictations) in one
// file (see BackupArchiveWriter for its layout), taken while servers keep serving the database,
// checked on their own, and brought back into an empty database.
//
// SQLite: the copy is made with VACUUM INTO on a connection of its own, one read transaction, so it
// is the database as one commit left it, whatever other processes write meanwhile; restore copies
// its rows into the target in one transaction. PostgreSQL: pg_dump's plain SQL (one snapshot), run
// again by psql in one transaction; both are looked for in /usr/lib/postgresql/*/bin (the newest)
// and then on the PATH, and get the password as the server takes it (ZEL_PG_PASSWORD, or libpq's
// own PGPASSWORD and ~/.pgpass).
namespace ServerBackup {

// Writes a backup of `database` (a SQLite file or a postgresql:// URL) and its files folder
// (empty: the server's default beside a SQLite file) to `file`. `summary` says what was written.
// A file a row names that is not in the files folder is listed in the backup's manifest and makes
// this fail, though the backup of everything else is written.
bool take(const QString &database, const QString &filesDirectory, const QString &file, QString *summary,
          QString *error);
// Checks a backup: every entry against its digest, the database copy's integrity, and that every
// report text and dictation a row of the copy names is in it and whole.
bool verify(const QString &file, QString *summary, QString *error);
// Checks the backup, then brings it back into `database`, which must hold no rows yet (it is
// created when it is a SQLite file that does not exist), and its files folder.
bool restore(const QString &database, const QString &filesDirectory, const QString &file, QString *summary,
             QString *error);

// The command-line actions --backup, --restore and --verify-backup (the paths given; empty where
// the option was not). Prints one line on success, "zelserver: ..." on standard error on failure;
// returns the program's exit code (0, 1 on failure, 2 on a usage error).
struct Action
{
    QString backup;
    QString restore;
    QString verify;
    QString database;
    QString filesDirectory;
};
int run(const Action &action);

} // namespace ServerBackup
