#pragma once

// The live feed's clocks held still and moved on only by the test, so that the gap and stale rules see the time
// the test says has passed, however slow the machine is.
#include "feed/linkwatch.h"

#include <QDateTime>

#include <memory>

class HeldClocks {
public:
    // From now on the watch's awake, boot and wall clocks stand at what they show now, until advance().
    void hold(LinkWatch* watch)
    {
        std::shared_ptr<State> state = m_state;
        state->awakeMs = watch->awakeClock();
        state->bootMs = watch->bootClock();
        state->wall = watch->wallClock();
        state->advancedMs = 0;
        state->steppedMs = 0;
        watch->awakeClock = [state] { return state->awakeMs + state->advancedMs; };
        watch->bootClock = [state] { return state->bootMs + state->advancedMs; };
        watch->wallClock = [state] { return state->wall.addMSecs(state->advancedMs + state->steppedMs); };
    }
    // All clocks move on together, as time does while the machine is awake.
    void advance(qint64 ms) { m_state->advancedMs += ms; }
    // The wall clock alone steps on, as a time synchronisation sets it: the link watch misses no answer by it, and
    // what waits for a moment of the wall clock (a fill for the end of a minute) is due at once.
    void stepWall(qint64 ms) { m_state->steppedMs += ms; }
    QDateTime wall() const { return m_state->wall.addMSecs(m_state->advancedMs + m_state->steppedMs); }

private:
    struct State {
        qint64 awakeMs = 0;
        qint64 bootMs = 0;
        QDateTime wall;
        qint64 advancedMs = 0;
        qint64 steppedMs = 0;
    };
    // Shared with the clocks handed to the watch, which may outlive this object.
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
