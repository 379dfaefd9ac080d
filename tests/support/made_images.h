#pragma once

// Disc images in the layouts Debian's own tools make (xorriso in its hybrid layouts, isohybrid, mkudffs,
// genisoimage), a few MiB each, made at test time; and what those tools report about them, to compare the
// image check with.
#include "run_tool.h"
#include "temp_dir.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace velkor::testing {

enum class Layout {
    XorrisoPlain,        // ISO 9660 alone
    XorrisoIsohybridMbr, // xorriso -isohybrid-mbr: MBR partition 1 over the volume, padded inside it
    IsohybridTool, // genisoimage, then syslinux's isohybrid: padding to 1 MiB past the volume, in the MBR
    XorrisoAppendedMbr, // -append_partition: MBR partition 2 past the volume
    XorrisoAppendedGpt, // -append_partition -appended_part_as_gpt: GPT partition 2, backup header at the end
    XorrisoHybridGpt,   // isohybrid MBR and GPT, an El Torito EFI image in the appended partition
    XorrisoAppleMap,    // -hfsplus: an Apple partition map
    Mkudffs,            // UDF alone, on a file of 4 MiB
    GenisoimageUdf,     // ISO 9660 with a UDF bridge
};

inline constexpr const char* IsolinuxMbr = "/usr/lib/ISOLINUX/isohdpfx.bin";
inline constexpr const char* IsolinuxBin = "/usr/lib/ISOLINUX/isolinux.bin";
inline constexpr const char* Label = "VELKOR_TEST";

// Makes `layout` in `folder` (content in folder/content, the appended partition's bytes in folder/efi.img)
// and returns the image's path; nothing when a tool is missing, with the package to install in `why`.
inline std::optional<fs::path> makeImage(Layout layout, const fs::path& folder, std::string& why) {
    const fs::path content = folder / "content";
    fs::create_directories(content / "docs");
    writeFile(content / "readme.txt", "A disc image split into Global Image parts.\n");
    writeFile(content / "docs" / "data.bin", randomBytes(1 << 20, 17));
    const std::string efi = (folder / "efi.img").string();
    writeFile(efi, randomBytes(2 << 20, 23));
    const fs::path image = folder / "made.iso";
    const std::string out = image.string();
    const std::string in = content.string();
    const std::vector<std::string> xorriso{"xorriso", "-as", "mkisofs", "-quiet", "-V", Label};
    const std::vector<std::string> isolinuxBoot{
        "-b", "isolinux/isolinux.bin", "-c", "isolinux/boot.cat", "-no-emul-boot", "-boot-load-size",
        "4",  "-boot-info-table"};
    const auto plus = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const auto needIsolinux = [&]() -> bool {
        if (!fs::exists(IsolinuxMbr) || !fs::exists(IsolinuxBin)) {
            why = "isolinux is not installed (scripts/install-deps.sh installs it)";
            return false;
        }
        fs::create_directories(content / "isolinux");
        fs::copy_file(IsolinuxBin, content / "isolinux" / "isolinux.bin",
                      fs::copy_options::overwrite_existing);
        return true;
    };
    std::vector<std::vector<std::string>> commands;
    std::string package = "xorriso";
    switch (layout) {
    case Layout::XorrisoPlain:
        commands.push_back(plus(xorriso, {"-o", out, in}));
        break;
    case Layout::XorrisoIsohybridMbr:
        if (!needIsolinux())
            return std::nullopt;
        commands.push_back(
            plus(plus(xorriso, {"-isohybrid-mbr", IsolinuxMbr}), plus(isolinuxBoot, {"-o", out, in})));
        break;
    case Layout::IsohybridTool:
        if (!needIsolinux())
            return std::nullopt;
        package = "genisoimage and syslinux-utils";
        commands.push_back(plus(plus({"genisoimage", "-quiet", "-V", Label}, isolinuxBoot), {"-o", out, in}));
        commands.push_back({"isohybrid", out});
        break;
    case Layout::XorrisoAppendedMbr:
        commands.push_back(plus(xorriso, {"-append_partition", "2", "0xef", efi, "-o", out, in}));
        break;
    case Layout::XorrisoAppendedGpt:
        commands.push_back(
            plus(xorriso, {"-append_partition", "2", "0xef", efi, "-appended_part_as_gpt", "-o", out, in}));
        break;
    case Layout::XorrisoHybridGpt:
        if (!needIsolinux())
            return std::nullopt;
        commands.push_back(
            plus(plus(xorriso, {"-isohybrid-mbr", IsolinuxMbr}),
                 plus(isolinuxBoot,
                      {"-eltorito-alt-boot", "-e", "--interval:appended_partition_2:all::", "-no-emul-boot",
                       "-isohybrid-gpt-basdat", "-append_partition", "2", "0xef", efi, "-o", out, in})));
        break;
    case Layout::XorrisoAppleMap:
        commands.push_back(plus(xorriso, {"-hfsplus", "-apm-block-size", "2048", "-o", out, in}));
        break;
    case Layout::Mkudffs:
        package = "udftools";
        writeFile(image, std::string(4 << 20, '\0'));
        commands.push_back({"mkudffs", "-b", "2048", "--label=VELKOR", out});
        break;
    case Layout::GenisoimageUdf:
        package = "genisoimage";
        commands.push_back({"genisoimage", "-quiet", "-udf", "-V", Label, "-o", out, in});
        break;
    }
    for (const auto& command : commands) {
        if (runTool(command) != 0) {
            why = command[0] + " failed or is not installed (" + package +
                  "; scripts/install-deps.sh installs it)";
            return std::nullopt;
        }
    }
    return image;
}

// The whole numbers after `key`, for each line of `text` that holds it (hexadecimal words left out).
inline std::vector<std::vector<std::int64_t>> numbersAfter(const std::string& text, const std::string& key) {
    std::vector<std::vector<std::int64_t>> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find(key);
        if (at == std::string::npos)
            continue;
        std::vector<std::int64_t> numbers;
        std::istringstream words(line.substr(at + key.size()));
        for (std::string word; words >> word;) {
            if (word.starts_with("0x") || word.find_first_not_of("0123456789") != std::string::npos)
                continue;
            numbers.push_back(std::stoll(word));
        }
        lines.push_back(numbers);
    }
    return lines;
}

// Where the tools' own reports say the image ends: isoinfo's volume size, xorriso's report of the MBR, GPT
// and Apple partition map, udfinfo's last structure; the largest. 0 when no tool reports anything.
inline std::int64_t reportedEnd(const fs::path& image) {
    std::int64_t end = 0;
    if (const auto iso = toolOutput({"isoinfo", "-d", "-i", image.string()})) {
        const auto size = numbersAfter(*iso, "Volume size is:");
        const auto block = numbersAfter(*iso, "Logical block size is:");
        if (!size.empty() && !block.empty())
            end = std::max(end, size[0].at(0) * block[0].at(0));
    }
    if (const auto area = toolOutput({"xorriso", "-indev", image.string(), "-report_system_area", "plain"})) {
        for (const auto& partition : numbersAfter(*area, "MBR partition      :"))
            end = std::max(end, (partition.at(1) + partition.at(2)) * 512);
        for (const auto& range : numbersAfter(*area, "GPT lba range      :"))
            end = std::max(end, (range.at(2) + 1) * 512);
        const auto apmBlock = numbersAfter(*area, "APM block size     :");
        for (const auto& partition : numbersAfter(*area, "APM start and size :"))
            end = std::max(end, (partition.at(1) + partition.at(2)) * apmBlock.at(0).at(0));
    }
    if (const auto udf = toolOutput({"udfinfo", image.string()})) {
        const auto block = numbersAfter(*udf, "blocksize=");
        std::istringstream in(*udf);
        for (std::string line; std::getline(in, line);) {
            std::int64_t start = 0;
            std::int64_t blocks = 0;
            if (!block.empty() && std::sscanf(line.c_str(), "start=%ld, blocks=%ld", &start, &blocks) == 2)
                end = std::max(end, (start + blocks) * block[0].at(0));
        }
    }
    return end;
}

// The image `bytes` written as Global Image parts beside `folder`/disc.gi: the first under 32 KiB, so that
// the volume descriptors lie in the second; the others of about `partSize` bytes. Returns the paths.
inline std::vector<std::string> writeGiParts(const fs::path& folder, const std::string& bytes,
                                             std::size_t partSize = 400000) {
    fs::create_directories(folder);
    writeFile(folder / "disc.gi", "main file: never read");
    std::vector<std::string> parts;
    for (std::size_t from = 0, n = 1; from < bytes.size(); ++n) {
        const std::size_t size = n == 1 ? 30000 : partSize;
        parts.push_back((folder / ("disc (1" + std::to_string(n) + ").gi")).string());
        writeFile(parts.back(), bytes.substr(from, size));
        from += size;
    }
    return parts;
}

} // namespace velkor::testing
