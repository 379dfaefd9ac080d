#include "core/verify/join_verification.h"

#include <algorithm>

namespace velkor {

JoinVerifier::JoinVerifier(VerificationPlan plan) : m_plan(std::move(plan)) {
    std::vector<DigestKind> kinds = m_plan.outputDigests;
    for (const Verification& v : m_plan.digests) {
        if (!v.input)
            kinds.push_back(v.kind);
    }
    for (DigestKind kind : kinds) {
        if (!outputDigest(kind))
            m_outputDigests.emplace_back(kind);
    }
    if (m_plan.implanted)
        m_implanted.emplace(*m_plan.implanted);
}

Digest* JoinVerifier::outputDigest(DigestKind kind) {
    const auto found = std::find_if(m_outputDigests.begin(), m_outputDigests.end(),
                                    [kind](const Digest& d) { return d.kind() == kind; });
    return found == m_outputDigests.end() ? nullptr : &*found;
}

void JoinVerifier::beginInput(std::size_t index) {
    m_inputDigests.clear();
    m_inputChecks.clear();
    for (std::size_t i = 0; i < m_plan.digests.size(); ++i) {
        if (m_plan.digests[i].input == index) {
            m_inputDigests.emplace_back(m_plan.digests[i].kind);
            m_inputChecks.push_back(i);
        }
    }
}

void JoinVerifier::feed(const unsigned char* data, std::size_t size) {
    for (Digest& digest : m_inputDigests)
        digest.update(data, size);
    for (Digest& digest : m_outputDigests)
        digest.update(data, size);
    if (!m_implanted)
        return;
    m_implanted->feed(data, size);
    if (const ImplantedFragment* failed = m_implanted->failedFragment(); failed && !m_failedSoFar)
        m_failedSoFar = VerificationFailure{
            std::nullopt, "the image does not match the MD5 implanted in it: fragment " +
                              std::to_string(failed->number) + " of " +
                              std::to_string(m_implanted->implanted().fragmentCount) + " differs"};
}

std::optional<VerificationFailure> JoinVerifier::endInput(std::size_t index) {
    for (std::size_t i = 0; i < m_inputChecks.size(); ++i) {
        const Verification& v = m_plan.digests[m_inputChecks[i]];
        const std::string got = m_inputDigests[i].hex();
        if (got != v.hex)
            return VerificationFailure{index, "its " + std::string(digestName(v.kind)) + " is " + got +
                                                  ", but " + v.source + " gives " + v.hex};
        m_verified.push_back(std::string(digestName(v.kind)) + " of input " + std::to_string(index + 1) +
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
    for (const Verification& v : m_plan.digests) {
        if (v.input)
            continue;
        const std::string got = outputDigest(v.kind)->hex();
        if (got != v.hex)
            return VerificationFailure{std::nullopt, "the joined image's " + std::string(digestName(v.kind)) +
                                                         " is " + got + ", but " + v.source + " gives " +
                                                         v.hex};
        m_verified.push_back(std::string(digestName(v.kind)) + " of the image (" + v.source + ")");
    }
    if (m_implanted) {
        if (const std::string& why = m_implanted->implanted().unreadable; !why.empty())
            return VerificationFailure{std::nullopt, "the MD5 implanted in the image cannot be read: " + why};
        if (!m_implanted->complete())
            return VerificationFailure{std::nullopt,
                                       "the image ends before the bytes its implanted MD5 covers"};
        if (!m_implanted->matches())
            return VerificationFailure{std::nullopt,
                                       "the joined image does not match the MD5 implanted in it"};
        m_verified.push_back("the MD5 implanted in the image");
    }
    return std::nullopt;
}

std::map<DigestKind, std::string> JoinVerifier::outputDigests() const {
    std::map<DigestKind, std::string> out;
    for (const Digest& digest : m_outputDigests)
        out[digest.kind()] = digest.hex();
    return out;
}

} // namespace velkor
