/*
 * Puts a verification plan into words for the user, and checks an image that already exists
 * against such a plan. Without `matched` an account tells what is to be verified, with it what
 * was. `matched` runs parallel to the plan's digests, so an index kept in an account finds both
 * the value and its result. verifyImageFile feeds one pass over the file to the plan's verifier
 * and to the other consumers, whose verdicts are asked for only once the plan's values held.
 */
#include "core/verify/verification_plan.h"

#include "core/base/path_names.h"
#include "core/base/posix_file.h"
#include "core/base/text_format.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace velkor {

namespace {

// A value that may be of several digest kinds is named with all of them, "A or B", until one has
// matched; then only that one is named.
std::string valueText(const PlannedVerification& planned, std::size_t index,
                      const std::vector<std::optional<DigestKind>>* matched) {
    const Verification& v = planned.plan.digests[index];
    std::string kinds;
    if (matched && index < matched->size() && (*matched)[index]) {
        kinds = digestName(*(*matched)[index]);
    } else {
        kinds = digestName(v.kind);
        for (DigestKind kind : v.alternatives)
            kinds += " or " + digestName(kind);
    }
    if (v.size)
        kinds += " and size";
    // The source is "FILE, line N": the account names the file already.
    const std::string line = v.source.substr(v.source.rfind(", line ") + 2);
    return kinds + " of " +
           (v.input ? displayName(fileNameOf(planned.inputs[*v.input])) : std::string("the image")) + ", " +
           line;
}

bool allMatched(const ChecksumFileAccount& account, const std::vector<std::optional<DigestKind>>* matched) {
    if (!matched)
        return false;
    // An index past the end of `matched` counts as not matched. An account without digests would
    // pass, but accountText asks only in the Verifies state, which useChecksumFile sets only when
    // there is at least one.
    for (std::size_t index : account.digests) {
        if (index >= matched->size() || !(*matched)[index])
            return false;
    }
    return true;
}

std::string accountText(const PlannedVerification& planned, const ChecksumFileAccount& account,
                        const std::vector<std::optional<DigestKind>>* matched) {
    switch (account.state) {
    case ChecksumFileAccount::State::Unreadable:
        return "unreadable: " + account.reason;
    case ChecksumFileAccount::State::NoEntry:
        return noEntryText(planned) + (account.reason.empty() ? std::string() : " (" + account.reason + ")");
    case ChecksumFileAccount::State::Verifies:
        break;
    }
    const bool done = allMatched(account, matched);
    std::string values;
    for (std::size_t index : account.digests)
        values += (values.empty() ? "" : "; ") + valueText(planned, index, matched);
    return done ? "verified (" + values + ")" : "to verify: " + values;
}

} // namespace

std::string noEntryText(const PlannedVerification& planned) {
    return "no entry for " + planned.imageName +
           (planned.inputs.empty() ? std::string() : " or its " + planned.inputsWord);
}

std::string checksumFileLine(const PlannedVerification& planned, const ChecksumFileAccount& account,
                             const std::vector<std::optional<DigestKind>>* matched) {
    std::string line = displayName(account.path) + ": " + accountText(planned, account, matched);
    if (account.signature)
        line += "; " + signatureText(*account.signature);
    return line;
}

std::vector<std::string> checksumFileLines(const PlannedVerification& planned,
                                           const std::vector<std::optional<DigestKind>>* matched) {
    std::vector<std::string> lines;
    for (const ChecksumFileAccount& account : planned.files)
        lines.push_back(checksumFileLine(planned, account, matched));
    return lines;
}

std::optional<std::string> verifyImageFile(const std::string& path, const VerificationPlan& plan,
                                           std::vector<std::string>& verified,
                                           std::vector<std::optional<DigestKind>>* matched,
                                           const std::vector<StreamConsumer*>& others) {
    // Nothing to compare the bytes with: reading a 4 GiB image for nothing would take minutes.
    if (plan.empty() && others.empty()) {
        verified.clear();
        return std::nullopt;
    }
    JoinVerifier verifier(plan, "the image");
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; reads of a regular file
    // are not changed by it.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.isOpen())
        return displayName(path) + ": " + errorText(errno);
    const int error = readPieces(fd.get(), 1 << 20, [&](const char* data, std::size_t size) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(data);
        verifier.feed(bytes, size);
        for (StreamConsumer* other : others)
            other->feed(bytes, size);
        // False ends the reading: once a planned value has failed, the rest of the image cannot
        // change the result, and endOutput reports it.
        return !verifier.failedSoFar();
    });
    // Tested before the digests: an image cut short by a read error would otherwise be reported as
    // a mismatch.
    if (error != 0)
        return displayName(path) + ": " + errorText(error);
    if (auto mismatch = verifier.endOutput())
        return displayName(path) + ": " + mismatch->reason;
    verified = verifier.verified();
    if (matched)
        *matched = verifier.matched();
    // `verified` already holds the plan's matches here, so a failure below returns with it filled:
    // callers must go by the returned reason, not by the list.
    for (StreamConsumer* other : others) {
        if (auto mismatch = other->endOutput())
            return displayName(path) + ": " + mismatch->reason;
        const std::vector<std::string> more = other->verified();
        verified.insert(verified.end(), more.begin(), more.end());
    }
    return std::nullopt;
}

std::string verifiedLine(const std::vector<std::string>& verified) {
    std::string line;
    for (const std::string& what : verified)
        line += (line.empty() ? "verified: " : ", ") + what;
    return line;
}

} // namespace velkor
