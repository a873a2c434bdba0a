#pragma once

class CommandLink;
struct Session;

// Binds the reference lists that several domains load (PROCLIST); their handlers fill the session's
// TargetWindow through the reference hosts it implements.
void bindReferenceCommands(CommandLink &link, Session &session);
