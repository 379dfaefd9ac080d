#include "core/join/thread_priority.h"

#include "core/base/posix_file.h"

#include <cerrno>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velkor {

namespace {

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
        const int error = errno;
        if (wanted.nice != before.nice)
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), before.nice);
        return systemReason(error);
    }
    return std::nullopt;
}

// The kernel's I/O priority word: class in the top bits, level below (no glibc wrapper exists).
constexpr int IoClassShift = 13;
constexpr int IoWhoProcess = 1; // a process or, given a thread id, that thread

int ioPriorityWord(IoPriority io) {
    return io.ioClass << IoClassShift | io.level;
}

bool setIoPriority(pid_t tid, IoPriority io) {
    return ::syscall(SYS_ioprio_set, IoWhoProcess, tid, ioPriorityWord(io)) == 0;
}

} // namespace

IoPriority ioPriorityOf(PriorityTag tag) {
    switch (tag) {
    case PriorityTag::Idle:
        return {IoPriority::Idle, 0};
    case PriorityTag::BelowNormal:
        return {IoPriority::BestEffort, 7};
    case PriorityTag::Normal:
        return {IoPriority::BestEffort, 4};
    case PriorityTag::High:
        return {IoPriority::BestEffort, 0};
    case PriorityTag::RealTime:
        return {IoPriority::RealTime, 7};
    }
    return {IoPriority::BestEffort, 4};
}

std::optional<IoPriority> threadIoPriority(pid_t tid) {
    const long word = ::syscall(SYS_ioprio_get, IoWhoProcess, tid);
    if (word < 0)
        return std::nullopt;
    return IoPriority{static_cast<int>(word >> IoClassShift),
                      static_cast<int>(word & ((1 << IoClassShift) - 1))};
}

std::optional<std::string> applyThreadPriority(pid_t tid, PriorityTag tag) {
    const auto before = currentScheduling(tid);
    if (!before)
        return systemReason(errno);
    Scheduling wanted{SCHED_OTHER, 0, 0};
    switch (tag) {
    case PriorityTag::Idle:
        wanted = {SCHED_IDLE, 0, before->nice};
        break;
    case PriorityTag::BelowNormal:
        wanted.nice = 10;
        break;
    case PriorityTag::Normal:
        wanted.nice = 0;
        break;
    case PriorityTag::High:
        wanted.nice = -10;
        break;
    case PriorityTag::RealTime:
        wanted = {SCHED_RR, ::sched_get_priority_min(SCHED_RR), before->nice};
        break;
    default:
        return std::string("unknown priority level");
    }
    if (auto refusal = applyScheduling(tid, wanted, *before))
        return refusal;
    // The join waits on the disk more than on the processor, so the level also sets its I/O priority.
    if (setIoPriority(tid, ioPriorityOf(tag)))
        return std::nullopt;
    const int error = errno;
    // A kernel or sandbox without I/O priorities still gets the processor level asked for.
    if (error == ENOSYS)
        return std::nullopt;
    // The real-time I/O class needs more privilege than the real-time scheduler: the best effort there is.
    if (tag == PriorityTag::RealTime && setIoPriority(tid, {IoPriority::BestEffort, 0}))
        return std::nullopt;
    applyScheduling(tid, *before, wanted);
    return systemReason(error);
}

std::optional<PriorityTag> threadPriority(pid_t tid) {
    const auto now = currentScheduling(tid);
    if (!now)
        return std::nullopt;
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
    default:
        return std::nullopt;
    }
}

namespace {

const PriorityLevelNames* namesOf(PriorityTag tag) {
    for (const PriorityLevelNames& level : PriorityNames) {
        if (level.tag == tag)
            return &level;
    }
    return nullptr;
}

} // namespace

const char* priorityLevelName(PriorityTag tag) {
    const PriorityLevelNames* level = namesOf(tag);
    return level ? level->name : "?";
}

const char* priorityCaption(PriorityTag tag) {
    const PriorityLevelNames* level = namesOf(tag);
    return level ? level->caption : "?";
}

std::optional<PriorityTag> priorityNamed(std::string_view name) {
    for (const PriorityLevelNames& level : PriorityNames) {
        if (name == level.name)
            return level.tag;
    }
    return std::nullopt;
}

std::string priorityNameList(std::string_view separator, std::string_view lastSeparator) {
    std::string list;
    for (std::size_t i = 0; i < PriorityNames.size(); ++i) {
        if (i > 0)
            list += i + 1 == PriorityNames.size() ? lastSeparator : separator;
        list += PriorityNames[i].name;
    }
    return list;
}

} // namespace velkor
