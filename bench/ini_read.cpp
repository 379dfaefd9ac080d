// How long the settings file takes to read and to write when it is large: 10 MB of blank lines, and a
// realistic file whose [Main] is followed by a long tail of other sections. Each line prints the
// min/median/max of the runs in milliseconds.
//   ini_read [folder (default /dev/shm)] [runs (default 5)]
#include "core/desktop/ini_file.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool writeText(const fs::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(file.flush());
}

// The two keys the window keeps, then years of another program's sections after them.
std::string longTail(std::size_t bytes) {
    std::string text =
        "; written by hand\n[Main]\nOpenDialogPath=/home/me/images/\nSaveDialogPath=/home/me/iso/\n\n";
    for (int section = 0; text.size() < bytes; ++section) {
        text += "[History " + std::to_string(section) + "]\n";
        for (int key = 0; key < 20; ++key)
            text += "Entry" + std::to_string(key) + " = /media/disc " + std::to_string(section) + "/part (" +
                    std::to_string(key) + ").gi\n";
        text += "; end of history " + std::to_string(section) + "\n\n";
    }
    text += "[Last]\nk=tail\n";
    return text;
}

void report(const char* what, int runs, const std::function<bool(int)>& step) {
    std::vector<double> ms;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        if (!step(run)) {
            std::printf("%-44s FAILED\n", what);
            return;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s min %9.2f  median %9.2f  max %9.2f ms\n", what, ms.front(), ms[ms.size() / 2],
                ms.back());
}

} // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? argv[1] : "/dev/shm";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const fs::path work = folder / ("velkor-ini-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const std::string blank = (work / "blank.ini").string();
    const std::string tail = (work / "tail.ini").string();
    const std::string tailText = longTail(10'000'000);
    if (!writeText(blank, std::string(10'000'000, '\n')) || !writeText(tail, tailText)) {
        std::fprintf(stderr, "cannot write into %s\n", work.c_str());
        return 1;
    }
    std::printf("%d runs; blank: 10000000 bytes of \\n; tail: %zu bytes\n", runs, tailText.size());

    const velkor::IniFile blankIni(blank);
    velkor::IniFile tailIni(tail);
    report("blank: read a missing key", runs,
           [&](int) { return blankIni.readString("Main", "OpenDialogPath", "none") == "none"; });
    report("tail: read a key of [Main]", runs,
           [&](int) { return tailIni.readString("Main", "OpenDialogPath", "") == "/home/me/images/"; });
    report("tail: read the last key", runs,
           [&](int) { return tailIni.readString("Last", "k", "") == "tail"; });
    report("tail: read a missing key", runs,
           [&](int) { return tailIni.readString("Main", "x", "none") == "none"; });
    // Every run writes a value the file does not hold yet, so each one rewrites the whole file.
    report("tail: write a key of [Main]", runs, [&](int run) {
        return tailIni.writeString("Main", "OpenDialogPath", "/img/" + std::to_string(run));
    });
    velkor::IniFile blankWrite(blank);
    report("blank: write (first adds [Main])", runs, [&](int run) {
        return blankWrite.writeString("Main", "OpenDialogPath", "/img/" + std::to_string(run));
    });
    fs::remove_all(work);
    return 0;
}
