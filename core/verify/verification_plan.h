#pragma once

#include "core/verify/checksum_list.h"
#include "core/verify/join_verification.h"

#include <optional>
#include <string>
#include <vector>

namespace velkor {

// What a join will verify, decided once from the checksum files, for both front ends to show.
struct PlannedVerification final {
    VerificationPlan plan;
    // One line per value to check: "SHA256 of disc (12).gi, from SHA256SUMS, line 3".
    std::vector<std::string> lines;
    // What was wrong in the checksum files read: "SHA256SUMS: line 3: not a checksum line". Shown, not
    // fatal.
    std::vector<std::string> notices;
};

// Matches the entries of `checksumFiles` with the join: an entry that names one of `inputs` (as a file,
// whatever the spelling of its path) verifies that input; one that names the output's file name, or
// `imageName` (a set's base name with ".iso"), verifies the whole image. Entries that name nothing here are
// left out without a word.
PlannedVerification planVerification(const std::vector<std::string>& inputs, const std::string& outputPath,
                                     const std::vector<std::string>& checksumFiles,
                                     const std::string& imageName = {});

// Everything a join of `inputs` into `outputPath` verifies: the checksum files beside the set (the main
// file's folder; without one, the first input's) and those `given`, and an MD5 implanted in the image; with
// the digests of the whole output to compute besides. `mainFile` is empty for a list of files; given, the
// image may also be named after it (disc.gi: disc.iso).
PlannedVerification planJoinVerification(const std::vector<std::string>& inputs,
                                         const std::string& outputPath, const std::string& mainFile,
                                         const std::vector<std::string>& given = {},
                                         const std::vector<DigestKind>& outputDigests = {});

// Checks an existing image, read whole, against the values of `plan` for the whole image (its checksum
// files and implanted MD5); what matched goes to `verified`. The reason it does not match, or could not be
// read, naming the file. An empty plan reads nothing.
std::optional<std::string> verifyImageFile(const std::string& path, const VerificationPlan& plan,
                                           std::vector<std::string>& verified);

// One line on what a finished join verified: "verified: SHA256 of the image (SHA256SUMS, line 1)"; empty
// when nothing was.
std::string verifiedLine(const std::vector<std::string>& verified);

} // namespace velkor
