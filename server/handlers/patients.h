#pragma once

#include "sqldialect.h"

#include <QList>
#include <QString>

#include <utility>

// The patient search as SQL with its bound values, so its query plan can be read (and tested)
// without a connection in between.
struct PatientSearchSql
{
    QString sql;
    QList<std::pair<QString, QString>> values; // placeholder, value
};

PatientSearchSql patientSearchSql(const SqlDialect &dialect, const QString &folderPattern,
                                  const QString &surnamePattern);
