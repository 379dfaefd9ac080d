/*
 * Builds the one-line progress display. progressLine turns the byte counts and elapsed time into a
 * rate, has progressFigures format the numbers, and gives the file name whatever width the figures
 * leave. A name that doesn't fit is cut from the front by tailOf, which counts characters rather
 * than bytes. terminalWidth finds the column count for a descriptor.
 */
#include "cli/progress.h"

#include "core/join/join_progress.h"

#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace velkor::cli {

namespace {

std::size_t characterCount(const std::string& text) {
    std::size_t count = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts
    // characters.
    for (unsigned char c : text)
        count += (c & 0xC0) != 0x80;
    return count;
}

// The last `keep` characters, led by an ellipsis; the end of a part name is what tells parts apart.
std::string tailOf(const std::string& text, std::size_t keep) {
    std::size_t start = text.size();
    for (std::size_t kept = 0; start > 0 && kept < keep;) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80)
            ++kept;
    }
    return "\u2026" + text.substr(start);
}

} // namespace

std::string progressLine(const ProgressState& state, std::size_t width) {
    JoinProgress progress{state.copied, state.total, std::nullopt};
    // Below a quarter of a second the rate says nothing yet.
    if (state.elapsedMs >= 250 && state.copied > 0)
        progress.bytesPerSecond =
            static_cast<double>(state.copied) * 1000.0 / static_cast<double>(state.elapsedMs);
    const ProgressFigures figures = progressFigures(progress, ",", ".");
    char tail[200];
    std::snprintf(tail, sizeof tail, "  [%zu/%zu] %3d%%  %s / %s bytes  %s  %s", state.fileIndex + 1,
                  state.fileCount, static_cast<int>(figures.percent), figures.copied.c_str(),
                  figures.total.c_str(), figures.speed.empty() ? "-- MiB/s" : figures.speed.c_str(),
                  figures.timeLeft.empty() ? "--:-- left" : figures.timeLeft.c_str());
    const std::string figuresText = tail;
    const std::size_t room = width > figuresText.size() ? width - figuresText.size() : 0;
    std::string name = state.fileName;
    // The ellipsis takes one character, hence room - 1. With eight or fewer to spare, a name that
    // doesn't fit is dropped whole.
    if (characterCount(name) > room)
        name = room > 8 ? tailOf(name, room - 1) : std::string();
    return name + figuresText;
}

std::size_t terminalWidth(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

} // namespace velkor::cli
