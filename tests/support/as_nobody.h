#pragma once

#include "wait_until.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <grp.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velkor::testing {

inline constexpr uid_t Nobody = 65534;

// What runAsNobody returns when the child could not give up its privileges, so the check never ran.
inline constexpr int NobodyUnarranged = 125;

// Runs `check` in a child process as an ordinary user would: as user nobody when the tests run as root
// (root passes every permission and may raise any priority), and without the right to raise a priority
// either way. Returns the child's exit code, `check`'s answer (0 when it passed), or -1 when the child did
// not end normally. The child is a copy of this process: `check` reports by its answer, never by EXPECT.
inline int runAsNobody(const std::function<int()>& check) {
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        const rlimit none{0, 0};
        if (::setrlimit(RLIMIT_NICE, &none) != 0 || ::setrlimit(RLIMIT_RTPRIO, &none) != 0)
            ::_exit(NobodyUnarranged);
        // The last step proves the way back to root is closed.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 ||
                                 ::setuid(Nobody) != 0 || ::setuid(0) == 0))
            ::_exit(NobodyUnarranged);
        ::_exit(check());
    }
    const int status = waitForChild(child);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Takes user nobody's place in this process for a scope, when run as root: access() answers for the real
// user, and root may write anything. The saved user stays root, so that root comes back at the end.
class AsNobody final {
public:
    // With `take` false nothing changes, for tests where only some cases need an ordinary user.
    explicit AsNobody(bool take = true)
        : m_switched(take && ::getuid() == 0 && ::setresuid(Nobody, Nobody, 0) == 0) {}
    ~AsNobody() { restore(); }

    // Root again, before the scope ends.
    void restore() {
        if (m_switched && ::setresuid(0, 0, 0) != 0)
            std::abort();
        m_switched = false;
    }
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;

    bool unprivileged() const { return ::getuid() != 0; }

private:
    bool m_switched;
};

} // namespace velkor::testing
