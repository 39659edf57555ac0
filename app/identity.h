#pragma once

#include <QString>

// The program's identity: the settings store and the application object are addressed by these names.
namespace Identity {
inline const QString organisation = QStringLiteral("Ferolux Company");
inline const QString application = QStringLiteral("Ferolux");
// The project version CMake was given; the window title, Copy ID and the update check show or compare it.
inline const QString version = QStringLiteral(FEROLUX_VERSION);

// The event-loop result that makes the entry point build a new start-up cycle in the same process.
constexpr int restartCode = 4444;
} // namespace Identity
