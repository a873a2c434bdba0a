#pragma once

// The states of a number in the X-ray number pool, tblXRay: free, reserved (handed out for an
// examination being entered), used by a stored examination.
enum class XRayStatus : int { Free = 0, Reserved = 1, Used = 2 };
