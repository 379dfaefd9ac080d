/*
 * Checks a stream of bytes against the digests in a plan, both per input and over the whole
 * output, while computing any extra output digests the plan asks for. For each input the caller
 * runs beginInput, then feed for its bytes in order, then endInput; endOutput comes once after the
 * last input. Each feed goes to the digests of the current input, to those of the whole output and
 * to the check of the implanted MD5, so one pass over the bytes serves all of them. Values that
 * match add a line to m_verified, while the first mismatch ends the check under way with its
 * reason.
 */
#include "core/verify/join_verification.h"

#include <algorithm>

namespace velkor {

namespace {

// The value's own kind comes first, then its alternatives. endInput relies on there being exactly
// 1 + alternatives.size() entries per value.
std::vector<DigestKind> kindsOf(const Verification& v) {
    std::vector<DigestKind> kinds{v.kind};
    kinds.insert(kinds.end(), v.alternatives.begin(), v.alternatives.end());
    return kinds;
}

} // namespace

// m_matched is sized from m_plan, not from the parameter, which has been moved from by then; this
// needs m_plan to stay declared before m_matched.
JoinVerifier::JoinVerifier(VerificationPlan plan, std::string subject)
    : m_plan(std::move(plan)), m_subject(std::move(subject)), m_matched(m_plan.digests.size()) {
    std::vector<DigestKind> kinds = m_plan.outputDigests;
    for (const Verification& v : m_plan.digests) {
        if (!v.input)
            for (DigestKind kind : kindsOf(v))
                kinds.push_back(kind);
    }
    // Each kind gets one digest however often it is asked for: if outputDigests and two
    // whole-output values all name Sha256, the bytes are hashed once.
    for (DigestKind kind : kinds) {
        if (!outputDigest(kind))
            m_outputDigests.emplace_back(kind);
    }
    if (m_plan.implanted)
        m_implanted.emplace(*m_plan.implanted);
}

// The pointer goes into m_outputDigests, which grows only in the constructor, so it stays good
// afterwards.
Digest* JoinVerifier::outputDigest(DigestKind kind) {
    const auto found = std::find_if(m_outputDigests.begin(), m_outputDigests.end(),
                                    [kind](const Digest& d) { return d.kind() == kind; });
    return found == m_outputDigests.end() ? nullptr : &*found;
}

void JoinVerifier::beginInput(std::size_t index) {
    m_inputDigests.clear();
    m_inputChecks.clear();
    for (std::size_t i = 0; i < m_plan.digests.size(); ++i) {
        // A value for the whole output has no input, and an empty optional equals no index, so it
        // is passed over here.
        if (m_plan.digests[i].input == index) {
            for (DigestKind kind : kindsOf(m_plan.digests[i]))
                m_inputDigests.emplace_back(kind);
            m_inputChecks.push_back(i);
        }
    }
}

void JoinVerifier::feed(const unsigned char* data, std::size_t size) {
    for (Digest& digest : m_inputDigests)
        digest.update(data, size);
    for (Digest& digest : m_outputDigests)
        digest.update(data, size);
    m_outputBytes += static_cast<std::int64_t>(size);
    if (!m_implanted)
        return;
    m_implanted->feed(data, size);
    // Only the first failed fragment is recorded; later calls leave that message as it is.
    if (const ImplantedFragment* failed = m_implanted->failedFragment(); failed && !m_failedSoFar)
        m_failedSoFar = VerificationFailure{
            std::nullopt, "the image does not match the MD5 implanted in it: fragment " +
                              std::to_string(failed->number) + " of " +
                              std::to_string(m_implanted->implanted().fragmentCount) + " differs"};
}

// Why the value `index` does not match what `digests` (one per algorithm it may be) computed over `bytes`
// (none: the size is not asked); nothing when one of them gives it, which is then the one it matched.
std::optional<std::string> JoinVerifier::mismatch(std::size_t index,
                                                  const std::vector<const Digest*>& digests,
                                                  std::optional<std::int64_t> bytes,
                                                  const std::string& what) {
    const Verification& v = m_plan.digests[index];
    // A wrong size is reported before any digest is compared, and leaves m_matched[index] empty.
    if (bytes && v.size && *v.size != *bytes)
        return what + " holds " + std::to_string(*bytes) + " bytes, but " + v.source + " gives " +
               std::to_string(*v.size);
    std::string got;
    for (const Digest* digest : digests) {
        const std::string hex = digest->hex();
        if (hex == v.hex) {
            m_matched[index] = digest->kind();
            return std::nullopt;
        }
        // Gathers every computed value, so that a mismatch with two possible algorithms shows
        // both, joined by "and its".
        got += (got.empty() ? "" : " and its ") + digestName(digest->kind()) + " is " + hex;
    }
    return what + (what == "its" ? " " : "'s ") + got + ", but " + v.source + " gives " + v.hex;
}

std::optional<VerificationFailure> JoinVerifier::endInput(std::size_t index) {
    // Walks m_inputDigests in the order beginInput filled it: if the first value has one
    // alternative and the second none, they take entries 0 and 1, then entry 2.
    std::size_t next = 0;
    for (std::size_t check : m_inputChecks) {
        const Verification& v = m_plan.digests[check];
        std::vector<const Digest*> digests;
        for (std::size_t k = 0; k < 1 + v.alternatives.size(); ++k)
            digests.push_back(&m_inputDigests[next++]);
        // An input's size was checked by the join against what was listed.
        if (auto reason = mismatch(check, digests, std::nullopt, "its"))
            return VerificationFailure{index, *reason};
        // mismatch() has just set m_matched[check], so it can be dereferenced. Without a name,
        // index 0 is shown as "input 1".
        m_verified.push_back(digestName(*m_matched[check]) + " of " +
                             (v.inputName.empty() ? "input " + std::to_string(index + 1) : v.inputName) +
                             " (" + v.source + ")");
    }
    m_inputDigests.clear();
    m_inputChecks.clear();
    return std::nullopt;
}

std::optional<VerificationFailure> JoinVerifier::endOutput() {
    // The bytes after a failure may not have been fed at all: nothing else can be judged.
    if (m_failedSoFar)
        return m_failedSoFar;
    for (std::size_t index = 0; index < m_plan.digests.size(); ++index) {
        const Verification& v = m_plan.digests[index];
        if (v.input)
            continue;
        std::vector<const Digest*> digests;
        // The constructor made a digest for every kind of every value without an input, so none of
        // these pointers is null.
        for (DigestKind kind : kindsOf(v))
            digests.push_back(outputDigest(kind));
        if (auto reason = mismatch(index, digests, m_outputBytes, m_subject))
            return VerificationFailure{std::nullopt, *reason};
        m_verified.push_back(digestName(*m_matched[index]) + " of the image (" + v.source + ")");
    }
    if (m_implanted) {
        if (const std::string& why = m_implanted->implanted().unreadable; !why.empty())
            return VerificationFailure{std::nullopt, "the MD5 implanted in the image cannot be read: " + why};
        // Asked before matches(), so an image that ends early is reported as such and not as a
        // differing MD5.
        if (!m_implanted->complete())
            return VerificationFailure{std::nullopt,
                                       "the image ends before the bytes its implanted MD5 covers"};
        if (!m_implanted->matches())
            return VerificationFailure{std::nullopt, m_subject + " does not match the MD5 implanted in it"};
        m_verified.push_back("the MD5 implanted in the image");
    }
    return std::nullopt;
}

// Also holds the kinds computed only to check a whole-output value, not just those in the plan's
// outputDigests.
std::map<DigestKind, std::string> JoinVerifier::outputDigests() const {
    std::map<DigestKind, std::string> out;
    for (const Digest& digest : m_outputDigests)
        out[digest.kind()] = digest.hex();
    return out;
}

} // namespace velkor
