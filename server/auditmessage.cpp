/*
 * Turns an AuditRecord into the bytes the audit repository receives. xml() writes the DICOM
 * AuditMessage document with QXmlStreamWriter, and syslogFrame() wraps that document in a syslog
 * header and puts its byte length in front. The helpers in the anonymous namespace write the
 * repeated pieces: code() writes a coded element, participantObject() writes one object per
 * non-empty key, and headerField() cuts a header field to syslog's characters and size. Nothing is
 * kept between calls, so each frame is built whole from its record, source and host.
 */
#include "auditmessage.h"

#include <QCoreApplication>
#include <QXmlStreamWriter>

using namespace Qt::StringLiterals;

namespace {

// authpriv (10) and notice (5): audit messages are security events, kept apart from the daemon's log.
constexpr int kPriority = 10 * 8 + 5;
constexpr QLatin1StringView kAppName = "zelserver"_L1;
// The message id audit repositories look for in syslog messages that carry DICOM audit XML.
constexpr QLatin1StringView kMessageId = "DICOM+RFC3881"_L1;

// Every coded value in the message is an empty element that carries its code, its code system and
// a readable name as attributes, with no child text.
void code(QXmlStreamWriter &xml, const QString &element, const QString &value, const QString &system,
          const QString &text)
{
    xml.writeEmptyElement(element);
    xml.writeAttribute(u"csd-code"_s, value);
    xml.writeAttribute(u"codeSystemName"_s, system);
    xml.writeAttribute(u"originalText"_s, text);
}

// A syslog header field: printable US-ASCII without blanks, at most `size` characters, "-" when empty.
QByteArray headerField(const QString &text, int size)
{
    QByteArray field;
    for (const QChar c : text) {
        // The size check comes before the character test, so `size` counts kept characters only,
        // and dropped characters do not use up the limit.
        if (field.size() >= size)
            break;
        // Only characters 33 to 126 are kept, so a space, a control character or anything outside
        // ASCII is left out: "my host" becomes "myhost".
        if (c.unicode() > 32 && c.unicode() < 127)
            field += char(c.unicode());
    }
    // An empty text, or one whose characters were all dropped, gives the nil value "-" so that the
    // header always keeps its field count.
    return field.isEmpty() ? QByteArray("-") : field;
}

// The patient, the examination: each key that names one becomes an object of the message.
void participantObject(QXmlStreamWriter &xml, const QString &id, const QString &typeCode, const QString &role,
                       const QString &idCode, const QString &system, const QString &text)
{
    // An empty key writes no element at all, so a record without a study UID names only the
    // objects it has.
    if (id.isEmpty())
        return;
    xml.writeStartElement(u"ParticipantObjectIdentification"_s);
    xml.writeAttribute(u"ParticipantObjectID"_s, id);
    xml.writeAttribute(u"ParticipantObjectTypeCode"_s, typeCode);
    xml.writeAttribute(u"ParticipantObjectTypeCodeRole"_s, role);
    code(xml, u"ParticipantObjectIDTypeCode"_s, idCode, system, text);
    xml.writeEndElement();
}

} // namespace

namespace AuditMessage {

QByteArray xml(const AuditRecord &record, const QString &source, const QString &host)
{
    QByteArray bytes;
    // QXmlStreamWriter's auto-formatting is off by default, which keeps the document on one line.
    QXmlStreamWriter xml(&bytes);
    xml.writeStartDocument();
    xml.writeStartElement(u"AuditMessage"_s);

    xml.writeStartElement(u"EventIdentification"_s);
    // The action is a single letter from the policy table, such as 'R' or 'D', written as a
    // one-character attribute.
    xml.writeAttribute(u"EventActionCode"_s, QString(QLatin1Char(record.action)));
    xml.writeAttribute(u"EventDateTime"_s, AuditRecord::timeText(record.when));
    xml.writeAttribute(u"EventOutcomeIndicator"_s, QString::number(record.outcome));
    code(xml, u"EventID"_s, AuditRecord::eventCode(record.event), u"DCM"_s, AuditRecord::eventName(record.event));
    // Only these two events get an EventTypeCode; every other event carries only its EventID.
    if (record.event == AuditRecord::Event::UserAuthentication)
        code(xml, u"EventTypeCode"_s, u"110122"_s, u"DCM"_s, u"Login"_s);
    else if (record.event == AuditRecord::Event::SecurityAlert)
        code(xml, u"EventTypeCode"_s, u"110126"_s, u"DCM"_s, u"Node Authentication"_s);
    // When a detail is present, it follows the command after ": ", for example "PATUPDATE: wrong
    // birth date"; without a detail the command stands alone.
    if (!record.command.isEmpty() || !record.detail.isEmpty()) {
        xml.writeTextElement(u"EventOutcomeDescription"_s,
                             record.detail.isEmpty() ? record.command : record.command + u": "_s + record.detail);
    }
    xml.writeEndElement();

    // The user at the workstation asked; the workstation is where the request came from.
    xml.writeStartElement(u"ActiveParticipant"_s);
    // UserID is written even without a user name, using "unknown".
    xml.writeAttribute(u"UserID"_s, record.user.isEmpty() ? u"unknown"_s : record.user);
    if (record.userId > 0)
        xml.writeAttribute(u"AlternativeUserID"_s, QString::number(record.userId));
    xml.writeAttribute(u"UserIsRequestor"_s, u"true"_s);
    xml.writeAttribute(u"NetworkAccessPointID"_s, record.address);
    xml.writeAttribute(u"NetworkAccessPointTypeCode"_s, u"2"_s); // an IP address
    code(xml, u"RoleIDCode"_s, u"110153"_s, u"DCM"_s, u"Source Role ID"_s);
    xml.writeEndElement();
    // The workstation becomes a second source participant only when the record names it, and it
    // shares the request's address.
    if (!record.computer.isEmpty()) {
        xml.writeStartElement(u"ActiveParticipant"_s);
        xml.writeAttribute(u"UserID"_s, record.computer);
        xml.writeAttribute(u"UserIsRequestor"_s, u"false"_s);
        xml.writeAttribute(u"NetworkAccessPointID"_s, record.address);
        xml.writeAttribute(u"NetworkAccessPointTypeCode"_s, u"2"_s);
        code(xml, u"RoleIDCode"_s, u"110153"_s, u"DCM"_s, u"Source Role ID"_s);
        xml.writeEndElement();
    }
    // This server is the destination, named by `source` and the host name instead of an IP
    // address.
    xml.writeStartElement(u"ActiveParticipant"_s);
    xml.writeAttribute(u"UserID"_s, source);
    xml.writeAttribute(u"UserIsRequestor"_s, u"false"_s);
    xml.writeAttribute(u"NetworkAccessPointID"_s, host);
    xml.writeAttribute(u"NetworkAccessPointTypeCode"_s, u"1"_s); // a machine name
    code(xml, u"RoleIDCode"_s, u"110152"_s, u"DCM"_s, u"Destination Role ID"_s);
    xml.writeEndElement();

    xml.writeStartElement(u"AuditSourceIdentification"_s);
    xml.writeAttribute(u"AuditSourceID"_s, source);
    code(xml, u"AuditSourceTypeCode"_s, u"4"_s, u"DCM"_s, u"Application Server"_s);
    xml.writeEndElement();

    // The objects always come in this order: patient number, folder number, X-ray number, study
    // UID; each one is written only when its key is set.
    participantObject(xml, record.patientId, u"1"_s, u"1"_s, u"2"_s, u"RFC-3881"_s, u"Patient Number"_s);
    // The folder number: the patient's record in the hospital's archive.
    participantObject(xml, record.folderNo, u"1"_s, u"1"_s, u"1"_s, u"RFC-3881"_s, u"Medical Record Number"_s);
    // The X-ray number keys an examination and its report.
    participantObject(xml, record.xrayNo, u"2"_s, u"3"_s, u"9"_s, u"RFC-3881"_s, u"Report Number"_s);
    participantObject(xml, record.studyUid, u"2"_s, u"3"_s, u"110180"_s, u"DCM"_s, u"Study Instance UID"_s);

    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

QByteArray syslogFrame(const AuditRecord &record, const QString &source, const QString &host)
{
    // The header follows RFC 5424's field order: priority and version 1, timestamp, host, app
    // name, process id, message id, then "-" for no structured data, then the XML as the message.
    QByteArray message = '<' + QByteArray::number(kPriority) + ">1 "
                         + AuditRecord::timeText(record.when).toLatin1() + ' ' + headerField(host, 255)
                         + ' ' + headerField(kAppName, 48) + ' '
                         + QByteArray::number(QCoreApplication::applicationPid()) + ' ' + headerField(kMessageId, 32)
                         + " - " + xml(record, source, host);
    // For octet counting, the length is the message's byte count after the space, so a 300-byte
    // message goes out as "300 <85>1 ...".
    return QByteArray::number(message.size()) + ' ' + message;
}

} // namespace AuditMessage
