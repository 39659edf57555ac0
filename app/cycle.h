#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

// The objects of one start-up cycle.
//
// The main window, the import worker, the downloaders, the controller's timers and the banner are created
// without a parent, so nothing in Qt frees them when a cycle ends. Each of them is handed to the running cycle
// with Cycle::adopt(); when the event loop has returned, the entry point tears the cycle down: timers stop,
// threads are waited for, and every adopted object is deleted, newest first, before the next cycle is built.
class Cycle {
public:
    Cycle();
    ~Cycle(); // tears down whatever is still adopted
    Cycle(const Cycle&) = delete;
    Cycle& operator=(const Cycle&) = delete;

    // The cycle now running, or nullptr between cycles.
    static Cycle* current();

    // Hands an object to the running cycle. Without a running cycle (a unit test building a window by
    // itself) the object stays with its creator.
    static void adopt(QObject* object);

    void teardown();
    int adoptedCount() const;

private:
    QList<QPointer<QObject>> m_objects;
    Cycle* m_previous = nullptr;
};
