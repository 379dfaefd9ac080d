#pragma once

#include "core/join/join.h"
#include "core/plan/join_ending.h"
#include "core/plan/join_plan.h"
#include "core/sets/input_list.h"

#include <cstdint>
#include <string>

namespace velkor {

// The window's one way to the join plan that velkor-join asks too: each handler takes the stage it needs,
// in the plan's order, and only words the answer and asks the questions. The files are always those the
// window lists, as the user last left them.
class WindowPlan final {
public:
    // The automatic road: the set the chosen file belongs to (Global Image parts or a split set's
    // members), its inputs measured and its image judged.
    const JoinPlan& chooseSet(const std::string& chosen);
    // The manual road, leaving the list: the files as listed, measured when they were added.
    const JoinPlan& chooseFiles(const InputList& list);
    // Forgets the set chosen, as a new road does.
    void reset();

    // The output the set's names give: beside the main file, a split set's stem; empty when they give none.
    std::string defaultOutput() const { return m_defaultOutput; }
    // The save page's "Continue -->": the output weighed for the files as listed now.
    const JoinPlan& chooseOutput(const InputList& list, const std::string& output);
    // "Start the concatenation": what is verified and what would stop the start. The user has been warned
    // of the image and asked about the space; `replace` is the answer to "Overwrite ?".
    const JoinPlan& prepareStart(const InputList& list, const std::string& output, bool replace);
    // The job the plan prepared.
    JoinJob job() const;
    // Once the join completed: what the finished file says of itself, and what was left unproven.
    JoinEnding ending(std::int64_t bytesCopied, const std::vector<std::string>& verified,
                      const std::vector<std::string>& notices) const;

    const JoinPlan& plan() const { return m_plan; }

private:
    JoinPlanRequest m_request;
    JoinPlan m_plan;
    std::string m_defaultOutput;

    void relist(const InputList& list, const std::string& output);
};

} // namespace velkor
