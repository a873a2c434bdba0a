#pragma once

#include "link/linksecurity.h"

#include <QString>
#include <QStringView>

// Tls.ini beside Client.ini: whether this workstation reaches the servers over TLS, and the files
// that takes, all in the application folder unless a path says otherwise. One `key=value` a line
// (CR LF or LF; lines starting with ';' or '#' are comments); keys in any case:
//
//   TLS=yes                              the one line that switches the workstation to TLS
//   CA=DepartmentCA.pem                  the department CA's certificate: the only CA trusted
//   Certificate=Workstation.pem          this workstation's certificate, for a server that asks
//   Key=Workstation.key                  its private key (unencrypted PEM)
//
// Without the file, or with TLS=no, the workstation speaks clear text as before. A workstation
// certificate that the file does not name is used when it is there; one it names must be.
namespace TlsIni {

inline constexpr QStringView FileName = u"Tls.ini";
inline constexpr QStringView DefaultCa = u"DepartmentCA.pem";
inline constexpr QStringView DefaultCertificate = u"Workstation.pem";
inline constexpr QStringView DefaultKey = u"Workstation.key";

QString path(const QString &appFolder);

// What the file in `appFolder` asks for. A file that asks for TLS but whose files cannot be read
// gives LinkSecurity::problem naming the file and what is wrong with it.
LinkSecurity read(const QString &appFolder);

} // namespace TlsIni
