#pragma once

// The patients the server benchmarks list: `count` rows with zelserver's columns, folder numbers in
// order and a surname shared by a thousand patients each, so searches of every size can be made.

#include "database.h"
#include "transaction.h"

#include <QSqlQuery>
#include <QString>

namespace bench {

inline bool fillPatients(const QString &path, int count, QString *error)
{
    using namespace Qt::StringLiterals;
    Database database;
    if (!database.open(path, error))
        return false;
    Transaction transaction(database);
    QSqlQuery insert = database.prepare(u"INSERT INTO tblPatienten (PATID, PATID1, PATNachname, PATVorname,"
                                        u" PAT2Vorname, PATGebDatum, PATGeschlecht, Rasse)"
                                        u" VALUES (:id, :folder, :surname, :first, 'AB', '1970-01-31', 'F', 1)"_s);
    const int surnames = qMax(1, count / 1000);
    for (int i = 0; i < count; ++i) {
        insert.bindValue(u":id"_s, i + 1);
        insert.bindValue(u":folder"_s, u"%1"_s.arg(i, 7, 10, QChar(u'0')));
        insert.bindValue(u":surname"_s, u"Name%1"_s.arg(i % surnames, 3, 10, QChar(u'0')));
        insert.bindValue(u":first"_s, u"Given%1"_s.arg(i));
        if (!Database::run(insert, error))
            return false;
    }
    return transaction.commit(error);
}

} // namespace bench
