#pragma once

#include <QObject>

#include <functional>
#include <memory>

// The process entry's loop. Each cycle: high-DPI scaling on, a new QApplication, the program's identity,
// the start-up controller from startCycle(), the event loop; then the cycle's objects and the controller are
// freed and the application object destroyed. A loop result of 4444 begins a new cycle; any other result
// ends the loop. Returns 0, the process's exit status.
//
// startCycle builds and starts the cycle's controller; objects it creates without a parent go to
// Cycle::adopt(). onCycleEnd, if given, sees each cycle's loop result (the tests count cycles with it).
int runRestartLoop(int& argc, char** argv, const std::function<std::unique_ptr<QObject>()>& startCycle,
    const std::function<void(int)>& onCycleEnd = {});
