#include "cli/join_command.h"
#include "cli/join_sets.h"
#include "core/base/about.h"
#include "core/join/output_target.h"
#include "core/join/thread_priority.h"
#include "core/verify/digest.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

const char* const HelpText =
    R"(Usage: velkor-join [OPTION]... SET...
  or:  velkor-join [OPTION]... -o OUTPUT --files FILE FILE...
  or:  velkor-join --check FILE.iso
Join each split disc image SET into one ISO file, its parts taken in number
order. SET names a Global Image main file MAIN.gi, whose parts are
"MAIN (11).gi", "MAIN (12).gi" and so on beside it, or any member of a set
split as disc.iso.001 or .00, disc.iso.aa, xaa or x00, disc.part1.iso,
disc.iso.part1 or disc.iso.part-aa. With --files, join the given files in the
given order.

  -o, --output PATH     write the image to PATH; a PATH ending in / is a
                          folder, the only -o that several SETs take;
                          default: beside the set, MAIN.gi's base name with
                          .iso, or the set's common name (disc.iso for
                          disc.iso.001); xaa needs -o, and so does --files
      --files FILE...   join these files, in this order (at least two)
  -n, --dry-run         list the files to join, with sizes and the total, and
                          what the image declares; join nothing
  -f, --force           replace an existing output; it stays whole until the
                          new image is complete
      --ignore-space    go on when the output's volume looks too small
      --allow-short     join even when the image is short, its end mark is
                          missing, or it cannot be checked
      --priority LEVEL  {levels}; an
                          ordinary user may lower the priority, not raise it
  -q, --quiet           no progress line; nothing printed on success
      --verify FILE     verify against this checksum file too (SHA256SUMS,
                          .md5, .sfv ...); those beside the set always count
      --md5, --sha1, --sha224, --sha256, --sha384, --sha512
                          print the output's digest as md5sum, sha1sum and
                          the others do, one line each, in this order
      --blake2[=BITS]   and last as b2sum does: BITS a multiple of 8 up to
                          512 (the default), the tagged form below 512
      --check FILE.iso  check that an image holds every byte it declares, and
                          its checksums beside it and implanted in it
  -h, --help            show this help and exit
      --version         show the version and the licence and exit

Several SETs are joined in turn, each to its own output, with a result line
each; a failed one does not stop the others.

"Complete" means every byte the image declares is there, with its end mark
where it has one (GPT backup header, UDF closing anchor); it says nothing of
their content.

Exit status: 0 joined (or complete), 1 refused, failed or short (for any
SET), 2 usage error, 130 interrupted (Ctrl-C, kill, a closed terminal).
)";

// The help, its priority levels named from the one table of them.
std::string helpText() {
    std::string text = HelpText;
    const std::string_view placeholder = "{levels}";
    text.replace(text.find(placeholder), placeholder.size(), velkor::priorityNameList(", ", " or "));
    return text;
}

// The digests of a fixed length that velkor-join prints, in the order of the help and of their lines.
struct FixedDigestOption final {
    const char* name;
    velkor::DigestKind kind;
};
constexpr FixedDigestOption FixedDigestOptions[] = {
    {"--md5", velkor::DigestKind::Md5},       {"--sha1", velkor::DigestKind::Sha1},
    {"--sha224", velkor::DigestKind::Sha224}, {"--sha256", velkor::DigestKind::Sha256},
    {"--sha384", velkor::DigestKind::Sha384}, {"--sha512", velkor::DigestKind::Sha512},
};

// The options that are checked against each other once parsed.
struct Options final {
    CLI::Option* main = nullptr;
    CLI::Option* files = nullptr;
    CLI::Option* output = nullptr;
    CLI::Option* priority = nullptr;
    CLI::Option* check = nullptr;
    std::vector<CLI::Option*> fixedDigests; // as FixedDigestOptions
    std::vector<std::string> blake2Bits;    // one length for each --blake2, "512" without =BITS
    std::vector<std::string> sets;
    std::string priorityName;
    std::string checkFile;
    bool helpWanted = false;
    bool versionWanted = false;
};

// The digest options; they are printed after the join, so --check takes none of them.
std::vector<CLI::Option*> addDigestOptions(CLI::App& app, Options& options) {
    for (const FixedDigestOption& option : FixedDigestOptions)
        options.fixedDigests.push_back(
            app.add_flag(option.name)
                ->description("print the " + velkor::digestName(option.kind) + " of the output"));
    std::vector<CLI::Option*> all = options.fixedDigests;
    // A flag, so that `--blake2 disc.gi` never takes the set for a length.
    all.push_back(app.add_flag("--blake2{512}", options.blake2Bits, "print the BLAKE2b of the output"));
    return all;
}

void addJoinOptions(CLI::App& app, velkor::cli::JoinRequest& request, Options& options) {
    options.main =
        app.add_option("SET", options.sets,
                       "a Global Image main file, or any member of a split set; several are joined "
                       "in turn")
            ->type_name("");
    options.files =
        app.add_option("--files", request.files, "join these files, in this order (at least two; needs -o)")
            ->type_name("FILE...");
    options.main->excludes(options.files);
    options.output = app.add_option("-o,--output", request.output,
                                    "output file (default for MAIN.gi: its folder, its base name, \".iso\")");
    auto* dryRun =
        app.add_flag("-n,--dry-run", request.dryRun,
                     "list the files that would be joined, in order, with sizes and the total; join nothing");
    auto* force = app.add_flag("-f,--force", request.force, "replace an existing output");
    auto* ignoreSpace =
        app.add_flag("--ignore-space", request.ignoreSpace,
                     "go on when the free space of the output's volume looks smaller than the total");
    auto* allowShort = app.add_flag("--allow-short", request.allowShort,
                                    "join even when the image is short (its last parts seem missing), "
                                    "its end mark is missing, or the check "
                                    "cannot run");
    std::vector<std::string> levels;
    for (const auto& level : velkor::PriorityNames)
        levels.emplace_back(level.name);
    options.priority =
        app.add_option("--priority", options.priorityName, velkor::priorityNameList(" | ", " | "))
            ->check(CLI::IsMember(levels).description(""))
            ->type_name("LEVEL");
    app.add_flag("-q,--quiet", request.quiet, "no progress line");
    auto* verify = app.add_option("--verify", request.verifyFiles, "checksum file")
                       ->type_name("FILE")
                       ->allow_extra_args(false);
    const std::vector<CLI::Option*> digests = addDigestOptions(app, options);
    options.check = app.add_option("--check", options.checkFile,
                                   "check that an existing image holds every byte it declares; join nothing")
                        ->type_name("FILE.iso");
    std::vector<CLI::Option*> joinOnly = {options.main, options.files, options.output,   dryRun, force,
                                          ignoreSpace,  allowShort,    options.priority, verify};
    joinOnly.insert(joinOnly.end(), digests.begin(), digests.end());
    for (CLI::Option* option : joinOnly)
        options.check->excludes(option);
}

// What is wrong with a join asked for, beyond what the parser checks; nothing when it may run.
std::optional<std::string> usageProblem(const velkor::cli::JoinRequest& request, const Options& options) {
    if (options.main->count() == 0 && options.files->count() == 0)
        return "give a MAIN.gi file or a member of a split set, --files FILE... or --check FILE.iso";
    if (options.files->count() > 0 && request.files.size() < 2)
        return "--files needs at least two files";
    if (options.files->count() > 0 && options.output->count() == 0)
        return "--files needs an output file (-o PATH)";
    if (std::find(options.sets.begin(), options.sets.end(), std::string()) != options.sets.end())
        return "the set's file name is empty";
    if (options.sets.size() > 1 && options.output->count() > 0 && !velkor::namesAFolder(request.output))
        return "-o names one output file; with several sets, give a folder (-o DIR/) or no -o";
    if (options.output->count() > 0 && request.output.empty())
        return "the output path is empty";
    if (request.output == "-")
        return "-o -: an image is not written to standard output: a join that fails half-way could not take "
               "back what it sent, and a pipe cannot be flushed to disk; give a file or a folder";
    return std::nullopt;
}

// The digests asked for, each once, in the order of the help: the fixed ones, then BLAKE2b by growing
// length. What is wrong with a --blake2 length, if anything.
std::optional<std::string> readDigestOptions(const Options& options, std::vector<velkor::DigestKind>& kinds) {
    for (std::size_t i = 0; i < options.fixedDigests.size(); ++i) {
        if (options.fixedDigests[i]->count() > 0)
            kinds.push_back(FixedDigestOptions[i].kind);
    }
    std::vector<velkor::DigestKind> blake2;
    for (const std::string& text : options.blake2Bits) {
        unsigned bits = 0;
        const char* end = text.data() + text.size();
        const auto read = std::from_chars(text.data(), end, bits);
        const auto kind =
            read.ec == std::errc() && read.ptr == end ? velkor::DigestKind::blake2b(bits) : std::nullopt;
        if (!kind)
            return "--blake2=" + text +
                   ": the length is in bits, a multiple of 8 from 8 to 512, as b2sum -l takes it";
        blake2.push_back(*kind);
    }
    std::sort(blake2.begin(), blake2.end());
    blake2.erase(std::unique(blake2.begin(), blake2.end()), blake2.end());
    kinds.insert(kinds.end(), blake2.begin(), blake2.end());
    return std::nullopt;
}

int usageError(const std::string& text) {
    velkor::cli::complain(text);
    std::fprintf(stderr, "Run with --help for more information.\n");
    return velkor::cli::UsageError;
}

} // namespace

int main(int argc, char** argv) {
    namespace cli = velkor::cli;
    // A reader that went away (`| head`) must not kill us before the incomplete output is removed; the
    // failed write is noticed and reported in the exit code instead.
    std::signal(SIGPIPE, SIG_IGN);

    CLI::App app{"", "velkor-join"};
    // Our own words, within 80 columns; CLI11's generated page runs wider and lists its constraints.
    app.set_help_flag();
    Options options;
    app.add_flag("-h,--help", options.helpWanted);
    app.add_flag("--version", options.versionWanted);
    cli::JoinRequest request;
    addJoinOptions(app, request, options);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // One line in the program's own voice, like every other refusal.
        return usageError(error.what());
    }

    if (options.helpWanted || options.versionWanted) {
        std::fputs(options.helpWanted ? helpText().c_str() : velkor::versionText("velkor-join").c_str(),
                   stdout);
        return cli::withOutputChecked(cli::Joined);
    }
    if (options.check->count() > 0)
        return options.checkFile.empty() ? usageError("the file to check is empty")
                                         : cli::withOutputChecked(cli::runCheckCommand(options.checkFile));
    if (const auto problem = usageProblem(request, options))
        return usageError(*problem);
    if (const auto problem = readDigestOptions(options, request.printDigests))
        return usageError(*problem);
    if (options.priority->count() > 0)
        request.priority = velkor::priorityNamed(options.priorityName);

    return cli::withOutputChecked(cli::joinSets(request, options.sets));
}
