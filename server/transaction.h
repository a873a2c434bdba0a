#pragma once

#include <QString>

class Database;

// One write transaction that takes the write lock at once, so a read followed by a write inside it
// cannot be overtaken by another writer on the same database, in this server or another one
// (SqlDialect::beginWrite). Inside a transaction already open on the
// connection (the writer's batch) it is a savepoint instead, so a handler's own transaction nests.
// Rolled back unless committed.
class Transaction
{
public:
    explicit Transaction(Database &database);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    bool isActive() const { return m_active; }
    QString error() const { return m_error; }
    bool commit(QString *error = nullptr);
    void rollback();

private:
    Database &m_database;
    int m_depth = 0; // 0: the outermost transaction; n > 0: savepoint n
    bool m_active = false;
    QString m_error;
};
