/*
 * Recognises files that are volumes of a multi-volume RAR or split zip archive and words the
 * refusal to join them, with commands that extract or rejoin them instead. A path's name is tried
 * first, by pattern alone; if that fails, a plain .rar or .zip counts as a volume when a numbered
 * neighbour is found on disk. Either way the result is the archiver and the opener, from which the
 * message derives its other file names.
 */
#include "core/sets/archive_volumes.h"

#include "core/base/path_names.h"
#include "core/base/text_format.h"
#include "core/sets/gi_parts.h"

#include <algorithm>

namespace velkor {

namespace {

// Empty text is not a number, so "movie.part.rar" is no volume and rarPart can subtract 1 from the
// number's length without wrapping round.
bool isDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

enum class Archiver { Rar, Zip };

// A volume by its name: the archiver, and the file its tools start from (movie.part1.rar, movie.rar,
// game.zip), in the case the volume's name is written in.
struct Volume final {
    Archiver archiver = Archiver::Rar;
    std::string opener;
};

// "movie.part2.rar": the opener is part 1 in the same width, "movie.part01.rar" for "movie.part02.rar".
std::optional<Volume> rarPart(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || lowerAscii(name.substr(dot)) != ".rar")
        return std::nullopt;
    // The search runs on a lowercased copy, but its positions hold for the original name, so the
    // opener keeps its case. A name that starts with ".part" has no stem and is turned down.
    const auto part = lowerAscii(name.substr(0, dot)).rfind(".part");
    if (part == std::string::npos || part == 0)
        return std::nullopt;
    const std::string_view number = name.substr(part + 5, dot - part - 5);
    if (!isDigits(number))
        return std::nullopt;
    // For "movie.part002.rar" the number is "002": two zeros and a "1" give "movie.part001.rar".
    return Volume{Archiver::Rar, std::string(name.substr(0, part + 5)) + std::string(number.size() - 1, '0') +
                                     "1" + std::string(name.substr(dot))};
}

// "movie.r00" after movie.rar, "game.z01" before game.zip: a letter and a number as the extension.
std::optional<Volume> numberedVolume(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    const std::string_view extension = name.substr(dot + 1);
    // One letter and at least two digits: "r00" and "z01" pass, while "r1" and "rar" do not.
    if (extension.size() < 3 || !isDigits(extension.substr(1)))
        return std::nullopt;
    const bool upper = extension[0] == 'R' || extension[0] == 'Z';
    const std::string stem(name.substr(0, dot + 1));
    // Setting bit 0x20 lowercases an ASCII letter, so one case label serves both "R00" and "r00".
    switch (extension[0] | 0x20) {
    case 'r':
        return Volume{Archiver::Rar, stem + (upper ? "RAR" : "rar")};
    case 'z':
        return Volume{Archiver::Zip, stem + (upper ? "ZIP" : "zip")};
    default:
        return std::nullopt;
    }
}

// "movie.rar" and "game.zip" are volumes when the next volume is beside them.
std::optional<Volume> firstOrLastVolume(const std::string& path) {
    const std::string name = fileNameOf(path);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return std::nullopt;
    const std::string extension = lowerAscii(name.substr(dot + 1));
    const bool rar = extension == "rar";
    if (!rar && extension != "zip")
        return std::nullopt;
    // The stem keeps its folder and final dot: "/d/game.zip" gives "/d/game.", probed as
    // "/d/game.z01" and then "/d/game.Z01". Without either neighbour the file is an ordinary
    // archive.
    const std::string stem = path.substr(0, path.size() - extension.size());
    if (ProbeFileSize(stem + (rar ? "r00" : "z01")) < 0 && ProbeFileSize(stem + (rar ? "R00" : "Z01")) < 0)
        return std::nullopt;
    return Volume{rar ? Archiver::Rar : Archiver::Zip, name};
}

std::optional<Volume> volumeOf(std::string_view name) {
    if (auto volume = rarPart(name))
        return volume;
    return numberedVolume(name);
}

// A path as one word of a command to copy into a shell.
std::string commandWord(const std::string& path) {
    const std::string shown = displayName(path);
    if (shown != path)
        return shown; // already quoted as a shell reads it back
    // Bytes from 0x80 up count as plain, so UTF-8 names are not quoted for their accents alone.
    const bool plain = std::all_of(path.begin(), path.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("_-./+,:@%=").find(c) != std::string_view::npos ||
               static_cast<unsigned char>(c) >= 0x80;
    });
    if (plain)
        return path;
    std::string quoted = "'";
    for (char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string refusalText(const std::string& path, const Volume& volume) {
    const std::string folder = folderOf(path);
    const std::string opener = commandWord(folder + volume.opener);
    if (volume.archiver == Archiver::Rar)
        return displayName(path) +
               ": a RAR volume; RAR volumes are not pieces of one file: joined end to end they are no "
               "archive. "
               "Extract them with 7z x " +
               opener + " or unrar x " + opener;
    // Each opener built here ends in a dot and three letters, so cutting four characters splits
    // "game.zip" into "game" and ".zip". The "-whole" name keeps the rejoined archive from taking
    // the name of the volume it is read from.
    const std::string stem = volume.opener.substr(0, volume.opener.size() - 4);
    const std::string extension = volume.opener.substr(volume.opener.size() - 4);
    const char z = extension[1] == 'Z' ? 'Z' : 'z';
    return displayName(path) + ": a volume of a split zip archive (" + displayName(stem + '.' + z + "01") +
           " … " + displayName(volume.opener) +
           "); joined end to end it is no zip archive. Rejoin it with zip -s 0 " + opener + " --out " +
           commandWord(folder + stem + "-whole" + extension) + ", or extract it with 7z x " + opener;
}

} // namespace

// Judges by the name alone, without touching the disk, so "movie.rar" is false here even when
// archiveVolumeRefusal would refuse it for a "movie.r00" beside it.
bool namesArchiveVolume(std::string_view fileName) {
    return volumeOf(fileName).has_value();
}

std::optional<std::string> archiveVolumeRefusal(const std::string& path) {
    auto volume = volumeOf(fileNameOf(path));
    if (!volume)
        volume = firstOrLastVolume(path);
    if (!volume)
        return std::nullopt;
    return refusalText(path, *volume);
}

} // namespace velkor
