#include "cli/join_sets.h"

#include "core/base/file_identity.h"
#include "core/base/path_names.h"
#include "core/base/text_format.h"
#include "core/plan/join_plan.h"

#include <algorithm>
#include <map>

namespace velkor::cli {

namespace {

// What makes two names one set: the files it joins, or the name itself where it joins none.
std::string setKeyOf(const JoinPlan& plan, const std::string& name) {
    std::string key;
    for (const std::string& file : plan.files.empty() ? std::vector{name} : plan.files) {
        const auto id = identityOf(file);
        key += id ? std::to_string(id->device) + ":" + std::to_string(id->inode) + "/" : file + "/";
    }
    return key;
}

// Where a set would be written: the same file whatever the spelling of its folder.
std::string outputKeyOf(const std::string& output) {
    const auto folder = identityOf(openableFolder(folderOf(output)));
    return (folder ? std::to_string(folder->device) + ":" + std::to_string(folder->inode)
                   : folderOf(output)) +
           "/" + fileNameOf(output);
}

struct NamedSet {
    std::string name;
    std::string output; // empty where the plan refuses before it has one
    bool refused = false;
};

// The sets named, each once, in the order first named.
std::vector<NamedSet> distinctSets(JoinRequest& request, const std::vector<std::string>& names) {
    std::vector<NamedSet> sets;
    std::vector<std::string> seen;
    for (const std::string& name : names) {
        request.mainFile = name;
        const JoinPlan plan = planJoin(planRequestOf(request));
        const std::string key = setKeyOf(plan, name);
        if (std::find(seen.begin(), seen.end(), key) != seen.end())
            continue;
        seen.push_back(key);
        sets.push_back({name, plan.output.path});
    }
    return sets;
}

// Two sets written to one file in one run would leave only the second: both are refused, as cp refuses.
bool refuseCollisions(std::vector<NamedSet>& sets) {
    std::map<std::string, std::vector<std::size_t>> byOutput;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (!sets[i].output.empty())
            byOutput[outputKeyOf(sets[i].output)].push_back(i);
    }
    bool any = false;
    for (const auto& [output, indexes] : byOutput) {
        if (indexes.size() < 2)
            continue;
        std::string names;
        for (std::size_t i : indexes) {
            names += (names.empty() ? "" : " and ") + displayName(sets[i].name);
            sets[i].refused = true;
        }
        complain(displayName(sets[indexes.front()].output) + ": " + names +
                 (indexes.size() == 2 ? " would both" : " would all") +
                 " be joined to this file; join them one by one, each with its own -o");
        any = true;
    }
    return any;
}

} // namespace

int joinSets(JoinRequest& request, const std::vector<std::string>& names) {
    if (names.size() < 2) {
        if (!names.empty())
            request.mainFile = names.front();
        return runJoinCommand(request);
    }
    std::vector<NamedSet> sets = distinctSets(request, names);
    int result = refuseCollisions(sets) ? Refused : Joined;
    for (const NamedSet& set : sets) {
        if (set.refused)
            continue;
        request.mainFile = set.name;
        // Planned afresh: the joins before it have used space and made files since the first look.
        const int code = runJoinCommand(request);
        if (code == Interrupted)
            return code;
        if (code != Joined)
            result = Refused;
    }
    return result;
}

} // namespace velkor::cli
