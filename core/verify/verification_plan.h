#pragma once

#include "core/base/file_failure.h"
#include "core/verify/checksum_list.h"
#include "core/verify/join_verification.h"
#include "core/verify/signature.h"
#include "core/verify/stream_consumer.h"

#include <optional>
#include <string>
#include <vector>

namespace velkor {

// A checksum file found beside the set or given, and what came of it: each one is accounted for.
struct ChecksumFileAccount final {
    enum class State { Verifies, NoEntry, Unreadable };
    std::string path;
    State state = State::NoEntry;
    bool given = false; // named by the user (--verify)
    std::string reason; // Unreadable: why; NoEntry: the names it lists instead, when it lists any
    std::vector<std::size_t> digests;          // the plan's values that come from it
    std::optional<SignatureVerdict> signature; // of a file that verifies something, when it is signed
};

// What the verification of one join is planned from.
struct VerificationRequest final {
    std::vector<std::string> inputs;
    std::string outputPath;
    // Where the checksum files beside the set are looked for; none are when it is empty.
    std::optional<std::string> folder;
    // The names the image goes by besides its output's: a Global Image set's MAIN.iso, a split set's stem
    // (disc.iso for disc.iso.001), the name its .crc gives. An entry for one of them is for the image.
    std::vector<std::string> imageNames;
    std::vector<std::string> given;        // checksum files the user named
    std::vector<std::string> setFiles;     // the set's own files that are no inputs (MAIN.gi)
    std::vector<DigestKind> outputDigests; // digests of the whole output to compute besides
    std::string inputsWord = "parts";      // how the accounts name the inputs: parts, members, files
};

// What a join will verify, decided once from the checksum files, for both front ends to show.
struct PlannedVerification final {
    VerificationPlan plan;
    // One line per value to check: "SHA256 of disc (12).gi, from SHA256SUMS, line 3".
    std::vector<std::string> lines;
    // What was wrong in the checksum files read, and what was left unread: "SHA256SUMS: line 3: not a
    // checksum line". Shown, not fatal.
    std::vector<std::string> notices;
    // Every checksum file named by its name or given, and every other that verifies something here.
    std::vector<ChecksumFileAccount> files;
    // Why the join must not run: a given checksum file that cannot be read or verifies nothing, a bad
    // signature.
    std::optional<FileFailure> refusal;
    std::string imageName; // how the accounts name the image
    std::vector<std::string> inputs;
    std::string inputsWord;
};

// Reads the checksum files (those beside the set first, then those given, each once) and matches their
// entries with the join: an entry that names one of the inputs (as a file, whatever the spelling of its
// path) verifies that input; one that names the output's file name or one of the image's names verifies
// the whole image. Also an MD5 implanted in the image.
PlannedVerification planVerification(const VerificationRequest& request);

// The request for a join of `inputs` into `outputPath`, its checksum files looked for beside the set (the
// main file's folder; without one, the first input's). `mainFile` is empty for a list of files; given,
// the image may also be named after it (disc.gi: disc.iso).
VerificationRequest joinVerificationRequest(const std::vector<std::string>& inputs,
                                            const std::string& outputPath, const std::string& mainFile);

// One line per checksum file, "PATH: TEXT": what it verifies ("verified (SHA256 of the image, line 3)"
// once `matched` is given, the join's JoinVerifier::matched(); "to verify: …" before), or why it verifies
// nothing ("no entry for disc.iso or its parts", "unreadable: …"), and what its signature says.
// "no entry for disc.iso or its parts"; an image checked alone has no parts.
std::string noEntryText(const PlannedVerification& planned);
std::string checksumFileLine(const PlannedVerification& planned, const ChecksumFileAccount& account,
                             const std::vector<std::optional<DigestKind>>* matched = nullptr);
std::vector<std::string> checksumFileLines(const PlannedVerification& planned,
                                           const std::vector<std::optional<DigestKind>>* matched = nullptr);

// Checks an existing image, read whole, against the values of `plan` for the whole image (its checksum
// files and implanted MD5); what matched goes to `verified` and `matched`. `others` read the same bytes
// in the same pass (the files inside the image checked against its own list), after the plan's values
// and only when those matched. The reason it does not match, or could not be read, naming the file.
// With nothing to check, nothing is read.
std::optional<std::string> verifyImageFile(const std::string& path, const VerificationPlan& plan,
                                           std::vector<std::string>& verified,
                                           std::vector<std::optional<DigestKind>>* matched = nullptr,
                                           const std::vector<StreamConsumer*>& others = {});

// One line on what a finished join verified: "verified: SHA256 of the image (SHA256SUMS, line 1)"; empty
// when nothing was.
std::string verifiedLine(const std::vector<std::string>& verified);

} // namespace velkor
