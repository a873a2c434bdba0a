#pragma once

#include <functional>

// Runs the event loop until `done` holds or `timeoutMs` has passed, and says whether it holds. The
// loop runs freely and looks again every millisecond: QTest's waits sleep between their rounds, which
// would turn a walk of many short steps into seconds.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 10000);
