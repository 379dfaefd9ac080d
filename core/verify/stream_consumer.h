#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace velkor {

// A value that did not match, and what did.
struct VerificationFailure final {
    std::optional<std::size_t> input; // none: the whole output
    std::string reason;
};

// One reader of the joined bytes: the join's own digests, the MD5 implanted in the image, a check of what
// the image holds. The join feeds every consumer the same bytes on its hashing thread, in the order the
// output takes them: each input's bytes between beginInput and endInput, then endOutput once. Calls come
// from one thread at a time; what a consumer hands back is read once endOutput has returned.
class StreamConsumer {
public:
    virtual ~StreamConsumer() = default;

    virtual void beginInput(std::size_t index) = 0;
    virtual void feed(const unsigned char* data, std::size_t size) = 0;
    // After the last byte of input `index`: a failure found there names that input.
    virtual std::optional<VerificationFailure> endInput(std::size_t index) = 0;
    // A failure found before the end, once the bytes that show it were fed: nothing more is fed after it,
    // and the join fails within a few blocks.
    virtual std::optional<VerificationFailure> failedSoFar() const = 0;
    // After the last input: what the whole output decides; a failure met on the way comes first. The
    // output takes its name only when every consumer found none.
    virtual std::optional<VerificationFailure> endOutput() = 0;
    // One line per value that matched, for the report of a completed join.
    virtual std::vector<std::string> verified() const = 0;
    // What it could not check, said beside that report and never fatal.
    virtual std::vector<std::string> notices() const { return {}; }
    // Threads of its own, if it has any, go on from threads started from the calling one, whose priority
    // they take. Called between two feeds.
    virtual void followCallingThread() {}
};

} // namespace velkor
