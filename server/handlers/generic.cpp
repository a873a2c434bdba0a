// Commands that belong to no domain: the id source of the new rows and the client's test error.

#include "handlerkit.h"
#include "handlers.h"

#include "commandcontext.h"
#include "commandregistry.h"
#include "commandrequest.h"
#include "database.h"
#include "replywriter.h"
#include "servererrors.h"
#include "transaction.h"

#include <QLatin1StringView>
#include <QVariant>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;
using Handlers::kLargestId;

namespace {

// The tables NewID serves and where their ids live. The table name of the request only selects an
// entry here; it never reaches the SQL.
struct IdTable
{
    QLatin1StringView name;
    QLatin1StringView column;
};

constexpr IdTable kIdTables[] = {
    {"tblPatienten"_L1, "PATID"_L1},
    {"tblStudies"_L1, "StudyID"_L1},
    {"tblUeberweiser"_L1, "UeberweiserID"_L1},
    {"tblDocuments"_L1, "DocID"_L1},
};

const IdTable *idTable(QStringView name)
{
    for (const IdTable &table : kIdTables) {
        if (name.compare(table.name, Qt::CaseInsensitive) == 0)
            return &table;
    }
    return nullptr;
}

bool readNumber(QSqlQuery &query, qint64 *value, QString *error)
{
    if (!Database::run(query, error))
        return false;
    *value = query.next() ? query.value(0).toLongLong() : 0;
    query.finish();
    return true;
}

// The next id of a table: above the last one handed out and above every stored one, remembered at
// once, so two clients never get the same id and a restart never hands one out again. Ids stored
// beyond the client's range (by another program) are passed over; when the ids above the stored
// ones run out, the lowest free id above the last one handed out is taken. 0 with `error` when no
// id is left or the database fails.
qint64 drawId(Database &database, const IdTable &table, QString *error)
{
    // Inside the writer's batch the job has a savepoint of its own already, which is rolled back when
    // it answers with an error: a second one inside it would only cost two more statements.
    std::optional<Transaction> own;
    if (database.transactionDepth() == 0) {
        own.emplace(database);
        if (!own->isActive()) {
            *error = own->error();
            return 0;
        }
    }
    qint64 lastHandedOut = 0;
    if (!database.runSmall(u"SELECT LastID FROM tblNewID WHERE TableName = :table"_s, {table.name},
                           &lastHandedOut, error)) {
        return 0;
    }

    const QString column = QString(table.column);
    const QString from = u" FROM "_s + table.name;
    qint64 highestStored = 0;
    if (!database.runSmall(u"SELECT MAX("_s + column + u')' + from + u" WHERE "_s + column + u" <= :largest"_s,
                           {qint64(kLargestId)}, &highestStored, error)) {
        return 0;
    }

    qint64 next = std::max(lastHandedOut, highestStored) + 1;
    if (next > kLargestId && lastHandedOut < kLargestId) {
        // The first id above the last one handed out that no row holds: the one after a held id
        // whose successor is free, unless the id right after the last one is free itself.
        QSqlQuery free = database.prepare(
            u"SELECT CASE WHEN NOT EXISTS (SELECT 1"_s + from + u" WHERE "_s + column + u" = :first)"
            u" THEN :next ELSE (SELECT MIN(t."_s + column + u") + 1"_s + from + u" t WHERE t."_s + column
            + u" >= :from AND t."_s + column + u" < :largest AND NOT EXISTS (SELECT 1"_s + from + u" u WHERE u."_s
            + column + u" = t."_s + column + u" + 1)) END"_s);
        // Each placeholder once: not every driver lets one stand in two places.
        free.bindValue(u":first"_s, lastHandedOut + 1);
        free.bindValue(u":next"_s, lastHandedOut + 1);
        free.bindValue(u":from"_s, lastHandedOut + 1);
        free.bindValue(u":largest"_s, kLargestId);
        if (!readNumber(free, &next, error))
            return 0;
        if (next <= lastHandedOut)
            next = kLargestId + 1;
    }
    if (next > kLargestId) {
        *error = u"every id up to "_s + QString::number(kLargestId) + u" is taken"_s;
        return 0;
    }
    if (!database.runSmall(u"INSERT INTO tblNewID (TableName, LastID) VALUES (:table, :id)"
                           u" ON CONFLICT (TableName) DO UPDATE SET LastID = excluded.LastID"_s,
                           {table.name, next}, nullptr, error)
        || (own && !own->commit(error))) {
        return 0;
    }
    return next;
}

void newId(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    const QString name = request.arguments.value(0).trimmed();
    const IdTable *table = idTable(name);
    if (!table) {
        reply.error(ServerErrors::BadArgument, u"NewID does not serve the table '"_s + name.left(64) + u"'"_s);
        return;
    }
    QString error;
    const qint64 id = drawId(context.database, *table, &error);
    if (id <= 0) {
        reply.error(ServerErrors::DatabaseFailure, u"No new id for "_s + table->name + u": "_s + error);
        return;
    }
    if (table->name == "tblPatienten"_L1)
        context.audit.patientId = QString::number(id);
    reply.number(id);
}

void testError(const CommandRequest &, ReplyWriter &reply, CommandContext &)
{
    reply.error(ServerErrors::TestError, u"Test error requested by the client"_s, u"Error"_s);
}

} // namespace

void registerGenericCommands(CommandRegistry &registry)
{
    registry.add(u"NewID", newId, CommandAccess::Writes);
    registry.add(u"Error", testError, CommandAccess::Reads);
}
