#pragma once

#include "auditrecord.h"

#include <QByteArray>
#include <QString>

// An audit record as the department's audit repository reads it: the DICOM audit message (the
// AuditMessage XML), carried in a syslog message (RFC 5424) framed by its length (RFC 6587's octet
// counting), so that a message holding line breaks or any other byte still arrives whole.
namespace AuditMessage {

// The XML, on one line. `source` names this server (AuditSourceID), `host` the machine it runs on.
QByteArray xml(const AuditRecord &record, const QString &source, const QString &host);
// The framed syslog message: "LENGTH SP <PRI>1 TIMESTAMP HOST zelserver PID DICOM+RFC3881 - XML".
QByteArray syslogFrame(const AuditRecord &record, const QString &source, const QString &host);

} // namespace AuditMessage
