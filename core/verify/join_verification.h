#pragma once

#include "core/verify/digest.h"
#include "core/verify/implanted_md5.h"
#include "core/verify/stream_consumer.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velkor {

// A digest the join must find: for one input as it is read, or for the whole output.
struct Verification final {
    std::optional<std::size_t> input; // none: the whole output
    DigestKind kind = DigestKind::Sha256;
    std::string hex; // lower case
    // Where the value comes from, for the messages: "SHA256SUMS, line 3".
    std::string source;
    // Other algorithms the value may be of (nothing named one): it matches when one of them gives it.
    std::vector<DigestKind> alternatives = {};
    std::optional<std::int64_t> size = {}; // the byte count the same line gives
    std::string inputName = {};            // how the input is named in what matched; "input N" without
};

// What a join verifies and computes as its bytes pass through it. Fed in order, once.
struct VerificationPlan final {
    std::vector<Verification> digests;
    std::optional<ImplantedMd5> implanted;
    // Digests of the whole output to compute and hand back (velkor-join --sha256).
    std::vector<DigestKind> outputDigests;
    bool empty() const { return digests.empty() && !implanted && outputDigests.empty(); }
};

// The digests and the implanted MD5 of a plan, computed from the bytes fed.
class JoinVerifier final : public StreamConsumer {
public:
    // `subject` names the whole output in the messages: "the joined image", or "the image" when one that
    // exists is checked.
    explicit JoinVerifier(VerificationPlan plan = {}, std::string subject = "the joined image");

    bool active() const { return !m_plan.empty(); }
    void beginInput(std::size_t index) override;
    void feed(const unsigned char* data, std::size_t size) override;
    // Checks what was given for this input once its last byte was fed.
    std::optional<VerificationFailure> endInput(std::size_t index) override;
    // Checks what was given for the whole output once every input was fed; a failure met on the way
    // comes first.
    std::optional<VerificationFailure> endOutput() override;
    // What already failed, before the end: a fragment of the implanted MD5 whose digits differ, known as
    // soon as its last byte was fed. The bytes after it need not be read.
    std::optional<VerificationFailure> failedSoFar() const override { return m_failedSoFar; }

    // One line per value that matched, in the order they were checked.
    std::vector<std::string> verified() const override { return m_verified; }
    // For each of the plan's digests, the algorithm that gave its value, once it matched.
    const std::vector<std::optional<DigestKind>>& matched() const { return m_matched; }
    // The digests of the whole output that were asked for, by kind.
    std::map<DigestKind, std::string> outputDigests() const;

private:
    VerificationPlan m_plan;
    std::string m_subject;
    std::vector<Digest> m_inputDigests; // for the input being read: one per algorithm of each value
    std::vector<std::size_t> m_inputChecks;
    std::vector<Digest> m_outputDigests; // one per kind the whole output needs
    std::int64_t m_outputBytes = 0;
    std::optional<ImplantedMd5Check> m_implanted;
    std::optional<VerificationFailure> m_failedSoFar;
    std::vector<std::string> m_verified;
    std::vector<std::optional<DigestKind>> m_matched;

    Digest* outputDigest(DigestKind kind);
    std::optional<std::string> mismatch(std::size_t index, const std::vector<const Digest*>& digests,
                                        std::optional<std::int64_t> bytes, const std::string& what);
};

} // namespace velkor
