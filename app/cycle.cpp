// The objects of one start-up cycle and their teardown.
#include "app/cycle.h"

#include <QThread>
#include <QTimer>

namespace {
Cycle* g_current = nullptr;
}

Cycle::Cycle()
    : m_previous(g_current)
{
    g_current = this;
}

Cycle::~Cycle()
{
    teardown();
    g_current = m_previous;
}

Cycle* Cycle::current() { return g_current; }

void Cycle::adopt(QObject* object)
{
    if (g_current && object)
        g_current->m_objects.append(object);
}

int Cycle::adoptedCount() const
{
    int count = 0;
    for (const QPointer<QObject>& object : m_objects)
        count += object ? 1 : 0;
    return count;
}

void Cycle::teardown()
{
    // Stop everything first, so that no timer of this cycle fires into an object already gone.
    for (const QPointer<QObject>& object : qAsConst(m_objects)) {
        if (!object)
            continue;
        if (auto* timer = qobject_cast<QTimer*>(object.data()))
            timer->stop();
        for (QTimer* timer : object->findChildren<QTimer*>())
            timer->stop();
        if (auto* thread = qobject_cast<QThread*>(object.data())) {
            thread->quit();
            thread->wait();
        }
    }
    // Newest first: later objects may refer to earlier ones (the worker to the window's data, say).
    while (!m_objects.isEmpty()) {
        const QPointer<QObject> object = m_objects.takeLast();
        delete object.data();
    }
}
