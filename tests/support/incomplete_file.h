#pragma once

#include "core/join/part_file.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <sys/xattr.h>

namespace velkor::testing {

// Marks a file the way a join marks its incomplete file for `outputName`, as a crashed join leaves it.
// Where the filesystem keeps no marks (FAT), a join marks nothing either: the name alone is ours.
inline void markAsIncomplete(const std::string& path, const std::string& outputName) {
    if (::setxattr(path.c_str(), PartOwnerAttribute, outputName.data(), outputName.size(), 0) != 0) {
        ASSERT_EQ(errno, ENOTSUP) << path;
    }
}

} // namespace velkor::testing
