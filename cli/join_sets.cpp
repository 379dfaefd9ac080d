#include "cli/join_sets.h"

namespace velkor::cli {

int joinSets(JoinRequest& request, const std::vector<std::string>& sets) {
    if (sets.empty())
        return runJoinCommand(request);
    int result = Joined;
    for (const std::string& set : sets) {
        request.mainFile = set;
        const int code = runJoinCommand(request);
        if (code == Interrupted)
            return code;
        if (code != Joined)
            result = Refused;
    }
    return result;
}

} // namespace velkor::cli
