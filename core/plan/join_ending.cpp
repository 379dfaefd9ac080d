#include "core/plan/join_ending.h"

#include <algorithm>

namespace velkor {

JoinEnding judgeEnding(const std::string& output, std::int64_t bytesCopied,
                       const PlannedVerification& verification, const std::vector<std::string>& verified,
                       const std::vector<std::string>& notices) {
    JoinEnding ending;
    // The finished file is read back, so the verdict tells what was written, not what was meant.
    ending.image = judgeImage(inspectImage({output}), bytesCopied);
    const bool checksumFileUnused =
        std::any_of(verification.files.begin(), verification.files.end(), [](const ChecksumFileAccount& a) {
            return a.state != ChecksumFileAccount::State::Verifies;
        });
    // A checksum file for other images beside a verified one takes nothing from it.
    ending.warns =
        ending.image.state != Completeness::Complete ||
        (verified.empty() && (!verification.notices.empty() || !notices.empty() || checksumFileUnused));
    return ending;
}

} // namespace velkor
