#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// DCMTK's own tools as the modality that asks the worklist: query files written with dump2dcm from
// dump text, answered through findscu (its responses kept as files and read back) and echoscu.

// One response identifier: "gggg,eeee" for a top-level value, "0040,0100/gggg,eeee" for a value in
// the step sequence's first item, each decoded by the response's own Specific Character Set
// (which itself is under "0008,0005", as sent). A key present with no value maps to "".
using WorklistResponse = QMap<QString, QString>;

struct WorklistAnswer
{
    bool ran = false;                 // findscu ran and ended with exit code 0
    QList<WorklistResponse> responses; // the pending responses' identifiers, in order
    QString log;                      // findscu's verbose output: the final status is in it
    // The final response's status as findscu names it ("Success", "Cancel", "Failed: ...").
    QString finalStatus() const;
};

// The dump text of a query: `keys` are lines "(gggg,eeee) VR [value]"; lines that begin with ">" go
// into the Scheduled Procedure Step Sequence's one item (the sequence is added when any does).
QString worklistDump(const QStringList &keys, const QString &characterSet = QString());

// Writes `dump` with dump2dcm and asks the worklist at 127.0.0.1:`port` with findscu; `extra`
// arguments go before the host (e.g. "--cancel", "3").
WorklistAnswer findWorklist(quint16 port, const QString &aeTitle, const QString &dump,
                            const QStringList &extra = {});

// echoscu's exit code against the port at `host`: 0 when the C-ECHO was answered with success;
// `log` (when given) gets what it said.
int echoWorklist(quint16 port, const QString &aeTitle, const QString &host = QStringLiteral("127.0.0.1"),
                 QString *log = nullptr);

// A port that no one listens on now (the worklist is off unless it is given one).
quint16 freeTcpPort();
