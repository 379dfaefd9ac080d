#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

// The ways people find split images named, one member of a set each:
//   disc.iso.001, disc.iso.00      numbered extension (7-Zip, HJSplit, split -d with a prefix)
//   disc.iso.aa                    lettered extension (split with a prefix)
//   xaa, x00                       split's own names, with no prefix given
//   disc.part1.iso, disc.part01.iso   part number before the extension
//   disc.iso.part1                 part number as the extension
//   disc.iso.part-aa               part letters as the extension
//   disc.001.iso, disc.00.iso      number before the extension (split -d with an added suffix)
//   disc.aa.iso                    letters before the extension (split with an added suffix)
// A set is one scheme, one stem and one alphabet; letters also one width, but for split's widened names.
enum class SplitScheme {
    NumberedExtension,
    LetteredExtension,
    SplitDefault,
    PartBeforeExtension,
    PartExtension,
    PartLetters,
    NumberBeforeExtension,
    LettersBeforeExtension
};

// How the scheme is named to the user, with an example member: "numbered extension (disc.iso.001)".
std::string schemeText(SplitScheme scheme);
// The same with the set's own member as the example: "numbered extension (movie.iso.001)".
std::string schemeText(SplitScheme scheme, std::string_view member);

// What one name says as a member of a scheme: the name is before + suffix + after, and every member of
// the set shares the stem, which is also the joined image's name ("disc.iso" for disc.part2.iso).
struct SchemeMember final {
    SplitScheme scheme = SplitScheme::NumberedExtension;
    std::string stem;
    std::string before;
    std::string suffix;
    std::string after;
};

// Glob patterns (fnmatch's, which Qt's file dialogs and the desktop's MIME globs also read) that the names
// of a scheme's members match, for offering them in a file dialog. Tight rather than complete: a scheme whose
// own marks are letters or come before the extension (disc.iso.aa, disc.aa.iso, disc.part1.iso) is offered
// for .iso and .img images only, so that archive.tar.gz and notes.en.txt stay out; numbers are offered
// two and three digits wide (disc.iso.001, x00), the widths the tools start a set with.
std::vector<std::string> memberPatterns(SplitScheme scheme);
// Those of every scheme, in the table's order.
std::vector<std::string> memberPatterns();

// Every scheme the file name (no folder) belongs to, in the table's order; none for other names, for
// the files that travel with sets (disc.iso.sfv, .md5, .nfo, .txt, .url, .torrent, .par2, ...) and for
// archivers' volumes (movie.part1.rar).
std::vector<SchemeMember> schemeMembersOf(std::string_view fileName);

// The width of the set a suffix of letters belongs to: its own, but 2 for split's widened names ("zaaa",
// "zzaaaa"), which follow "yz". Numbers of every width make one set: 0 for them.
std::size_t setWidthOf(std::string_view suffix);

// A whole set, found from any member.
struct SplitSet final {
    SplitScheme scheme = SplitScheme::NumberedExtension;
    // First to last, with the folder of the member given.
    std::vector<std::string> members;
    // The name the joined image takes by default: the set's common stem beside it; empty where the scheme
    // has none (split's own names).
    std::string defaultOutput;
};

struct SplitSetSearch final {
    // Set when the name is a member of a set that was found whole.
    std::optional<SplitSet> set;
    // Set when the name is a member of a set that cannot be joined as found: a member missing, two schemes
    // for one stem, a folder that cannot be listed, an archiver's volume (see archive_volumes.h). Names the
    // files concerned.
    std::string refusal;
    bool isMember() const { return set.has_value() || !refusal.empty(); }
};

// Looks at the folder of `path` for the set that its name belongs to. Neither set nor refusal when the
// name is no member of any scheme, or a lone file that merely looks like one (notes.md is no member of
// "notes.aa ..."), or a file past the short last member of split's own names ("xml" after "xad"), so
// that the caller can take it for what it is.
SplitSetSearch findSplitSet(const std::string& path);

// Where the suffixes of one set stand in their sequence, in their order: "aa" is 0, "ab" 1, "001" 1; split's
// longer names past "yz" and "89" ("zaaa", "9000") follow on. Nothing when the suffixes do not make one
// sequence (widths no tool writes together, one position written twice).
std::optional<std::vector<std::uint64_t>> suffixPositions(const std::vector<std::string>& suffixes);

} // namespace velkor
