// Inputs that are no pieces of one file: RAR volumes (each carries its own headers) and sets whose later
// members start with the same format header as the first, where a plain split would go on with the first's
// bytes. And the names that claim a disc image.
#include "core/image/image_check.h"

#include "core/image/image_structures.h"

#include "core/base/path_names.h"
#include "core/base/posix_file.h"
#include "core/base/text_format.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace velkor {

namespace {

struct Signature final {
    std::string_view bytes;
    const char* format;
};

// Formats whose header sits at byte 0; a RAR volume is only ever the start of a volume, never a split.
const Signature Signatures[] = {
    {image::RarSignature, "RAR"}, {image::SevenZipSignature, "7z"},       {image::ZipEntrySignature, "zip"},
    {image::XzSignature, "xz"},   {image::SquashfsSignature, "squashfs"}, {image::Qcow2Signature, "qcow2"},
    {image::VhdSignature, "VHD"},
};

// The format whose header the file starts with; nothing for none, or a file that cannot be read (the join
// says why when it opens it).
const Signature* signatureOf(const std::string& file) {
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.isOpen())
        return nullptr;
    char head[8] = {};
    const ssize_t got = ::pread(fd.get(), head, sizeof head, 0);
    if (got <= 0)
        return nullptr;
    const std::string_view start(head, std::size_t(got));
    const auto found = std::find_if(std::begin(Signatures), std::end(Signatures),
                                    [&](const Signature& s) { return start.starts_with(s.bytes); });
    return found == std::end(Signatures) ? nullptr : found;
}

} // namespace

std::optional<std::string> separateArchives(const std::vector<std::string>& files) {
    if (files.size() < 2)
        return std::nullopt;
    const Signature* first = signatureOf(files.front());
    if (!first)
        return std::nullopt;
    const std::string name = displayName(files.front());
    if (first->bytes == image::RarSignature)
        return name +
               ": a RAR volume; RAR volumes are not pieces of one file: joined end to end they are "
               "no archive. Extract them with 7z x " +
               name + " or unrar x " + name;
    for (std::size_t i = 1; i < files.size(); ++i) {
        if (signatureOf(files[i]) == first)
            return displayName(files[i]) + ": starts with its own " + first->format + " header, as " + name +
                   " does: these are separate " + first->format +
                   " files, not pieces of one; open each on its own";
    }
    return std::nullopt;
}

bool namesADiscImage(std::string_view fileName) {
    const std::string name = lowerAscii(fileName);
    return name.ends_with(".iso") || name.ends_with(".img") || name.ends_with(".udf");
}

} // namespace velkor
