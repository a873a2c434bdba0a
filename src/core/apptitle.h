#pragma once

#include <QStringView>

// The program's name: the title of its message boxes, its application name and the product line of
// the splash window. A compile-time constant, so that it is there before anything runs.
inline constexpr QStringView AppTitle = u"ZEL-Client";
