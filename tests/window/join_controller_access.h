#pragma once

#include "Main/JoinController.h"

#include "join_worker_access.h"

#include <cstdint>
#include <optional>

namespace velkor::testing {

// Holds the window's join at a known byte, as JoinWorkerAccess does for a worker of the tests' own.
struct JoinControllerAccess final {
    static void holdAt(JoinController& controller, std::optional<std::int64_t> bytes) {
        JoinWorkerAccess::holdAt(*controller.m_worker, bytes);
    }
    static bool isHeld(const JoinController& controller) {
        return JoinWorkerAccess::isHeld(*controller.m_worker);
    }
};

} // namespace velkor::testing
