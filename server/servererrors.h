#pragma once

#include <QStringView>

// The numbers of the server's error replies ("ERROR|" + number + "|" + text + "|" + function).
namespace ServerErrors {

enum : int {
    UnknownCommand = 100,   // no handler for the keyword
    MalformedRequest = 101, // the bytes are not a request line
    RequestTooLong = 102,   // no "/CMD" within the size limit
    TooManyConnections = 103, // the connection limit of the server or of the address is reached
    BlockTooSlow = 104,     // a file block's data falls behind the pace the server asks
    NotLoggedOn = 105,      // no user has logged on at the connection's address, or that logon has ended
    TlsRequired = 106,      // a clear-text connection to a server that takes only TLS
    CertificateRefused = 107, // a TLS client whose certificate the department CA did not sign
    BadArgument = 200,      // the handler cannot use an argument
    FileTooLarge = 201,     // a file block beyond the server's size limit
    FileRefused = 202,      // a file block whose data does not fit its framing, or for no examination
    DatabaseFailure = 500,  // the database refused the work
    HandlerFailure = 501,   // the handler broke down or gave no reply
    ForcedFailure = 998,    // the command was configured to fail (test option)
    TestError = 999,        // the client's test command "Error"
};

// Said while the department database is away (its server crashed, restarts or fails over): the
// request is answered at once, and the client may send it again once the database is back.
inline constexpr QStringView kDatabaseAwayText = u"The department database is not reachable, please try again";

} // namespace ServerErrors
