#pragma once

#include "passwords.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

// Everything that shapes one run of the department server, whether it is started from the command
// line or inside a test.
struct ServerOptions
{
    // The SQLite file (created with its schema when missing) or a postgresql:// URL (DatabaseLocation;
    // the schema is created in an empty database).
    QString databasePath;
    quint16 commandPort = 0;        // 0 picks a free port
    quint16 logonPort = 0;          // 0 picks a free port
    QHostAddress bindAddress = QHostAddress::LocalHost;
    QString seed;                   // "demo" fills an empty database with a small department
    // Report texts and dictations; empty: beside the SQLite file. Every server on one PostgreSQL
    // database is given the same folder (a share all of them reach).
    QString filesDirectory;

    // TLS on both ports (securechannel.h): the server's certificate and key turn it on; clear text
    // is still taken beside it unless requireTls. With requireClientCertificates only workstations
    // whose certificate the department CA (tlsCa) signed are admitted.
    QString tlsCertificate;
    QString tlsKey;
    QString tlsCa;
    bool requireTls = false;
    bool requireClientCertificates = false;

    // PBKDF2 rounds for passwords set from now on; older digests are brought up to it at login.
    int passwordIterations = Passwords::kRecommendedIterations;
    int maxLogonConnections = 64;            // beyond this the logon port answers "BUSY"
    int maxLogonConnectionsPerAddress = 8;   // so one host cannot take every logon slot
    int maxCommandConnections = 256;         // beyond this a connection gets an error reply and is closed
    int maxCommandConnectionsPerAddress = 32;
    int firstRequestTimeoutMs = 5000;        // a connection that sends no whole request this soon is closed
    // A connection that neither sends a whole request nor takes any of its reply this long is
    // closed: longer than the longest time-out of a client (60 s).
    int idleTimeoutMs = 65 * 1000;
    qsizetype maxRequestBytes = 1 << 20;     // a request without "/CMD" after this many bytes is refused
    // A file block has no length, so its pace is what tells a slow sender from one that only holds
    // the connection: its data must come at this many bytes a second (0: any pace, the idle limit
    // alone) and may fall behind that pace by the grace at most. One that falls further behind, or
    // stops for longer than the grace, is closed with an error.
    int minBlockBytesPerSecond = 4096;
    int blockGraceMs = 15 * 1000;
    // The largest report text or dictation the server takes: an hour of dictation is about 160 MB.
    qint64 maxFileBytes = qint64(512) << 20;
    int maxPasswordChangesPerDay = 10;
    // Wrong passwords: after this many for one user, or from one address, every further attempt of
    // that user or address waits, twice as long each time, up to the longest wait.
    int freeLogonFailuresPerUser = 3;
    int freeLogonFailuresPerAddress = 10;
    int firstLogonPenaltyMs = 500;
    int longestLogonPenaltyMs = 30 * 1000;

    // Command connections: without a department certificate, only from an address where a user has
    // logged on, while that logon is alive; it ends after this long without a command from there.
    bool requireLogon = true;
    int logonIdleMs = 8 * 60 * 60 * 1000;
    // Every access to patient data, every logon and every connection turned away is recorded in the
    // database (off only for measurements), and sent on to the department's syslog collector when
    // one is named ("host:port", TCP).
    bool auditTrail = true;
    QString auditSyslog;

    // Worker threads with a database connection each: readers (0: one per processor, at least two)
    // and those that check passwords (0: half the processors, at least one).
    int readerThreads = 0;
    int logonThreads = 0;

    // The modality worklist on a DICOM port of its own: off while the port is 0. The AE title the
    // modalities call it by, and the site's table of which DICOM modality and scanner AE title the
    // department's modalities and departments stand for (WorklistSites; none: every step "OT").
    quint16 dicomPort = 0;
    QString aeTitle = QStringLiteral("ZELSERVER");
    QString worklistSites;
    int worklistRequestSeconds = 10; // a DICOM connection must ask for its association within this
    int worklistSilentGraceMs = 2000; // after this, a silent one gives its place on a full port

    // Test behaviour: how replies leave the server, and commands that misbehave on purpose.
    int replyDelayMs = 0;           // every reply waits this long before its first byte
    int replyPieceSize = 0;         // > 0: every reply goes out in pieces of this many bytes
    int pieceGapMs = 5;             // the pause between two pieces
    QStringList silentKeywords;     // these commands are never answered
    QStringList failKeywords;       // these commands are answered with an error reply
};
