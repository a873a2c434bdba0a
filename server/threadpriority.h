#pragma once

// How the server's threads share the processors where the system lets it say so (Linux); elsewhere
// this does nothing.
namespace ThreadPriority {

// Lowers the calling thread's share of the processors: work that can wait (password hashing,
// scanners' queries) gives way to the command port. Cannot be undone without privileges.
void lower(int niceness);

} // namespace ThreadPriority
