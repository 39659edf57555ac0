#pragma once

// Answers of a local test server held until the test lets them go, so that a test waits on the order of events
// and never on how long an answer takes.
#include <chrono>
#include <condition_variable>
#include <mutex>

class AnswerGate {
public:
    // In a handler, before it answers: waits until this request's answer may go. Answers go in the order their
    // requests arrived. A gate left shut lets go after two minutes, so a failed test cannot hang a server.
    void pass()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const int ticket = m_arrived++;
        m_changed.wait_for(lock, std::chrono::minutes(2), [&] { return m_open || ticket < m_allowed; });
        ++m_passed;
    }
    // Lets the next n answers go, those held now first.
    void release(int n = 1)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_allowed += n;
        m_changed.notify_all();
    }
    // Lets every answer go, now and from now on.
    void open()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // Requests that have reached the gate, and answers it has let go.
    int arrived() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_arrived;
    }
    int passed() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_passed;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_arrived = 0;
    int m_allowed = 0;
    int m_passed = 0;
    bool m_open = false;
};
