/*
 * Opens a write transaction or, when the database's recorded depth is above zero, a numbered
 * savepoint, and keeps that depth in step with it. The depth rises by one only once every opening
 * statement has succeeded, and returns to this object's own depth at commit or rollback. A failed
 * commit undoes the work, and the destructor rolls back whatever was not committed.
 */
#include "transaction.h"

#include "database.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// Database::recoverFromFailure() names them alike.
QString savepointName(int depth)
{
    return u"zel_step_"_s + QString::number(depth);
}

} // namespace

Transaction::Transaction(Database &database)
    : m_database(database)
    , m_depth(database.transactionDepth())
{
    // Depth 0 runs the dialect's opening statements, which may be several; a nested depth n opens
    // savepoint zel_step_n, so depth 2 gives zel_step_2.
    const QStringList statements = m_depth == 0 ? m_database.dialect().beginWrite()
                                                : QStringList{u"SAVEPOINT "_s + savepointName(m_depth)};
    m_active = true;
    for (const QString &statement : statements) {
        if (!m_database.execute(statement, &m_error)) {
            m_active = false;
            // BEGIN went through, the write lock did not.
            if (statement != statements.first())
                m_database.execute(u"ROLLBACK"_s, nullptr);
            break;
        }
    }
    if (m_active)
        m_database.setTransactionDepth(m_depth + 1);
}

Transaction::~Transaction()
{
    rollback();
}

bool Transaction::commit(QString *error)
{
    if (!m_active) {
        if (error)
            *error = m_error.isEmpty() ? u"no transaction"_s : m_error;
        return false;
    }
    m_active = false;
    // The depth is restored before the statement runs, so it is back even when COMMIT or RELEASE
    // fails.
    m_database.setTransactionDepth(m_depth);
    const QString statement = m_depth == 0 ? u"COMMIT"_s : u"RELEASE SAVEPOINT "_s + savepointName(m_depth);
    if (m_database.execute(statement, &m_error))
        return true;
    if (m_depth == 0) {
        m_database.execute(u"ROLLBACK"_s, nullptr);
    } else {
        m_database.execute(u"ROLLBACK TO SAVEPOINT "_s + savepointName(m_depth), nullptr);
        m_database.execute(u"RELEASE SAVEPOINT "_s + savepointName(m_depth), nullptr);
    }
    if (error)
        *error = m_error;
    return false;
}

void Transaction::rollback()
{
    if (!m_active)
        return;
    m_active = false;
    m_database.setTransactionDepth(m_depth);
    if (m_depth == 0) {
        m_database.execute(u"ROLLBACK"_s, nullptr);
    } else {
        // A savepoint rolled back stays open until it is released.
        m_database.execute(u"ROLLBACK TO SAVEPOINT "_s + savepointName(m_depth), nullptr);
        m_database.execute(u"RELEASE SAVEPOINT "_s + savepointName(m_depth), nullptr);
    }
}
