// The X-ray number pool, tblXRay: how many numbers are free, the next one handed out, reserving and
// releasing a number, and the number of a patient's newest examination.
//
// A number is handed out and reserved in one transaction, so two clients never get the same one, and
// a number a stored examination uses is never handed out or freed, whatever the pool's status says.

#include "handlers.h"
#include "handlerkit.h"
#include "xraypool.h"

#include "commandcontext.h"
#include "commandregistry.h"
#include "commandrequest.h"
#include "database.h"
#include "replywriter.h"
#include "servererrors.h"
#include "transaction.h"

#include <QSqlQuery>

using namespace Qt::StringLiterals;
using namespace Handlers;

namespace {

// The condition of a free number that may be handed out: free in the pool and not used by any
// stored examination (a pool that disagrees with the examinations never hands out a used number).
constexpr QStringView kHandable =
    u"Status = 0 AND NOT EXISTS (SELECT 1 FROM tblStudies s WHERE s.StudyNr = tblXRay.XRayNumber)";

void freeXRays(const CommandRequest &, ReplyWriter &reply, CommandContext &context)
{
    QString error;
    const auto count = scalar(context.database, u"SELECT COUNT(*) FROM tblXRay WHERE "_s + kHandable, {}, &error);
    if (!count)
        return reply.error(ServerErrors::DatabaseFailure, error);
    reply.number(*count);
}

// The lowest free number, reserved at once in the same transaction; 0 when none is left.
void newXRayNumber(const CommandRequest &, ReplyWriter &reply, CommandContext &context)
{
    Transaction transaction(context.database);
    if (!transaction.isActive())
        return reply.error(ServerErrors::DatabaseFailure, transaction.error());
    QString error;
    const auto lowest =
        scalar(context.database, u"SELECT MIN(XRayNumber) FROM tblXRay WHERE "_s + kHandable, {}, &error);
    if (!lowest)
        return reply.error(ServerErrors::DatabaseFailure, error);
    if (*lowest == 0)
        return reply.number(0);
    QSqlQuery reserve =
        context.database.prepare(u"UPDATE tblXRay SET Status = ? WHERE XRayNumber = ? AND Status = ?"_s);
    reserve.bindValue(0, int(XRayStatus::Reserved));
    reserve.bindValue(1, *lowest);
    reserve.bindValue(2, int(XRayStatus::Free));
    if (!run(reserve, reply))
        return;
    if (reserve.numRowsAffected() != 1 || !transaction.commit(&error))
        return reply.error(ServerErrors::DatabaseFailure, u"the X-ray number could not be reserved: "_s + error);
    reply.number(*lowest);
}

// Sets the status of the request's number where its present status meets `condition` and no stored
// examination uses it. Answers how many numbers changed: a used or unknown number stays as it is.
void setStatus(const CommandRequest &request, ReplyWriter &reply, CommandContext &context, XRayStatus to,
               const QString &condition)
{
    ArgumentReader read(request);
    const qint64 number = read.number(request.argumentText, u"the X-ray number", kId);
    if (read.refused(reply))
        return;
    QSqlQuery query = context.database.prepare(
        u"UPDATE tblXRay SET Status = ? WHERE XRayNumber = ? AND "_s + condition
        + u" AND NOT EXISTS (SELECT 1 FROM tblStudies s WHERE s.StudyNr = tblXRay.XRayNumber)"_s);
    query.bindValue(0, int(to));
    query.bindValue(1, number);
    query.bindValue(2, int(XRayStatus::Free));
    if (run(query, reply))
        reply.number(query.numRowsAffected() > 0 ? 1 : 0);
}

// Reserves a free number the client has drawn.
void reserveXRay(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    setStatus(request, reply, context, XRayStatus::Reserved, u"Status = ?"_s);
}

// Gives a reserved number back to the pool.
void releaseXRay(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    setStatus(request, reply, context, XRayStatus::Free, u"Status <> ?"_s);
}

// The X-ray number of the patient's newest examination; 0 when the patient has none.
void existXRay(const CommandRequest &request, ReplyWriter &reply, CommandContext &context)
{
    QString error;
    const auto number = scalar(context.database,
                               u"SELECT s.StudyNr FROM tblStudies s JOIN tblPatienten p ON p.PATID = s.PATID"
                               u" WHERE p.PATID1 = ? ORDER BY s.StudyID DESC LIMIT 1"_s,
                               {request.argumentText}, &error);
    if (!number)
        return reply.error(ServerErrors::DatabaseFailure, error);
    reply.number(*number);
}

} // namespace

void registerXRayPoolCommands(CommandRegistry &registry)
{
    registry.add(u"FreeXRays", freeXRays, CommandAccess::Reads);
    registry.add(u"NewXRayNumber", newXRayNumber, CommandAccess::Writes);
    registry.add(u"XRayupdate", reserveXRay, CommandAccess::Writes);
    registry.add(u"XRayupdate2", releaseXRay, CommandAccess::Writes);
    registry.add(u"ExistXRay", existXRay, CommandAccess::Reads);
}
