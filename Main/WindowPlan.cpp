/*
 * Carries one join request and the plan made from it through the stages of a join. Choosing a set
 * or a list starts both afresh; relist then puts the current files and output into that same plan,
 * and prepareStart adds the last checks. job() and ending() only read the result, so prepareStart
 * has to come before them. The references returned all point to the one stored plan, which the
 * next stage changes.
 */
#include "Main/WindowPlan.h"

namespace velkor {

const JoinPlan& WindowPlan::chooseSet(const std::string& chosen) {
    m_request = {};
    m_request.mainFile = chosen;
    m_plan = planInputs(m_request);
    // Parts before a gap are still the set the page shows, and may be joined once the user was told.
    if (m_plan.parts && m_plan.refusal == JoinRefusal::PartMissing)
        m_plan.files = m_plan.parts->set.files;
    m_defaultOutput = m_plan.output.path;
    return m_plan;
}

const JoinPlan& WindowPlan::chooseFiles(const InputList& list) {
    m_request = {};
    m_request.files = list.files();
    m_request.listed = list.stamps();
    m_plan = planInputs(m_request);
    m_defaultOutput.clear();
    return m_plan;
}

void WindowPlan::reset() {
    m_request = {};
    m_plan = {};
    m_defaultOutput.clear();
}

void WindowPlan::relist(const InputList& list, const std::string& output) {
    m_request.output = output;
    listInputs(m_plan, list.files(), list.stamps());
    planOutput(m_plan, m_request);
}

const JoinPlan& WindowPlan::chooseOutput(const InputList& list, const std::string& output) {
    relist(list, output);
    return m_plan;
}

const JoinPlan& WindowPlan::prepareStart(const InputList& list, const std::string& output, bool replace) {
    // These three stay in the request until a new choice or reset() clears it; job() reads the
    // first again to choose between Replace and Refuse.
    m_request.replaceExisting = replace;
    m_request.allowShort = true;
    m_request.ignoreSpace = true;
    relist(list, output);
    planStart(m_plan, m_request);
    return m_plan;
}

JoinJob WindowPlan::job() const {
    JoinJob job;
    job.inputs = m_plan.files;
    job.listed = m_plan.inputs.stamps;
    job.outputPath = m_plan.output.path;
    job.existing = m_request.replaceExisting ? ExistingOutput::Replace : ExistingOutput::Refuse;
    job.verification = m_plan.verification.plan;
    job.consumers = consumersOf(m_plan);
    return job;
}

JoinEnding WindowPlan::ending(std::int64_t bytesCopied, const std::vector<std::string>& verified,
                              const std::vector<std::string>& notices) const {
    return judgeEnding(m_plan.output.path, bytesCopied, m_plan.verification, verified, notices);
}

} // namespace velkor
