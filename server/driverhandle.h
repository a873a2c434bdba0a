#pragma once

#include <QVariant>

#include <cstring>

// The native handle that Qt's SQL driver keeps in `handle` (a connection's, from QSqlDriver::handle(),
// or a query's, from QSqlResult::handle()) when it is of the type named, as Qt names them:
// "sqlite3*", "sqlite3_stmt*", "PGconn*", "PGresult*". Null for any other driver.
template <typename T>
T *driverHandle(const QVariant &handle, const char *typeName)
{
    if (!handle.isValid() || std::strcmp(handle.typeName(), typeName) != 0)
        return nullptr;
    return *static_cast<T *const *>(handle.constData());
}
