#include "cli/progress.h"

#include "core/text_format.h"

#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace velkor::cli {

namespace {

std::size_t characterCount(const std::string& text) {
    std::size_t count = 0;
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

std::string clockText(std::int64_t seconds) {
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    return text;
}

} // namespace

std::string progressLine(const ProgressState& state, std::size_t width) {
    char figures[160];
    const int percent = state.total > 0 ? static_cast<int>(state.copied * 100 / state.total) : 0;
    std::string speed = "-- MiB/s";
    std::string left = "--:-- left";
    // Below a quarter of a second the rate says nothing yet.
    if (state.elapsedMs >= 250 && state.copied > 0) {
        const double bytesPerSecond = static_cast<double>(state.copied) * 1000.0 / state.elapsedMs;
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.1f MiB/s", bytesPerSecond / (1024.0 * 1024.0));
        speed = rate;
        const auto remaining = static_cast<double>(state.total - state.copied);
        left = clockText(static_cast<std::int64_t>(remaining / bytesPerSecond + 0.5)) + " left";
    }
    std::snprintf(figures, sizeof figures, "  [%zu/%zu] %3d%%  %s / %s bytes  %s  %s", state.fileIndex + 1,
                  state.fileCount, percent, groupThousands(state.copied, ",").c_str(),
                  groupThousands(state.total, ",").c_str(), speed.c_str(), left.c_str());
    const std::string tail = figures;
    const std::size_t room = width > tail.size() ? width - tail.size() : 0;
    std::string name = state.fileName;
    if (characterCount(name) > room)
        name = room > 8 ? tailOf(name, room - 1) : std::string();
    return name + tail;
}

std::size_t terminalWidth(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

} // namespace velkor::cli
