// libFuzzer harness over the settings file: the checks of ini_round_trip.h (one line changed, the value
// reads back, every other key reads as before, a second write changes nothing) for any text and any
// section, key and value. Not part of the normal build; core_tests runs the same checks a bounded number
// of times (IniFuzz.*).
//
// Build and run by hand from the repository root (clang with compiler-rt; on Debian clang and
// libclang-rt-14-dev):
//   CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DVELKOR_FUZZ=ON
//   cmake --build build-fuzz --target ini_file_fuzz
//   mkdir -p /tmp/ini_corpus && build-fuzz/ini_file_fuzz -dict=tests/fuzz/ini.dict \
//     -max_total_time=3600 -jobs=2 /tmp/ini_corpus
// A crash-* file it leaves replays with `ini_file_fuzz crash-...`. The files are written under /dev/shm
// when it can be written (every write ends in fsync), else under $TMPDIR or /tmp.
//
// Input: byte 0 picks the section, byte 1 the key (bit 7 set: the name at index bits 0-5 among those in
// the text, bit 6 makes it upper case; else bits 0-4 are the length of a name given after the header),
// byte 2 is the length of the value; then the given names and the value, then the file's text.
#include "tests/fuzz/ini_round_trip.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

std::string g_folder;

// A run that ends without a fault leaves nothing behind; after a fault the file is kept to look at.
void removeFolder() {
    ::unlink((g_folder + "/s.ini").c_str());
    ::rmdir(g_folder.c_str());
}

const std::string& settingsPath() {
    static const std::string made = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = ::access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm"
                              : tmp && *tmp                          ? tmp
                                                                     : "/tmp";
        pattern += "/velkor-ini-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        g_folder = pattern;
        std::atexit(removeFolder);
        return pattern + "/s.ini";
    }();
    return made;
}

std::string_view take(std::string_view& data, std::size_t size) {
    const std::string_view taken = data.substr(0, size);
    data.remove_prefix(taken.size());
    return taken;
}

std::string chosenName(std::uint8_t selector, std::string_view given,
                       const std::vector<std::string>& inText) {
    if ((selector & 0x80) == 0)
        return std::string(given);
    std::string name = inText[(selector & 0x3f) % inText.size()];
    if (selector & 0x40) {
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size < 3)
        return 0;
    std::string_view data(reinterpret_cast<const char*>(bytes), size);
    const auto sectionPick = static_cast<std::uint8_t>(data[0]);
    const auto keyPick = static_cast<std::uint8_t>(data[1]);
    const auto valueLength = static_cast<std::uint8_t>(data[2]);
    data.remove_prefix(3);
    const std::string_view givenSection = take(data, sectionPick & 0x80 ? 0 : sectionPick & 0x1f);
    const std::string_view givenKey = take(data, keyPick & 0x80 ? 0 : keyPick & 0x1f);
    const std::string value(take(data, valueLength));
    const std::string_view text = data;

    const auto [sections, keys] = velkor::inifuzz::namesIn(text);
    const std::string section = chosenName(sectionPick, givenSection, sections);
    const std::string key = chosenName(keyPick, givenKey, keys);
    const std::string fault = velkor::inifuzz::checkOneWrite(settingsPath(), text, section, key, value);
    if (!fault.empty()) {
        std::fprintf(stderr, "ini_file_fuzz: %s (section of %zu bytes, key of %zu, value of %zu)\n",
                     fault.c_str(), section.size(), key.size(), value.size());
        std::abort();
    }
    return 0;
}
