#pragma once

class TaskDesk;

// The reference lists every domain may load: installed before the domains, so that none depends on
// another one's installer for them.
void installReferenceTasks(TaskDesk &desk);
