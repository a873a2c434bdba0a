#include "backup.h"

#include "backuparchive.h"
#include "database.h"
#include "databaselocation.h"
#include "statcounts.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVariant>
#include <QVersionNumber>
#include <QtEndian>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;

namespace ServerBackup {
namespace {

constexpr int kFormatVersion = 1;
const QString kSqliteEntry = u"database.sqlite"_s;
const QString kDumpEntry = u"database.sql"_s;
const QString kFilesPrefix = u"files/"_s;
// The last line pg_dump writes: a dump without it was cut short.
constexpr QByteArrayView kDumpComplete = "-- PostgreSQL database dump complete";
// The one message of the check that a database holds no rows yet, found again in psql's output.
constexpr QLatin1StringView kHoldsData = "zelserver: the database already holds data"_L1;

QAtomicInt connectionCounter;

// A report text or dictation as a row of tblReportFiles names it.
struct FileRow
{
    QString uid;
    QString format;
    QString fileName;
};

QString describe(const FileRow &row)
{
    return (row.format.compare(u"WAV"_s, Qt::CaseInsensitive) == 0 ? u"the dictation "_s : u"the report text "_s)
           + row.fileName + u" of examination "_s + row.uid.left(64);
}

// A name the files folder can hold by itself: a row never makes a backup read, or a restore write,
// anywhere else.
bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && !name.startsWith(u'.') && !name.contains(u'/') && !name.contains(u'\\')
           && !name.contains(QChar(0));
}

// The folder the server keeps the files in: the one given, or beside a SQLite file as the server
// takes it when none is given.
std::optional<QString> filesFolder(const DatabaseLocation &where, const QString &given, QString *error)
{
    if (!given.isEmpty())
        return QDir(given).absolutePath();
    if (where.kind == DatabaseLocation::Kind::PostgreSQL) {
        *error = u"--files DIR is required with PostgreSQL: the folder the servers keep the files in"_s;
        return std::nullopt;
    }
    return where.defaultFilesDirectory();
}

// A connection of its own to a SQLite file, read only, closed with this object.
class SqliteReader
{
public:
    explicit SqliteReader(const QString &path)
        : m_name(u"zelbackup-"_s + QString::number(connectionCounter.fetchAndAddRelaxed(1)))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_name);
        db.setDatabaseName(path);
        db.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
        m_open = db.open();
        if (!m_open)
            m_error = db.lastError().text();
    }
    ~SqliteReader()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    SqliteReader(const SqliteReader &) = delete;
    SqliteReader &operator=(const SqliteReader &) = delete;

    bool isOpen() const { return m_open; }
    const QString &error() const { return m_error; }
    QSqlDatabase connection() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
    bool m_open = false;
    QString m_error;
};

// Checks a SQLite copy through and reads the files its rows name.
std::optional<QList<FileRow>> checkSqliteCopy(const QString &path, QString *error)
{
    SqliteReader reader(path);
    if (!reader.isOpen()) {
        *error = u"the database copy cannot be opened: "_s + reader.error();
        return std::nullopt;
    }
    QSqlQuery query(reader.connection());
    if (!query.exec(u"PRAGMA integrity_check"_s) || !query.next()) {
        *error = u"the database copy cannot be checked: "_s + query.lastError().text();
        return std::nullopt;
    }
    if (const QString verdict = query.value(0).toString(); verdict != u"ok"_s) {
        *error = u"the database copy fails its integrity check: "_s + verdict;
        return std::nullopt;
    }
    if (!query.exec(u"PRAGMA foreign_key_check"_s)) {
        *error = u"the database copy cannot be checked: "_s + query.lastError().text();
        return std::nullopt;
    }
    if (query.next()) {
        *error = u"the database copy fails its integrity check: a row of "_s + query.value(0).toString()
                 + u" names a row that is not there"_s;
        return std::nullopt;
    }
    if (!query.exec(u"SELECT StudyUID, Format, FileName FROM tblReportFiles ORDER BY StudyUID, Format"_s)) {
        *error = u"the database copy has no table of report files: "_s + query.lastError().text();
        return std::nullopt;
    }
    QList<FileRow> rows;
    while (query.next())
        rows.append({query.value(0).toString(), query.value(1).toString(), query.value(2).toString()});
    return rows;
}

// One field of a COPY block in PostgreSQL's text format: backslash escapes, \N for NULL.
QString copyField(QByteArrayView field)
{
    if (field == "\\N")
        return {};
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c != '\\' || i + 1 == field.size()) {
            out += c;
            continue;
        }
        const char next = field[++i];
        switch (next) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        case 'x': {
            int value = 0;
            int digits = 0;
            while (digits < 2 && i + 1 < field.size() && std::isxdigit(static_cast<unsigned char>(field[i + 1]))) {
                value = value * 16 + QByteArray(1, field[++i]).toInt(nullptr, 16);
                ++digits;
            }
            out += char(value);
            break;
        }
        default:
            if (next >= '0' && next <= '7') {
                int value = next - '0';
                for (int digits = 1; digits < 3 && i + 1 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '7';
                     ++digits) {
                    value = value * 8 + (field[++i] - '0');
                }
                out += char(value);
            } else {
                out += next;
            }
        }
    }
    return QString::fromUtf8(out);
}

// Checks that a plain pg_dump is whole and reads the files its rows of tblReportFiles name, from
// its COPY block.
std::optional<QList<FileRow>> checkDump(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = u"the database dump cannot be read: "_s + file.errorString();
        return std::nullopt;
    }
    QList<FileRow> rows;
    bool sawTable = false;
    bool inBlock = false;      // inside any table's COPY data, which must end with its "\."
    bool fileRows = false;     // ... that of tblReportFiles
    qsizetype uidColumn = -1, formatColumn = -1, nameColumn = -1;
    QByteArray last;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        if (inBlock) {
            if (line == "\\.") {
                inBlock = fileRows = false;
            } else if (fileRows) {
                const QList<QByteArray> fields = line.split('\t');
                if (fields.size() <= std::max({uidColumn, formatColumn, nameColumn})) {
                    *error = u"the database dump has a row of tblReportFiles that cannot be read"_s;
                    return std::nullopt;
                }
                rows.append(
                    {copyField(fields[uidColumn]), copyField(fields[formatColumn]), copyField(fields[nameColumn])});
            }
            continue;
        }
        // pg_dump frames its comments with lines of "--", and newer ones end with psql's
        // \unrestrict (the key that keeps a dump's data from running psql's own commands).
        if (const QByteArray trimmed = line.trimmed();
            !trimmed.isEmpty() && trimmed != "--" && !trimmed.startsWith("\\unrestrict ")) {
            last = trimmed;
        }
        if (!line.startsWith("COPY ") || !line.endsWith(") FROM stdin;"))
            continue;
        inBlock = true;
        if (!line.startsWith("COPY public.tblreportfiles ("))
            continue;
        const qsizetype open = line.indexOf('(');
        const QList<QByteArray> columns = line.mid(open + 1, line.lastIndexOf(')') - open - 1).split(',');
        for (qsizetype i = 0; i < columns.size(); ++i) {
            const QByteArray column = columns[i].trimmed().replace('"', QByteArray()).toLower();
            if (column == "studyuid")
                uidColumn = i;
            else if (column == "format")
                formatColumn = i;
            else if (column == "filename")
                nameColumn = i;
        }
        if (uidColumn < 0 || formatColumn < 0 || nameColumn < 0) {
            *error = u"the database dump's tblReportFiles lacks a column"_s;
            return std::nullopt;
        }
        sawTable = fileRows = true;
    }
    if (inBlock || last != kDumpComplete) {
        *error = u"the database dump is cut short (it does not end as pg_dump ends one)"_s;
        return std::nullopt;
    }
    if (!sawTable) {
        *error = u"the database dump holds no table of report files"_s;
        return std::nullopt;
    }
    return rows;
}

// The newest PostgreSQL's program of that name (pg_dump reads servers older than itself, not
// newer ones), else the one on the PATH.
QString postgresTool(const QString &name)
{
    QVersionNumber newest;
    QString found;
    for (const QString &version : QDir(u"/usr/lib/postgresql"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString path = u"/usr/lib/postgresql/"_s + version + u"/bin/"_s + name;
        const QVersionNumber number = QVersionNumber::fromString(version);
        if (QFileInfo(path).isExecutable() && (found.isEmpty() || number > newest)) {
            newest = number;
            found = path;
        }
    }
    return found.isEmpty() ? QStandardPaths::findExecutable(name) : found;
}

QString quotedValue(QString value)
{
    value.replace(u'\\', u"\\\\"_s);
    value.replace(u'\'', u"\\'"_s);
    return u'\'' + value + u'\'';
}

// libpq's connection text for the database, as the server connects to it.
QString connectionText(const DatabaseLocation &where)
{
    QStringList parts;
    if (!where.host.isEmpty())
        parts.append(u"host="_s + quotedValue(where.host));
    if (where.port > 0)
        parts.append(u"port="_s + QString::number(where.port));
    else if (!where.portList.isEmpty())
        parts.append(u"port="_s + quotedValue(where.portList));
    parts.append(u"dbname="_s + quotedValue(where.databaseName));
    if (!where.user.isEmpty())
        parts.append(u"user="_s + quotedValue(where.user));
    if (!where.connectOptions.contains(u"connect_timeout="_s))
        parts.append(u"connect_timeout=10"_s);
    if (!where.connectOptions.isEmpty())
        parts.append(where.connectOptions.split(u';')); // DatabaseLocation keeps ';' out of its values
    return parts.join(u' ');
}

// Runs a PostgreSQL program with the server's password; false with the end of what it said.
bool runTool(const QString &name, const QStringList &arguments, QString *error, QString *output = nullptr)
{
    const QString program = postgresTool(name);
    if (program.isEmpty()) {
        *error = name + u" is not installed (Debian package postgresql-client)"_s;
        return false;
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString password = environment.value(QLatin1StringView(DatabaseLocation::kPasswordVariable));
    if (!password.isEmpty())
        environment.insert(u"PGPASSWORD"_s, password);
    environment.insert(u"PGAPPNAME"_s, u"zelserver-backup"_s);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString said = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        if (output)
            *output = said;
        // One line: the first that says what went wrong, where the program said one.
        const QStringList lines = said.split(u'\n', Qt::SkipEmptyParts);
        const QString line = lines.filter(u"error"_s, Qt::CaseInsensitive).value(0, lines.value(0));
        *error = name + u" failed: "_s + (line.isEmpty() ? process.errorString() : line.simplified());
        return false;
    }
    return true;
}

// PL/pgSQL that fails, naming them, where tables of the public schema hold rows (the schema's own
// version row apart): a restore only goes into an empty database.
QString postgresEmptinessCheck()
{
    return uR"(DO $zelcheck$
DECLARE
    tbl text;
    found boolean;
    filled text := '';
BEGIN
    FOR tbl IN SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
               WHERE n.nspname = 'public' AND c.relkind IN ('r', 'p') AND c.relname <> 'tblschemaversion'
               ORDER BY c.relname LOOP
        EXECUTE format('SELECT EXISTS (SELECT 1 FROM public.%I)', tbl) INTO found;
        IF found THEN
            filled := filled || CASE WHEN filled = '' THEN '' ELSE ', ' END || tbl;
        END IF;
    END LOOP;
    IF filled <> '' THEN
        RAISE EXCEPTION ')"_s + kHoldsData + uR"( (%)', filled;
    END IF;
END
$zelcheck$;
)"_s;
}

QString holdsDataMessage(const QString &database, const QString &tables)
{
    return database + u" already holds data ("_s + tables
           + u"): a backup is restored only into an empty database; create a new one for it"_s;
}

// The tables of a SQLite database that hold rows.
std::optional<QStringList> filledSqliteTables(Database &database, QString *error)
{
    QSqlQuery tables = database.prepare(
        u"SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"
        u" ORDER BY name"_s);
    if (!Database::run(tables, error))
        return std::nullopt;
    QStringList names;
    while (tables.next())
        names.append(tables.value(0).toString());
    QStringList filled;
    for (const QString &name : std::as_const(names)) {
        if (StatCounts::isKeptTable(name))
            continue;
        QSqlQuery rows = database.prepare(u"SELECT 1 FROM \""_s + QString(name).replace(u'"', u"\"\""_s)
                                          + u"\" LIMIT 1"_s);
        if (!Database::run(rows, error))
            return std::nullopt;
        if (rows.next())
            filled.append(name);
    }
    return filled;
}

QString quotedName(QString name)
{
    return u'"' + name.replace(u'"', u"\"\""_s) + u'"';
}

// Copies every row of the attached copy into the empty target, in one transaction that first
// makes sure again that the target holds nothing.
bool copySqliteRows(Database &target, const QString &copyPath, QString *error)
{
    QSqlQuery attach = target.prepare(u"ATTACH DATABASE ? AS zelbackup"_s);
    attach.bindValue(0, copyPath);
    if (!Database::run(attach, error))
        return false;
    attach.finish();
    const auto done = [&](bool ok) {
        if (!ok)
            target.execute(u"ROLLBACK"_s, nullptr);
        target.execute(u"DETACH DATABASE zelbackup"_s, nullptr);
        return ok;
    };
    // Rows go in table by table; their references are checked once all are in.
    if (!target.execute(u"BEGIN IMMEDIATE"_s, error) || !target.execute(u"PRAGMA defer_foreign_keys = ON"_s, error))
        return done(false);
    const std::optional<QStringList> filled = filledSqliteTables(target, error);
    if (!filled)
        return done(false);
    if (!filled->isEmpty()) {
        *error = holdsDataMessage(target.connection().databaseName(), filled->join(u", "_s));
        return done(false);
    }
    QSqlQuery tables = target.prepare(
        u"SELECT name FROM zelbackup.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"_s);
    if (!Database::run(tables, error))
        return done(false);
    QStringList names;
    while (tables.next())
        names.append(tables.value(0).toString());
    tables.finish();
    for (const QString &name : std::as_const(names)) {
        // The statistics' kept counts are counted anew below from the rows restored.
        if (StatCounts::isKeptTable(name))
            continue;
        QSqlQuery columns = target.prepare(u"SELECT name FROM pragma_table_info(?, 'zelbackup')"_s);
        columns.bindValue(0, name);
        if (!Database::run(columns, error))
            return done(false);
        QStringList list;
        while (columns.next())
            list.append(quotedName(columns.value(0).toString()));
        columns.finish();
        const QString joined = list.join(u", "_s);
        if (!target.execute(u"INSERT INTO main."_s + quotedName(name) + u" ("_s + joined + u") SELECT "_s + joined
                                + u" FROM zelbackup."_s + quotedName(name),
                            error)) {
            error->prepend(u"cannot restore "_s + name + u": "_s);
            return done(false);
        }
    }
    // Ids that AUTOINCREMENT handed out, deleted rows' too, are not given again.
    QSqlQuery sequences = target.prepare(
        u"SELECT COUNT(*) FROM zelbackup.sqlite_master WHERE type = 'table' AND name = 'sqlite_sequence'"_s);
    if (!Database::run(sequences, error) || !sequences.next())
        return done(false);
    const bool hasSequences = sequences.value(0).toInt() > 0;
    sequences.finish();
    if (hasSequences
        && (!target.execute(u"DELETE FROM main.sqlite_sequence"_s, error)
            || !target.execute(u"INSERT INTO main.sqlite_sequence (name, seq) SELECT name, seq"
                               u" FROM zelbackup.sqlite_sequence"_s,
                               error))) {
        return done(false);
    }
    // The triggers counted the rows as they came, in whatever order the tables came; counting them
    // anew from the restored tables makes the counts right whatever that order was.
    for (const QString &statement : StatCounts::fillStatements(false)) {
        if (!target.execute(statement, error)) {
            error->prepend(u"cannot count the statistics of the restored rows: "_s);
            return done(false);
        }
    }
    if (!target.execute(u"COMMIT"_s, error))
        return done(false);
    return done(true);
}

// Puts the backup's files into the folder, each whole or not at all.
bool restoreFiles(BackupArchiveReader &reader, const QString &folder, int *count, QString *error)
{
    if (!QDir().mkpath(folder)) {
        *error = u"cannot create the files folder "_s + folder;
        return false;
    }
    for (const BackupEntry &entry : reader.entries()) {
        if (!entry.name.startsWith(kFilesPrefix))
            continue;
        const QString name = entry.name.mid(kFilesPrefix.size());
        if (!isPlainFileName(name)) {
            *error = u"the backup holds a file whose name is not a plain one: "_s + name.left(100);
            return false;
        }
        if (!reader.extract(entry, QDir(folder).filePath(name), error))
            return false;
        ++*count;
    }
    return true;
}

} // namespace

bool take(const QString &database, const QString &filesDirectory, const QString &file, QString *summary,
          QString *error)
{
    const std::optional<DatabaseLocation> where = DatabaseLocation::parse(database, error);
    if (!where)
        return false;
    const std::optional<QString> folder = filesFolder(*where, filesDirectory, error);
    if (!folder)
        return false;
    const bool postgres = where->kind == DatabaseLocation::Kind::PostgreSQL;
    if (!postgres && !QFileInfo(where->file).isFile()) {
        *error = u"there is no database "_s + where->file;
        return false;
    }
    // The copy is made beside the backup, so it needs no room anywhere else.
    QTemporaryDir work(QFileInfo(file).absolutePath() + u"/.zelbackup-XXXXXX"_s);
    if (!work.isValid()) {
        *error = u"cannot make a working folder beside "_s + file + u": "_s + work.errorString();
        return false;
    }

    // The database first, then the files. The store renames a file into place before its row is
    // committed and never removes one, so every file a row of the copy names, every file whose
    // upload was acknowledged before the backup began included, is in the folder when it is read
    // afterwards. The other way round a file that arrived between the two would have its row in the
    // backup but not its bytes. (A file uploaded again meanwhile is taken in its newer form: still a
    // whole one, as the store only ever puts whole files in place.)
    const QString copy = work.filePath(postgres ? kDumpEntry : kSqliteEntry);
    std::optional<QList<FileRow>> rows;
    if (postgres) {
        if (!runTool(u"pg_dump"_s,
                     {u"--format=plain"_s, u"--no-owner"_s, u"--no-privileges"_s, u"--clean"_s, u"--if-exists"_s,
                      u"--encoding=UTF8"_s, u"--file="_s + copy, u"--dbname="_s + connectionText(*where)},
                     error)) {
            return false;
        }
        rows = checkDump(copy, error);
    } else {
        {
            Database source;
            if (!source.open(where->file, error, Database::Setup::Attach))
                return false;
            // One read transaction: the database as it was at one commit, however busy the writers.
            QSqlQuery vacuum = source.prepare(u"VACUUM INTO ?"_s);
            vacuum.bindValue(0, copy);
            if (!Database::run(vacuum, error)) {
                error->prepend(u"cannot copy "_s + where->file + u": "_s);
                return false;
            }
        }
        rows = checkSqliteCopy(copy, error);
    }
    if (!rows)
        return false;

    BackupArchiveWriter writer(file);
    if (!writer.open(error) || !writer.addFile(postgres ? kDumpEntry : kSqliteEntry, copy, error))
        return false;
    QSet<QString> taken;
    QStringList missing;
    QJsonArray missingRows;
    for (const FileRow &row : std::as_const(*rows)) {
        if (taken.contains(row.fileName))
            continue;
        const QString path = QDir(*folder).filePath(row.fileName);
        if (!isPlainFileName(row.fileName) || !QFileInfo(path).isFile()) {
            missing.append(describe(row));
            missingRows.append(QJsonObject{{u"uid"_s, row.uid}, {u"format"_s, row.format}, {u"file"_s, row.fileName}});
            continue;
        }
        if (!writer.addFile(kFilesPrefix + row.fileName, path, error))
            return false;
        taken.insert(row.fileName);
    }
    QJsonObject description{{u"format"_s, u"zelserver backup"_s},
                            {u"version"_s, kFormatVersion},
                            {u"database"_s, postgres ? u"postgresql"_s : u"sqlite"_s},
                            {u"source"_s, where->displayName()},
                            {u"created"_s, QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
    if (!missingRows.isEmpty())
        description.insert(u"missing"_s, missingRows);
    if (!writer.commit(description, error))
        return false;
    if (!missing.isEmpty()) {
        *error = u"backup written to "_s + file + u", but the files folder "_s + *folder + u" lacks "_s
                 + QString::number(missing.size()) + u" file(s) the database names: "_s
                 + missing.mid(0, 5).join(u"; "_s);
        return false;
    }
    *summary = u"backup of "_s + where->displayName() + u" written to "_s + file + u": the database and "_s
               + QString::number(taken.size()) + u" file(s)"_s;
    return true;
}

namespace {

// Everything verify() checks, leaving the database copy extracted in `workFolder` for restore.
bool check(BackupArchiveReader &reader, const QString &file, const QString &workFolder, QString *copyPath,
           QString *summary, QString *error)
{
    if (!reader.open(file, error))
        return false;
    const QJsonObject &manifest = reader.manifest();
    if (manifest.value(u"format"_s).toString() != u"zelserver backup"_s
        || manifest.value(u"version"_s).toInt() != kFormatVersion) {
        *error = file + u" is a backup of another form or version than this zelserver reads"_s;
        return false;
    }
    const bool postgres = manifest.value(u"database"_s).toString() == u"postgresql"_s;
    const QString databaseEntry = postgres ? kDumpEntry : kSqliteEntry;
    for (const BackupEntry &entry : reader.entries()) {
        if (entry.name == databaseEntry)
            continue; // checked as it is extracted
        if (!reader.checkEntry(entry, error))
            return false;
    }
    const std::optional<BackupEntry> database = reader.entry(databaseEntry);
    if (!database) {
        *error = file + u": the database copy "_s + databaseEntry + u" is missing"_s;
        return false;
    }
    *copyPath = QDir(workFolder).filePath(databaseEntry);
    if (!reader.extract(*database, *copyPath, error))
        return false;
    const std::optional<QList<FileRow>> rows = postgres ? checkDump(*copyPath, error)
                                                        : checkSqliteCopy(*copyPath, error);
    if (!rows) {
        error->prepend(file + u": "_s);
        return false;
    }
    QStringList problems;
    for (const FileRow &row : *rows) {
        const std::optional<BackupEntry> entry = reader.entry(kFilesPrefix + row.fileName);
        if (!entry) {
            problems.append(describe(row) + u" is not in the backup"_s);
            continue;
        }
        // A wave file says its own length: one cut short or run on shows here.
        if (row.format.compare(u"WAV"_s, Qt::CaseInsensitive) == 0) {
            const std::optional<QByteArray> head = reader.head(*entry, 12, error);
            if (!head)
                return false;
            if (head->size() < 12 || !head->startsWith("RIFF") || QByteArrayView(*head).sliced(8) != "WAVE"
                || qint64(qFromLittleEndian<quint32>(head->constData() + 4)) + 8 != entry->size) {
                problems.append(describe(row) + u" is not a whole wave file"_s);
            }
        }
    }
    if (!problems.isEmpty()) {
        *error = file + u": "_s + problems.mid(0, 5).join(u"; "_s)
                 + (problems.size() > 5 ? u"; and "_s + QString::number(problems.size() - 5) + u" more"_s : QString());
        return false;
    }
    *summary = u"backup "_s + file + u" is sound: the database copy of "_s + manifest.value(u"source"_s).toString()
               + u" and the "_s + QString::number(rows->size()) + u" file(s) its rows name"_s;
    return true;
}

} // namespace

bool verify(const QString &file, QString *summary, QString *error)
{
    QTemporaryDir work;
    if (!work.isValid()) {
        *error = u"cannot make a working folder: "_s + work.errorString();
        return false;
    }
    BackupArchiveReader reader;
    QString copy;
    return check(reader, file, work.path(), &copy, summary, error);
}

bool restore(const QString &database, const QString &filesDirectory, const QString &file, QString *summary,
             QString *error)
{
    const std::optional<DatabaseLocation> where = DatabaseLocation::parse(database, error);
    if (!where)
        return false;
    const std::optional<QString> folder = filesFolder(*where, filesDirectory, error);
    if (!folder)
        return false;
    const bool postgres = where->kind == DatabaseLocation::Kind::PostgreSQL;
    if (!QDir().mkpath(*folder)) {
        *error = u"cannot create the files folder "_s + *folder;
        return false;
    }
    // The working copy lies where the restored data goes, so it needs no room anywhere else.
    QTemporaryDir work((postgres ? *folder : QFileInfo(where->file).absolutePath()) + u"/.zelrestore-XXXXXX"_s);
    if (!work.isValid()) {
        *error = u"cannot make a working folder: "_s + work.errorString();
        return false;
    }
    BackupArchiveReader reader;
    QString copy;
    QString checked;
    if (!check(reader, file, work.path(), &copy, &checked, error))
        return false;
    if ((reader.manifest().value(u"database"_s).toString() == u"postgresql"_s) != postgres) {
        *error = file + u" is a backup of a "_s + reader.manifest().value(u"database"_s).toString()
                 + u" database; restore it into one of the same kind"_s;
        return false;
    }

    // The target is looked at before anything is written; the files go in before the rows that name
    // them, so a server never finds a row whose file is not there yet. A restore that fails after
    // the files leaves only files no row names.
    int files = 0;
    if (postgres) {
        QString said;
        const QString connection = u"--dbname="_s + connectionText(*where);
        if (!runTool(u"psql"_s, {u"-X"_s, u"-q"_s, u"-v"_s, u"ON_ERROR_STOP=1"_s, u"-c"_s, postgresEmptinessCheck(),
                                 connection},
                     error, &said)) {
            if (const qsizetype at = said.indexOf(kHoldsData); at >= 0) {
                const qsizetype open = said.indexOf(u'(', at);
                *error = holdsDataMessage(where->displayName(), said.mid(open + 1, said.indexOf(u')', open) - open - 1));
            }
            return false;
        }
        if (!restoreFiles(reader, *folder, &files, error))
            return false;
        // The same check once more in the restore's own transaction: nothing slips in between.
        const QString script = work.filePath(u"restore.sql"_s);
        if (!reader.extract(*reader.entry(kDumpEntry), script, error, postgresEmptinessCheck().toUtf8()))
            return false;
        if (!runTool(u"psql"_s, {u"-X"_s, u"-q"_s, u"-v"_s, u"ON_ERROR_STOP=1"_s, u"--single-transaction"_s,
                                 u"-f"_s, script, connection},
                     error, &said)) {
            if (said.contains(kHoldsData))
                *error = holdsDataMessage(where->displayName(), u"written meanwhile"_s);
            return false;
        }
    } else {
        Database target;
        if (!target.open(where->file, error))
            return false;
        const std::optional<QStringList> filled = filledSqliteTables(target, error);
        if (!filled)
            return false;
        if (!filled->isEmpty()) {
            *error = holdsDataMessage(where->file, filled->join(u", "_s));
            return false;
        }
        // A copy from an older zelserver is brought up to this one's schema before its rows move.
        {
            Database older;
            if (!older.open(copy, error))
                return false;
        }
        if (!restoreFiles(reader, *folder, &files, error))
            return false;
        if (!copySqliteRows(target, copy, error))
            return false;
    }
    *summary = u"restored "_s + where->displayName() + u" and "_s + QString::number(files) + u" file(s) into "_s
               + *folder + u" from "_s + file;
    return true;
}

int run(const Action &action)
{
    enum ExitCode { Success = 0, Failure = 1, Usage = 2 };
    const auto fail = [](const QString &text, int code) {
        qCritical("%s", qPrintable(text));
        return code;
    };
    const int actions = int(!action.backup.isEmpty()) + int(!action.restore.isEmpty()) + int(!action.verify.isEmpty());
    if (actions != 1)
        return fail(u"one of --backup FILE, --restore FILE, --verify-backup FILE at a time"_s, Usage);
    QString summary;
    QString error;
    bool ok = false;
    if (!action.verify.isEmpty()) {
        ok = verify(action.verify, &summary, &error);
    } else {
        if (action.database.isEmpty())
            return fail(u"--db FILE or --db postgresql://USER@HOST:PORT/DBNAME is required (or ZEL_DB)"_s, Usage);
        QString why;
        const std::optional<DatabaseLocation> where = DatabaseLocation::parse(action.database, &why);
        if (!where)
            return fail(why, Usage);
        if (where->kind == DatabaseLocation::Kind::PostgreSQL && action.filesDirectory.isEmpty())
            return fail(u"--files DIR is required with PostgreSQL: the folder the servers keep the files in"_s, Usage);
        ok = action.backup.isEmpty()
                 ? restore(action.database, action.filesDirectory, action.restore, &summary, &error)
                 : take(action.database, action.filesDirectory, action.backup, &summary, &error);
    }
    if (!ok)
        return fail(error, Failure);
    std::printf("%s\n", qPrintable(summary));
    return Success;
}

} // namespace ServerBackup
