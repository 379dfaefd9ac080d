// libFuzzer harness over the MIME archive reader of the help document. Not part of the normal build;
// core_tests reads a table of archives (MimeArchiveTable.*).
//
// Build and run by hand from the repository root (clang with compiler-rt; on Debian clang and
// libclang-rt-14-dev):
//   cmake -S . -B build-fuzz -G Ninja -DVELKOR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
//   cmake --build build-fuzz --target mime_archive_fuzz
//   mkdir -p /tmp/mime_corpus && cp resources/Velkor_Aide.mht /tmp/mime_corpus/ &&
//     build-fuzz/mime_archive_fuzz -dict=tests/fuzz/mime.dict -max_len=16384 -timeout=5 \
//     -max_total_time=300 /tmp/mime_corpus
// Besides the sanitizers' faults it stops at a failure without a reason, at a media type or character
// set that is not in lower case (a type also with parameters or blanks left on it), and at a second read
// of the same bytes that differs from the first.
#include "core/desktop/mime_archive.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool hasUpperCase(std::string_view text) {
    for (const char c : text) {
        if (c >= 'A' && c <= 'Z')
            return true;
    }
    return false;
}

bool isBareType(std::string_view type) {
    return !hasUpperCase(type) && type.find(';') == std::string_view::npos &&
           (type.empty() || (type.front() != ' ' && type.back() != ' '));
}

bool samePart(const velkor::MimePart& a, const velkor::MimePart& b) {
    return a.type == b.type && a.charset == b.charset && a.location == b.location &&
           a.contentId == b.contentId && a.body == b.body;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    velkor::MimeArchive first;
    const auto failure = velkor::readMimeArchive(bytes, first);
    if (failure && failure->empty())
        std::abort();
    velkor::MimeArchive second;
    if (velkor::readMimeArchive(bytes, second) != failure || first.subject != second.subject ||
        first.parts.size() != second.parts.size())
        std::abort();
    for (std::size_t i = 0; i < first.parts.size(); ++i) {
        if (!samePart(first.parts[i], second.parts[i]))
            std::abort();
        if (!failure && (!isBareType(first.parts[i].type) || hasUpperCase(first.parts[i].charset)))
            std::abort();
    }
    return 0;
}
