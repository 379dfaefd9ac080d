#include "cli/join_command.h"
#include "cli/join_sets.h"
#include "core/base/about.h"
#include "core/base/text_format.h"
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
                          what the image declares, then "would join" or the
                          join's refusal; exit as the join would; join nothing
  -f, --force           replace an existing output; it stays whole until the
                          new image is complete
      --ignore-space    go on when the output's volume looks too small
      --allow-short     join even when the image is short, its end mark is
                          missing, or it cannot be checked
      --priority LEVEL  {levels}; an
                          ordinary user may lower the priority, not raise it
  -q, --quiet           no progress line; nothing printed on success, only the
                          digests asked for
      --verify FILE     verify against this checksum file too (SHA256SUMS,
                          .md5, .sfv ...); those beside the set always count
      --md5, --sha1, --sha224, --sha256, --sha384, --sha512
                          print the output's digest as md5sum, sha1sum and
                          the others do, one line each, in this order
      --blake2[=BITS]   and last as b2sum does: BITS a multiple of 8 up to
                          512 (the default), the tagged form below 512
      --no-inner-check  do not verify the files inside the image against its own
                          list (md5sum.txt ...) or an archive's entries
                          against their CRCs
      --check FILE.iso  check that an image holds every byte it declares, and
                          its checksums beside it, implanted in it and inside it
  -h, --help            show this help and exit
      --version         show the version and the licence and exit

Several SETs are joined in turn, each to its own output, with a result line
each; a failed one does not stop the others. Members of one set named several
times (disc.iso.*) are that set, joined once; two SETs that would be joined to
one file are both refused before anything is written.

"Complete" means every byte the image declares is there, with its end mark
where it has one (GPT backup header, UDF closing anchor); it says nothing of
their content.

Exit status: 0 joined (or complete, or would join), 1 refused, failed or
short (for any SET), 2 usage error, 130 interrupted (Ctrl-C, kill, a closed
terminal).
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
    CLI::Option* blake2 = nullptr;          // the one flag with a value, optional
    std::vector<CLI::Option*> joinOnly;     // those --check takes none of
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
    options.blake2 = app.add_flag("--blake2{512}", options.blake2Bits, "print the BLAKE2b of the output");
    all.push_back(options.blake2);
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
    // Here and for --priority and --check: given twice, each is kept for the count, and the refusal is ours.
    options.output = app.add_option("-o,--output", request.output,
                                    "output file (default for MAIN.gi: its folder, its base name, \".iso\")")
                         ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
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
    options.priority =
        app.add_option("--priority", options.priorityName, velkor::priorityNameList(" | ", " | "))
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
            ->type_name("LEVEL");
    app.add_flag("-q,--quiet", request.quiet, "no progress line");
    auto* verify = app.add_option("--verify", request.verifyFiles, "checksum file")
                       ->type_name("FILE")
                       ->allow_extra_args(false);
    app.add_flag("--no-inner-check{false}", request.innerCheck,
                 "do not verify the files inside the image against its own list");
    const std::vector<CLI::Option*> digests = addDigestOptions(app, options);
    options.check = app.add_option("--check", options.checkFile,
                                   "check that an existing image holds every byte it declares; join nothing")
                        ->type_name("FILE.iso")
                        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    options.joinOnly = {options.main, options.files, options.output,   dryRun, force,
                        ignoreSpace,  allowShort,    options.priority, verify};
    options.joinOnly.insert(options.joinOnly.end(), digests.begin(), digests.end());
}

// What is wrong with a join asked for, beyond what the parser checks; nothing when it may run.
std::optional<std::string> usageProblem(const velkor::cli::JoinRequest& request, const Options& options) {
    if (options.main->count() == 0 && options.files->count() == 0)
        return "missing operand";
    if (options.files->count() > 0 && request.files.size() < 2)
        return "--files needs at least two files";
    if (options.files->count() > 0 && options.output->count() == 0)
        return "--files needs an output file (-o PATH)";
    if (std::find(options.sets.begin(), options.sets.end(), std::string()) != options.sets.end())
        return "the set's file name is empty";
    if (std::find(request.files.begin(), request.files.end(), std::string()) != request.files.end())
        return "a file name after --files is empty";
    if (std::find(request.verifyFiles.begin(), request.verifyFiles.end(), std::string()) !=
        request.verifyFiles.end())
        return "the checksum file's name is empty";
    if (options.sets.size() > 1 && options.output->count() > 0 && !velkor::namesAFolder(request.output))
        return "-o names one output file; with several sets, give a folder (-o DIR/) or no -o";
    if (options.output->count() > 0 && request.output.empty())
        return "the output path is empty";
    if (request.output == "-")
        return "-o -: an image is not written to standard output: a join that fails half-way could not take "
               "back what it sent, and a pipe cannot be flushed to disk; give a file or a folder";
    return std::nullopt;
}

std::string blake2LengthProblem(const std::string& text) {
    return "--blake2=" + text +
           ": the length is in bits, a multiple of 8 from 8 to 512, as b2sum -l takes it";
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
            return blake2LengthProblem(text);
        blake2.push_back(*kind);
    }
    std::sort(blake2.begin(), blake2.end());
    blake2.erase(std::unique(blake2.begin(), blake2.end()), blake2.end());
    kinds.insert(kinds.end(), blake2.begin(), blake2.end());
    return std::nullopt;
}

// An argument in a message, quoted as getopt quotes it; escaped as well when it is not printable.
std::string quoted(const std::string& argument) {
    const std::string shown = velkor::displayName(argument);
    return shown == argument ? "'" + argument + "'" : shown;
}

// The command line being read as getopt_long reads it, and the arguments as CLI11 is to get them.
struct Scan final {
    const CLI::App& app;
    const Options& options;
    std::vector<std::string> in; // without the program's name
    std::size_t next = 0;
    std::vector<std::string> out;
    bool listOpen = false; // the last option takes a list, which CLI11 ends at a "--" that it swallows
};

// --files: CLI11 goes on taking the operands that follow for its values.
bool takesList(const CLI::Option& option) {
    return option.get_allow_extra_args() && option.get_items_expected_max() > 1;
}

// The value of an option that needs one, when not given in the same argument: the next argument, whatever it
// looks like, as CLI11 takes it.
std::optional<std::string> takeNextValue(Scan& scan, const CLI::Option& option, const std::string& missing) {
    if (scan.next == scan.in.size())
        return missing;
    scan.out.push_back(scan.in[scan.next++]);
    scan.listOpen = takesList(option);
    return std::nullopt;
}

std::optional<std::string> scanLongOption(Scan& scan, const std::string& argument) {
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    const CLI::Option* option = scan.app.get_option_no_throw(name);
    if (option == nullptr)
        return "unrecognized option " + quoted(argument);
    scan.listOpen = false;
    if (option->get_items_expected_max() == 0) {
        // Of the flags only --blake2 takes a value; an empty one is no length, though CLI11 would read 512.
        if (equals != std::string::npos && option != scan.options.blake2)
            return "option '" + name + "' doesn't allow an argument";
        if (equals + 1 == argument.size())
            return blake2LengthProblem("");
        scan.out.push_back(argument);
        return std::nullopt;
    }
    // Split in two, so that CLI11 keeps an empty value rather than taking the next argument for it.
    scan.out.push_back(name);
    if (equals == std::string::npos)
        return takeNextValue(scan, *option, "option '" + name + "' requires an argument");
    scan.out.push_back(argument.substr(equals + 1));
    scan.listOpen = takesList(*option);
    return std::nullopt;
}

// A cluster of short options (-nf); one that takes a value ends it, with the rest or the next argument.
std::optional<std::string> scanShortOptions(Scan& scan, const std::string& argument) {
    scan.out.push_back(argument);
    for (std::size_t at = 1; at < argument.size(); ++at) {
        const std::string letter(1, argument[at]);
        const CLI::Option* option = letter == "-" ? nullptr : scan.app.get_option_no_throw("-" + letter);
        if (option == nullptr)
            return "invalid option -- " + quoted(letter);
        scan.listOpen = false;
        if (option->get_items_expected_max() == 0)
            continue;
        if (at + 1 == argument.size())
            return takeNextValue(scan, *option, "option requires an argument -- " + quoted(letter));
        scan.listOpen = takesList(*option);
        return std::nullopt;
    }
    return std::nullopt;
}

// What getopt_long would refuse, in its words, before CLI11 reads the command line: CLI11 lets a flag take
// a value (--dry-run=0 clears it) and names an unknown option by its whole argument. `args` gets the
// arguments for CLI11, in its reversed order.
std::optional<std::string> scanArguments(const CLI::App& app, const Options& options, int argc, char** argv,
                                         std::vector<std::string>& args) {
    Scan scan{app, options, std::vector<std::string>(argv + std::min(argc, 1), argv + argc), 0, {}, false};
    while (scan.next < scan.in.size()) {
        const std::string argument = scan.in[scan.next++];
        std::optional<std::string> problem;
        if (argument == "--") {
            // After a list CLI11 takes one "--" as its end only; a second ends the options.
            if (scan.listOpen)
                scan.out.push_back(argument);
            scan.out.insert(scan.out.end(), scan.in.begin() + static_cast<std::ptrdiff_t>(scan.next) - 1,
                            scan.in.end());
            break;
        }
        if (argument.starts_with("--"))
            problem = scanLongOption(scan, argument);
        else if (argument.size() > 1 && argument[0] == '-')
            problem = scanShortOptions(scan, argument);
        else
            scan.out.push_back(argument);
        if (problem)
            return problem;
    }
    args.assign(scan.out.rbegin(), scan.out.rend());
    return std::nullopt;
}

// An option given more than once, or with a value it does not take; a second line, when there is one, lists
// the values it takes.
std::optional<std::string> optionValueProblem(const Options& options) {
    if (options.output->count() > 1)
        return "multiple output files specified";
    if (options.priority->count() > 1)
        return "multiple priority levels specified";
    if (options.check->count() > 1)
        return "multiple images to check specified";
    if (options.priority->count() > 0 && !velkor::priorityNamed(options.priorityName))
        return "invalid argument " + quoted(options.priorityName) +
               " for '--priority'\nValid arguments are: '" + velkor::priorityNameList("', '", "', '") + "'";
    return std::nullopt;
}

// --check with an option of a join, the first in the command line, or a SET besides --check or --files.
std::optional<std::string> conflictProblem(const CLI::App& app, const Options& options) {
    const auto& given = app.parse_order();
    const auto first =
        std::find_first_of(given.begin(), given.end(), options.joinOnly.begin(), options.joinOnly.end());
    if (options.check->count() > 0 && first != given.end() && *first != options.main)
        return "cannot combine --check and " + (*first)->get_name();
    if ((options.check->count() > 0 || options.files->count() > 0) && !options.sets.empty())
        return "extra operand " + quoted(options.sets.front());
    return std::nullopt;
}

int usageError(const std::string& text) {
    velkor::cli::complain(text);
    std::fprintf(stderr, "%s\n", velkor::cli::UsageHint);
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

    std::vector<std::string> args;
    if (const auto problem = scanArguments(app, options, argc, argv, args))
        return usageError(*problem);
    try {
        app.parse(args);
    } catch (const CLI::ParseError& error) {
        // Not met after the scan; should it be, still one line in the program's own voice.
        return usageError(error.what());
    }

    if (options.helpWanted || options.versionWanted) {
        std::fputs(options.helpWanted ? helpText().c_str() : velkor::versionText("velkor-join").c_str(),
                   stdout);
        return cli::withOutputChecked(cli::Joined);
    }
    if (const auto problem = optionValueProblem(options))
        return usageError(*problem);
    if (const auto problem = conflictProblem(app, options))
        return usageError(*problem);
    if (options.check->count() > 0)
        return options.checkFile.empty()
                   ? usageError("the file to check is empty")
                   : cli::withOutputChecked(cli::runCheckCommand(options.checkFile, request.innerCheck));
    if (const auto problem = usageProblem(request, options))
        return usageError(*problem);
    if (const auto problem = readDigestOptions(options, request.printDigests))
        return usageError(*problem);
    if (options.priority->count() > 0)
        request.priority = velkor::priorityNamed(options.priorityName);

    return cli::withOutputChecked(cli::joinSets(request, options.sets));
}
