#include "core/sets/split_sets.h"

#include "core/base/path_names.h"
#include "core/base/posix_file.h"
#include "core/base/text_format.h"
#include "core/sets/archive_volumes.h"
#include "core/sets/gi_parts.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <map>
#include <memory>
#include <tuple>

namespace velkor {

namespace {

bool allOf(std::string_view text, char low, char high) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [=](char c) { return c >= low && c <= high; });
}

bool isNumber(std::string_view text) {
    return allOf(text, '0', '9');
}

bool isLetters(std::string_view text) {
    return allOf(text, 'a', 'z');
}

// One row of the table: takes a file name apart as a member of its scheme, or says it is none.
struct SchemeRow final {
    SplitScheme scheme;
    const char* text;
    std::optional<SchemeMember> (*parse)(std::string_view name);
};

SchemeMember member(SplitScheme scheme, std::string stem, std::string_view before, std::string_view suffix,
                    std::string_view after) {
    return {scheme, std::move(stem), std::string(before), std::string(suffix), std::string(after)};
}

// A name taken apart at its last `marker`: what comes before it, that with the marker, and the suffix after.
struct MarkedName final {
    std::string_view stem, before, suffix;
};

// None when the marker is missing or starts the name, or when the suffix is shorter than `minLength` or not
// all of the kind `is` accepts.
std::optional<MarkedName> atLastMarker(std::string_view name, std::string_view marker,
                                       bool (*is)(std::string_view), std::size_t minLength) {
    const auto at = name.rfind(marker);
    if (at == std::string_view::npos || at == 0)
        return std::nullopt;
    const std::string_view suffix = name.substr(at + marker.size());
    if (suffix.size() < minLength || !is(suffix))
        return std::nullopt;
    return MarkedName{name.substr(0, at), name.substr(0, at + marker.size()), suffix};
}

std::optional<SchemeMember> member(SplitScheme scheme, const std::optional<MarkedName>& name) {
    if (!name)
        return std::nullopt;
    return member(scheme, std::string(name->stem), name->before, name->suffix, {});
}

// "disc.iso.001": the extension is a number of two digits or more.
std::optional<SchemeMember> numberedExtension(std::string_view name) {
    return member(SplitScheme::NumberedExtension, atLastMarker(name, ".", isNumber, 2));
}

// "disc.iso.aa": letters after a name that has an extension of its own, so that "notes.md" is no member.
std::optional<SchemeMember> letteredExtension(std::string_view name) {
    const auto marked = atLastMarker(name, ".", isLetters, 2);
    if (!marked)
        return std::nullopt;
    const auto innerDot = marked->stem.rfind('.');
    if (innerDot == std::string_view::npos || innerDot == 0 || innerDot + 1 == marked->stem.size())
        return std::nullopt;
    return member(SplitScheme::LetteredExtension, marked);
}

// "xaa", "x00": split's names when it was given no prefix.
std::optional<SchemeMember> splitDefault(std::string_view name) {
    if (name.size() < 3 || name[0] != 'x' || !(isLetters(name.substr(1)) || isNumber(name.substr(1))))
        return std::nullopt;
    return member(SplitScheme::SplitDefault, "x", "x", name.substr(1), {});
}

// "disc.part1.iso", "disc.part01.iso".
std::optional<SchemeMember> partBeforeExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size())
        return std::nullopt;
    const auto part = dot < 5 ? std::string_view::npos : name.rfind(".part", dot - 5);
    if (part == std::string_view::npos || part == 0)
        return std::nullopt;
    const std::string_view number = name.substr(part + 5, dot - part - 5);
    if (!isNumber(number))
        return std::nullopt;
    return member(SplitScheme::PartBeforeExtension,
                  std::string(name.substr(0, part)) + std::string(name.substr(dot)), name.substr(0, part + 5),
                  number, name.substr(dot));
}

// "disc.iso.part1".
std::optional<SchemeMember> partExtension(std::string_view name) {
    return member(SplitScheme::PartExtension, atLastMarker(name, ".part", isNumber, 1));
}

// "disc.iso.part-aa".
std::optional<SchemeMember> partLetters(std::string_view name) {
    return member(SplitScheme::PartLetters, atLastMarker(name, ".part-", isLetters, 2));
}

// "disc.001.iso", "disc.aa.iso": split's suffix with an extension added after it.
std::optional<SchemeMember> beforeExtension(std::string_view name, SplitScheme scheme,
                                            bool (*is)(std::string_view)) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return std::nullopt;
    const auto inner = name.rfind('.', dot - 1);
    if (inner == std::string_view::npos || inner == 0)
        return std::nullopt;
    const std::string_view suffix = name.substr(inner + 1, dot - inner - 1);
    if (suffix.size() < 2 || !is(suffix))
        return std::nullopt;
    return member(scheme, std::string(name.substr(0, inner)) + std::string(name.substr(dot)),
                  name.substr(0, inner + 1), suffix, name.substr(dot));
}

std::optional<SchemeMember> numberBeforeExtension(std::string_view name) {
    return beforeExtension(name, SplitScheme::NumberBeforeExtension, isNumber);
}

std::optional<SchemeMember> lettersBeforeExtension(std::string_view name) {
    return beforeExtension(name, SplitScheme::LettersBeforeExtension, isLetters);
}

const SchemeRow Schemes[] = {
    {SplitScheme::NumberedExtension, "numbered extension (disc.iso.001)", numberedExtension},
    {SplitScheme::LetteredExtension, "lettered extension (disc.iso.aa)", letteredExtension},
    {SplitScheme::SplitDefault, "split's own names (xaa)", splitDefault},
    {SplitScheme::PartBeforeExtension, "part number before the extension (disc.part1.iso)",
     partBeforeExtension},
    {SplitScheme::PartExtension, "part number extension (disc.iso.part1)", partExtension},
    {SplitScheme::PartLetters, "part letters extension (disc.iso.part-aa)", partLetters},
    {SplitScheme::NumberBeforeExtension, "number before the extension (disc.001.iso)", numberBeforeExtension},
    {SplitScheme::LettersBeforeExtension, "letters before the extension (disc.aa.iso)",
     lettersBeforeExtension},
};

struct PatternRow final {
    SplitScheme scheme;
    const char* pattern;
};

const PatternRow MemberPatterns[] = {
    {SplitScheme::NumberedExtension, "*.[0-9][0-9]"},
    {SplitScheme::NumberedExtension, "*.[0-9][0-9][0-9]"},
    {SplitScheme::LetteredExtension, "*.iso.[a-z][a-z]"},
    {SplitScheme::LetteredExtension, "*.img.[a-z][a-z]"},
    {SplitScheme::SplitDefault, "x[a-z][a-z]"},
    {SplitScheme::SplitDefault, "x[0-9][0-9]"},
    // Any width of number: "*.part[0-9]*" alone would take movie.part1.rar too.
    {SplitScheme::PartBeforeExtension, "*.part[0-9]*.iso"},
    {SplitScheme::PartBeforeExtension, "*.part[0-9]*.img"},
    {SplitScheme::PartExtension, "*.part[0-9]"},
    {SplitScheme::PartExtension, "*.part[0-9][0-9]"},
    {SplitScheme::PartExtension, "*.part[0-9][0-9][0-9]"},
    {SplitScheme::PartLetters, "*.part-[a-z][a-z]"},
    {SplitScheme::NumberBeforeExtension, "*.[0-9][0-9].iso"},
    {SplitScheme::NumberBeforeExtension, "*.[0-9][0-9][0-9].iso"},
    {SplitScheme::NumberBeforeExtension, "*.[0-9][0-9].img"},
    {SplitScheme::NumberBeforeExtension, "*.[0-9][0-9][0-9].img"},
    {SplitScheme::LettersBeforeExtension, "*.[a-z][a-z].iso"},
    {SplitScheme::LettersBeforeExtension, "*.[a-z][a-z].img"},
};

// Files that travel with downloaded sets: checksums, notes, links, repair data and signatures.
bool isSidecar(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    const std::string extension = lowerAscii(name.substr(dot + 1));
    if (extension.starts_with("sha"))
        return true;
    for (const std::string_view known :
         {"sfv", "md5", "md5sum", "nfo", "txt", "url", "torrent", "crc", "par2", "sig", "asc"}) {
        if (extension == known)
            return true;
    }
    return false;
}

bool beforeAnExtension(SplitScheme scheme) {
    return scheme == SplitScheme::NumberBeforeExtension || scheme == SplitScheme::LettersBeforeExtension;
}

// How a set writes its positions.
enum class Writing {
    Fixed,   // one width: "aa".."zz", "000".."999"
    Natural, // numbers as they grow: "1".."10", "001".."999", "1000"
    Widened, // split past its default two characters: "yz" then "zaaa", "89" then "9000"
};

struct Alphabet final {
    char first;
    char last;
    std::uint64_t size() const { return static_cast<std::uint64_t>(last - first + 1); }
};

Alphabet alphabetOf(std::string_view suffix) {
    return isNumber(suffix) ? Alphabet{'0', '9'} : Alphabet{'a', 'z'};
}

// The suffix as a number in its alphabet; nothing past what 64 bits hold.
std::optional<std::uint64_t> valueOf(std::string_view suffix, Alphabet alphabet) {
    std::uint64_t value = 0;
    for (char c : suffix) {
        const std::uint64_t digit = static_cast<std::uint64_t>(c - alphabet.first);
        if (value > (UINT64_MAX - digit) / alphabet.size())
            return std::nullopt;
        value = value * alphabet.size() + digit;
    }
    return value;
}

// split widens its suffix by two characters each time the first one reaches the alphabet's last: "yz",
// "zaaa" .. "zyzz", "zzaaaa". Each leading last character stands for one widening.
std::optional<std::uint64_t> widenedPosition(std::string_view suffix, Alphabet alphabet) {
    std::size_t widenings = 0;
    while (widenings < suffix.size() && suffix[widenings] == alphabet.last)
        ++widenings;
    if (suffix.size() != 2 * widenings + 2)
        return std::nullopt;
    std::uint64_t before = 0, block = (alphabet.size() - 1) * alphabet.size();
    for (std::size_t i = 0; i < widenings; ++i, block *= alphabet.size())
        before += block;
    const auto rest = valueOf(suffix.substr(widenings), alphabet);
    return rest ? std::optional(before + *rest) : std::nullopt;
}

std::string suffixAt(std::uint64_t position, Writing writing, Alphabet alphabet, std::size_t width) {
    std::size_t widenings = 0;
    if (writing == Writing::Widened) {
        for (std::uint64_t block = (alphabet.size() - 1) * alphabet.size(); position >= block;
             block *= alphabet.size(), ++widenings)
            position -= block;
        width = widenings + 2;
    }
    std::string digits;
    for (; position > 0 || digits.size() < width; position /= alphabet.size())
        digits.insert(digits.begin(), static_cast<char>(alphabet.first + position % alphabet.size()));
    return std::string(widenings, alphabet.last) + digits;
}

struct Sequence final {
    Writing writing = Writing::Fixed;
    std::vector<std::uint64_t> positions;
};

std::optional<Sequence> sequenceOf(const std::vector<std::string>& suffixes) {
    if (suffixes.empty())
        return Sequence{};
    const Alphabet alphabet = alphabetOf(suffixes.front());
    const auto [shortest, longest] = std::minmax_element(
        suffixes.begin(), suffixes.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
    std::vector<Writing> tries;
    if (shortest->size() == longest->size())
        tries.push_back(Writing::Fixed);
    else {
        if (shortest->size() == 2)
            tries.push_back(Writing::Widened);
        // Numbers that outgrow their width carry no leading zero: "1000" after "999".
        if (alphabet.first == '0' && std::all_of(suffixes.begin(), suffixes.end(), [&](const std::string& s) {
                return s.size() == shortest->size() || s[0] != '0';
            }))
            tries.push_back(Writing::Natural);
    }
    for (const Writing writing : tries) {
        Sequence sequence{writing, {}};
        for (const std::string& suffix : suffixes) {
            const auto position =
                writing == Writing::Widened ? widenedPosition(suffix, alphabet) : valueOf(suffix, alphabet);
            if (!position)
                break;
            sequence.positions.push_back(*position);
        }
        auto sorted = sequence.positions;
        std::sort(sorted.begin(), sorted.end());
        if (sorted.size() == suffixes.size() &&
            std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end())
            return sequence;
    }
    return std::nullopt;
}

// The members of one set found in the folder: one scheme, one stem, one alphabet and, for letters, one
// width.
struct Group final {
    std::vector<SchemeMember> members;
    bool digits = false;
};

using GroupKey = std::tuple<SplitScheme, std::string, bool, std::size_t>;

GroupKey keyOf(const SchemeMember& m) {
    return {m.scheme, m.stem, isNumber(m.suffix), setWidthOf(m.suffix)};
}

std::string nameOf(const SchemeMember& m, const std::string& suffix) {
    return m.before + suffix + m.after;
}

// The set starts at 0 ("aa", "00", "000") or, for numbers wider than split's two digits, at 1 ("001",
// "part1"). A two-digit set starting at "01" has lost its "00".
std::uint64_t lowestFirst(const SchemeMember& first, bool digits, Writing writing, std::size_t width) {
    if (!digits)
        return 0;
    const bool splitWidth = writing != Writing::Natural && width == 2 &&
                            first.scheme != SplitScheme::PartExtension &&
                            first.scheme != SplitScheme::PartBeforeExtension;
    return splitWidth ? 0 : 1;
}

// The suffix of letters just before another of the same width: "asb" before "asc", none before "aaa".
std::optional<std::string> previousLetters(std::string suffix) {
    for (std::size_t i = suffix.size(); i-- > 0;) {
        if (suffix[i] != 'a') {
            --suffix[i];
            return suffix;
        }
        suffix[i] = 'z';
    }
    return std::nullopt;
}

struct FolderListing final {
    std::map<GroupKey, Group> groups;
    std::string whyNot;
};

// A sidecar's name is no member, but for a set of letters as wide as its extension that runs up to it:
// split -a 3 writes "disc.iso.asc" after "disc.iso.asb".
void addSidecarsInARun(FolderListing& listing, const std::vector<SchemeMember>& sidecars) {
    for (const SchemeMember& m : sidecars) {
        const auto found = listing.groups.find(keyOf(m));
        const auto previous = previousLetters(m.suffix);
        if (found == listing.groups.end() || !previous)
            continue;
        auto& members = found->second.members;
        if (std::any_of(members.begin(), members.end(), [&](const auto& o) { return o.suffix == *previous; }))
            members.push_back(m);
    }
}

FolderListing listMembers(const std::string& folder) {
    FolderListing listing;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(openableFolder(folder).c_str()), ::closedir);
    if (!dir) {
        listing.whyNot = errorText(errno);
        return listing;
    }
    std::vector<SchemeMember> sidecars;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_type == DT_DIR)
            continue;
        if (isSidecar(entry->d_name)) {
            if (auto m = letteredExtension(entry->d_name))
                sidecars.push_back(std::move(*m));
        }
        for (SchemeMember& m : schemeMembersOf(entry->d_name)) {
            Group& group = listing.groups[keyOf(m)];
            group.digits = isNumber(m.suffix);
            group.members.push_back(std::move(m));
        }
    }
    std::sort(sidecars.begin(), sidecars.end(),
              [](const auto& a, const auto& b) { return a.suffix < b.suffix; });
    addSidecarsInARun(listing, sidecars);
    return listing;
}

bool isFirstSuffix(std::string_view suffix, bool digits) {
    return std::all_of(suffix.begin(), suffix.end(), [](char c) { return c == 'a' || c == '0'; }) ||
           (digits && suffix.find_first_not_of('0') == suffix.size() - 1 && suffix.back() == '1');
}

// A group stands for a set when it has its first member or more than one: a lone "notes.md" is a file.
// A number or letters before an extension are as often a version or a word ("linux-6.01.iso"): there a
// set takes two members. Letters take their first member or two in a row: "bak" and "old" are words.
bool looksLikeASet(const Group& group) {
    const std::vector<SchemeMember>& members = group.members;
    if (members.size() == 1)
        return !beforeAnExtension(members.front().scheme) &&
               isFirstSuffix(members.front().suffix, group.digits);
    if (group.digits)
        return true;
    std::vector<std::string> suffixes;
    for (const SchemeMember& m : members) {
        if (isFirstSuffix(m.suffix, false))
            return true;
        suffixes.push_back(m.suffix);
    }
    const auto sequence = sequenceOf(suffixes);
    if (!sequence)
        return true;
    std::vector<std::uint64_t> positions = sequence->positions;
    std::sort(positions.begin(), positions.end());
    return std::adjacent_find(positions.begin(), positions.end(),
                              [](std::uint64_t a, std::uint64_t b) { return b == a + 1; }) != positions.end();
}

std::string schemeTextOf(const GroupKey& key) {
    const std::size_t width = std::get<3>(key);
    return schemeText(std::get<0>(key)) + (std::get<2>(key) ? ", numbers"
                                           : width == 2     ? ", letters"
                                                            : ", " + std::to_string(width) + " letters");
}

SplitSetSearch refused(std::string text) {
    SplitSetSearch search;
    search.refusal = std::move(text);
    return search;
}

// A group's members in number order, and how the names of those it lacks are written.
struct OrderedGroup final {
    std::vector<SchemeMember> members;
    std::vector<std::uint64_t> positions;
    Writing writing = Writing::Fixed;
    Alphabet alphabet{'0', '9'};
    std::size_t width = 0;

    std::string nameAt(const SchemeMember& like, std::uint64_t position) const {
        return nameOf(like, suffixAt(position, writing, alphabet, width));
    }
};

std::optional<OrderedGroup> orderedGroup(const Group& group) {
    std::vector<std::string> suffixes;
    for (const SchemeMember& m : group.members)
        suffixes.push_back(m.suffix);
    const auto sequence = sequenceOf(suffixes);
    if (!sequence)
        return std::nullopt;
    std::vector<std::size_t> order(group.members.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return sequence->positions[a] < sequence->positions[b]; });
    OrderedGroup ordered;
    for (const std::size_t i : order) {
        ordered.members.push_back(group.members[i]);
        ordered.positions.push_back(sequence->positions[i]);
    }
    ordered.writing = sequence->writing;
    ordered.alphabet = alphabetOf(suffixes.front());
    ordered.width = std::min_element(suffixes.begin(), suffixes.end(), [](const auto& a, const auto& b) {
                        return a.size() < b.size();
                    })->size();
    return ordered;
}

// split writes every member as large as the first but the last, so a member shorter than the one before
// it ends the set. Taken so for split's own names only, where words of their letters ("xml") sit beside
// the set; for names with a stem, a shorter member before a gap stays a gap.
bool endsAtAShortMember(SplitScheme scheme, const std::vector<std::string>& members) {
    if (scheme != SplitScheme::SplitDefault || members.size() < 2)
        return false;
    const std::int64_t last = ProbeFileSize(members.back());
    const std::int64_t before = ProbeFileSize(members[members.size() - 2]);
    return last >= 0 && before >= 0 && last < before;
}

SplitSetSearch setOf(const std::string& folder, const Group& group) {
    const auto ordered = orderedGroup(group);
    if (!ordered)
        return refused(
            displayName(folder + nameOf(group.members.front(), group.members.front().suffix)) +
            ": the set's names do not make one numbering (mixed widths or a number written twice)");
    const SchemeMember& firstFound = ordered->members.front();
    const std::uint64_t first = lowestFirst(firstFound, group.digits, ordered->writing, ordered->width);
    if (ordered->positions.front() > first)
        return refused(displayName(folder + ordered->nameAt(firstFound, first)) +
                       ": the set's first member is missing; the lowest found is " +
                       displayName(folder + nameOf(firstFound, firstFound.suffix)));
    SplitSet set;
    set.scheme = firstFound.scheme;
    for (std::size_t i = 0; i < ordered->members.size(); ++i) {
        const SchemeMember& m = ordered->members[i];
        if (i > 0 && ordered->positions[i] != ordered->positions[i - 1] + 1) {
            if (endsAtAShortMember(set.scheme, set.members))
                break;
            return refused(displayName(folder + ordered->nameAt(m, ordered->positions[i - 1] + 1)) +
                           ": this member is missing, but " + displayName(folder + nameOf(m, m.suffix)) +
                           " exists; the image would be incomplete");
        }
        set.members.push_back(folder + nameOf(m, m.suffix));
    }
    if (set.scheme != SplitScheme::SplitDefault)
        set.defaultOutput = folder + firstFound.stem;
    return SplitSetSearch{std::move(set), {}};
}

// Another set in the folder that would make the same image: which one the user means cannot be told.
std::optional<std::string> secondSet(const std::string& path, const FolderListing& listing,
                                     const GroupKey& key) {
    const std::string folder = folderOf(path);
    const std::string& stem = std::get<1>(key);
    for (const auto& [otherKey, other] : listing.groups) {
        if (otherKey == key || std::get<1>(otherKey) != stem || !looksLikeASet(other))
            continue;
        return displayName(path) + ": two split sets for " + displayName(folder + stem) + " in one folder, " +
               schemeTextOf(key) + " and " + schemeTextOf(otherKey) + " (" +
               displayName(folder + nameOf(other.members.front(), other.members.front().suffix)) +
               "); move one of them away";
    }
    return std::nullopt;
}

} // namespace

std::string schemeText(SplitScheme scheme, std::string_view member) {
    const std::string text = schemeText(scheme);
    return text.substr(0, text.find(" (")) + " (" + std::string(member) + ")";
}

std::string schemeText(SplitScheme scheme) {
    for (const SchemeRow& row : Schemes) {
        if (row.scheme == scheme)
            return row.text;
    }
    return {};
}

std::vector<std::string> memberPatterns(SplitScheme scheme) {
    std::vector<std::string> patterns;
    for (const PatternRow& row : MemberPatterns) {
        if (row.scheme == scheme)
            patterns.emplace_back(row.pattern);
    }
    return patterns;
}

std::vector<std::string> memberPatterns() {
    std::vector<std::string> patterns;
    for (const SchemeRow& row : Schemes) {
        for (std::string& pattern : memberPatterns(row.scheme))
            patterns.push_back(std::move(pattern));
    }
    return patterns;
}

std::vector<SchemeMember> schemeMembersOf(std::string_view fileName) {
    std::vector<SchemeMember> members;
    if (isSidecar(fileName) || namesArchiveVolume(fileName))
        return members;
    for (const SchemeRow& row : Schemes) {
        if (auto m = row.parse(fileName))
            members.push_back(std::move(*m));
    }
    return members;
}

std::size_t setWidthOf(std::string_view suffix) {
    if (isNumber(suffix))
        return 0;
    return widenedPosition(suffix, Alphabet{'a', 'z'}) ? 2 : suffix.size();
}

std::optional<std::vector<std::uint64_t>> suffixPositions(const std::vector<std::string>& suffixes) {
    const auto sequence = sequenceOf(suffixes);
    return sequence ? std::optional(sequence->positions) : std::nullopt;
}

SplitSetSearch findSplitSet(const std::string& path) {
    if (auto volume = archiveVolumeRefusal(path))
        return refused(std::move(*volume));
    const std::string name = fileNameOf(path);
    std::vector<SchemeMember> candidates = schemeMembersOf(name);
    // A sidecar's name may yet be in a run of letters (see addSidecarsInARun).
    if (auto letters = isSidecar(name) ? letteredExtension(name) : std::nullopt)
        candidates.push_back(std::move(*letters));
    if (candidates.empty())
        return {};
    const std::string folder = folderOf(path);
    const FolderListing listing = listMembers(folder);
    if (!listing.whyNot.empty())
        return refused(displayName(openableFolder(folder)) + ": the folder cannot be listed (" +
                       listing.whyNot + "), so the set of " + displayName(path) + " cannot be found");
    for (const SchemeMember& candidate : candidates) {
        const GroupKey key = keyOf(candidate);
        const auto found = listing.groups.find(key);
        if (found == listing.groups.end() || !looksLikeASet(found->second))
            continue;
        if (auto second = secondSet(path, listing, key))
            return refused(std::move(*second));
        SplitSetSearch search = setOf(folder, found->second);
        // A name past the end of a set that a short member ends is a file of its own.
        const std::string given = folder + nameOf(candidate, candidate.suffix);
        if (search.set && std::find(search.set->members.begin(), search.set->members.end(), given) ==
                              search.set->members.end())
            continue;
        return search;
    }
    return {};
}

} // namespace velkor
