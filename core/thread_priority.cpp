/*
 * Maps the program's priority levels to Linux scheduling settings of one thread and back. Setting
 * a level first reads the thread's current policy, real-time priority and nice value, works out
 * the wanted ones, then makes only the system calls whose values differ. Reading a level accepts
 * just the combinations that setting produces and gives nothing for others. The two switches over
 * levels and nice values must therefore be changed together.
 */
#include "core/thread_priority.h"

#include "core/posix_file.h"

#include <cerrno>
#include <sched.h>
#include <sys/resource.h>

namespace velkor {

namespace {

// One thread's settings as the kernel reports them; rtPriority is 0 except under the real-time
// policies.
struct Scheduling final {
    int policy;
    int rtPriority;
    int nice;
};

std::optional<Scheduling> currentScheduling(pid_t tid) {
    const int policy = ::sched_getscheduler(tid);
    sched_param param{};
    if (policy < 0 || ::sched_getparam(tid, &param) != 0)
        return std::nullopt;
    // -1 is a valid nice value as well as getpriority's error return, so errno has to be cleared
    // first to tell the two apart.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (nice == -1 && errno != 0)
        return std::nullopt;
    return Scheduling{policy, param.sched_priority, nice};
}

std::string systemReason(int error) {
    return errorText(error);
}

// Sets policy and nice together; on failure puts back what was there and returns the reason.
std::optional<std::string> applyScheduling(pid_t tid, const Scheduling& wanted, const Scheduling& before) {
    // nice first: it is kept (and ignored) under SCHED_IDLE and SCHED_RR, so order is free.
    if (wanted.nice != before.nice && ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), wanted.nice) != 0)
        return systemReason(errno);
    sched_param param{};
    param.sched_priority = wanted.rtPriority;
    if ((wanted.policy != before.policy || wanted.rtPriority != before.rtPriority) &&
        ::sched_setscheduler(tid, wanted.policy, &param) != 0) {
        // Saved before the nice value is put back, since that call may overwrite errno and the
        // caller would get the wrong reason. The result of putting it back is not checked.
        const int error = errno;
        if (wanted.nice != before.nice)
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), before.nice);
        return systemReason(error);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> applyThreadPriority(pid_t tid, PriorityTag tag) {
    const auto before = currentScheduling(tid);
    if (!before)
        return systemReason(errno);
    // The starting point for the three ordinary levels, which differ only in nice; Linux requires
    // real-time priority 0 with this policy.
    Scheduling wanted{SCHED_OTHER, 0, 0};
    switch (tag) {
    case PriorityTag::Idle:
        // Keeping the present nice value makes applyScheduling skip setpriority, so only the
        // policy changes.
        wanted = {SCHED_IDLE, 0, before->nice};
        break;
    case PriorityTag::BelowNormal:
        wanted.nice = 10;
        break;
    case PriorityTag::Normal:
        wanted.nice = 0;
        break;
    case PriorityTag::High:
        // Lowering nice below its present value normally needs a privilege or a resource limit
        // that permits it; a refusal comes back as the reason text.
        wanted.nice = -10;
        break;
    case PriorityTag::RealTime:
        // The lowest round-robin priority already runs ahead of all ordinary threads.
        wanted = {SCHED_RR, ::sched_get_priority_min(SCHED_RR), before->nice};
        break;
    default:
        // Returns before anything about the thread has been changed.
        return std::string("unknown priority level");
    }
    return applyScheduling(tid, wanted, *before);
}

std::optional<PriorityTag> threadPriority(pid_t tid) {
    const auto now = currentScheduling(tid);
    if (!now)
        return std::nullopt;
    // Policy is looked at before nice because a thread at idle or real-time level still carries
    // its earlier nice value, which may well be 10 or -10.
    if (now->policy == SCHED_IDLE)
        return PriorityTag::Idle;
    if (now->policy == SCHED_RR)
        return PriorityTag::RealTime;
    if (now->policy != SCHED_OTHER)
        return std::nullopt;
    switch (now->nice) {
    case 10:
        return PriorityTag::BelowNormal;
    case 0:
        return PriorityTag::Normal;
    case -10:
        return PriorityTag::High;
    // A nice value set by other means, such as 5, is not rounded to the nearest level.
    default:
        return std::nullopt;
    }
}

const char* priorityLevelName(PriorityTag tag) {
    switch (tag) {
    case PriorityTag::Idle:
        return "idle";
    case PriorityTag::BelowNormal:
        return "below-normal";
    case PriorityTag::Normal:
        return "normal";
    case PriorityTag::High:
        return "high";
    case PriorityTag::RealTime:
        return "realtime";
    }
    return "?";
}

} // namespace velkor
