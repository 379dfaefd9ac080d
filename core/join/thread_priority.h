#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace velkor {

// The five levels of the priority buttons, by their Tag: Idle, Below Normal, Normal, High, Real Time.
// The values name the levels as the original process priority classes did; only their order matters here.
inline constexpr std::array<std::uint16_t, 5> PriorityLevels{0x40, 0x4000, 0x20, 0x80, 0x100};

enum class PriorityTag : int { Idle = 0, BelowNormal = 1, Normal = 2, High = 3, RealTime = 4 };

// Applies a level to one thread: Idle = SCHED_IDLE, Below Normal = nice 10, Normal = nice 0,
// High = nice -10, Real Time = SCHED_RR at its lowest priority, each with its I/O priority. On refusal the
// thread keeps what it had and the system's reason is returned.
std::optional<std::string> applyThreadPriority(pid_t tid, PriorityTag tag);

// Each level's names, in button order: on the command line and on the window's buttons.
struct PriorityLevelNames final {
    PriorityTag tag;
    const char* name;    // "below-normal"
    const char* caption; // "Below Normal"
};

inline constexpr std::array<PriorityLevelNames, 5> PriorityNames{{
    {PriorityTag::Idle, "idle", "Idle"},
    {PriorityTag::BelowNormal, "below-normal", "Below Normal"},
    {PriorityTag::Normal, "normal", "Normal"},
    {PriorityTag::High, "high", "High"},
    {PriorityTag::RealTime, "realtime", "Real Time"},
}};

// The level's name on the command line: idle, below-normal, normal, high, realtime.
const char* priorityLevelName(PriorityTag tag);
// The level's caption on the window's button: Idle, Below Normal, Normal, High, Real Time.
const char* priorityCaption(PriorityTag tag);
// The level a command-line name stands for.
std::optional<PriorityTag> priorityNamed(std::string_view name);
// The command-line names joined: "idle, below-normal, normal, high or realtime" with ", " and " or ".
std::string priorityNameList(std::string_view separator, std::string_view lastSeparator);

// A thread's I/O priority as the kernel keeps it: a class and a level within it (0 highest, 7 lowest).
struct IoPriority final {
    enum Class : int { None = 0, RealTime = 1, BestEffort = 2, Idle = 3 };
    int ioClass = None;
    int level = 0;
    bool operator==(const IoPriority&) const = default;
};

// What each level asks of the disk: Idle the idle class, Below Normal, Normal and High best effort 7, 4
// and 0, Real Time the real-time class (best effort 0 where that class is not permitted).
IoPriority ioPriorityOf(PriorityTag tag);
std::optional<IoPriority> threadIoPriority(pid_t tid);

// The level a thread is at now, when it is one of the five.
std::optional<PriorityTag> threadPriority(pid_t tid);

} // namespace velkor
