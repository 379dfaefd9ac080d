#pragma once

#include "core/join/join.h"

#include <memory>

namespace velkor {

// Whether a join's copy moves to a fresh thread, as a priority that the copying thread may not take by
// itself needs, and the join on its way there. One fresh thread at most waits at a time. Not synchronised
// itself: JoinWorker reads and changes it under its mutex and waits on its condition for the changes.
class CopyHandOver final {
public:
    enum class State {
        Copying,    // the copy runs where it runs; nothing asked
        Wanted,     // a fresh thread waits for the copy; the copying thread lets go at its next checkpoint
        HandedOver, // the copying thread has let go; the fresh thread goes on from where it stopped
        Ended,      // the join ended, or never began: nothing is handed over any more
    };

    void begin() { m_state = State::Copying; }
    void end() { m_state = State::Ended; }
    bool ended() const { return m_state == State::Ended; }
    // No hand-over is under way: there is one thread to set a level on.
    bool settled() const { return m_state == State::Copying || m_state == State::Ended; }

    // For the fresh thread once it holds the level; a join that ended meanwhile has nothing to hand over.
    void ask() {
        if (m_state == State::Copying)
            m_state = State::Wanted;
    }
    // For the copying thread at a checkpoint.
    bool due() const { return m_state == State::Wanted; }
    void letGo(std::unique_ptr<Join> join) {
        m_join = std::move(join);
        m_state = State::HandedOver;
    }
    // For the fresh thread: the copy is its own now, or the join ended without it.
    bool decided() const { return m_state == State::HandedOver || m_state == State::Ended; }
    // The join to go on with; none when it ended without the fresh thread.
    std::unique_ptr<Join> take() {
        if (m_state != State::HandedOver)
            return nullptr;
        m_state = State::Copying;
        return std::move(m_join);
    }

private:
    State m_state = State::Ended;
    std::unique_ptr<Join> m_join;
};

} // namespace velkor
