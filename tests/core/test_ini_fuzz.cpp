// Random damage to real-looking settings texts, then one write each: the checks of
// tests/fuzz/ini_round_trip.h must hold for every one. Bounded by rounds, not time, and seeded, so a
// failure names the seed and round that reproduce it. For a longer run by hand:
//   VELKOR_INI_FUZZ_SEED=123 VELKOR_INI_FUZZ_ROUNDS=200000 core_tests --gtest_filter='IniFuzz.*'
#include "tests/fuzz/ini_round_trip.h"

#include "temp_dir.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using velkor::testing::TempDir;
using namespace velkor::inifuzz;

namespace {

using namespace std::string_literals;

// Starting points for the damage, and also text that damaged() appends. Between them they hold LF
// and CRLF line ends, a byte order mark, a section that appears twice in different case, keys
// before any section, a last line without a newline, malformed headers and an empty text.
const std::vector<std::string> SeedTexts{
    "[Main]\nOpenDialogPath=/home/me/images/\nSaveDialogPath=/home/me/iso/\n",
    "; Velkor settings\r\n[Main]\r\nOpenDialogPath = D:\\Images\\\r\nSaveDialogPath=\"C:\\My ISO\\\"\r\n\r\n"
    "[Window]\r\nLeft=120\r\nTop=80\r\n",
    "\xEF\xBB\xBF[main]\nopendialogpath=/img/\n[Other]\nk=x\n[Main]\nSaveDialogPath=/late/\n",
    "[Recent]\nFile1=/a/disc.gi\nFile2=/a/disc (11).gi\n; File3=/old\n\n"
    "[Main]\n  OpenDialogPath =  '/q path/'\nSaveDialogPath=\n\n[Empty]\n",
    "OpenDialogPath=/before/any/section\n[Main]\nSaveDialogPath=/s/",
    "",
    "[a]b]\nk=a=b\n[Main]\r\nk=1\n[]\n=novalue\nnoequals\n[Main\n\t[ Spaced ]  \n k = v \n",
    "\n\n\n[Main]\n\n\nOpenDialogPath=/x/\n\n\n[Tail]\n\n",
};

// Pieces that mean something to a parser of such texts. The "\0"s entry needs its s suffix: built
// from a plain literal, the string would end at the NUL and be empty.
const std::vector<std::string> Tokens{"[",  "]",  "=",   "\r",           "\n",       "\r\n",   ";",    "\0"s,
                                      " ",  "\t", "\v",  "\xEF\xBB\xBF", "[Main]\n", "k=v\n",  "\n\n", "[]",
                                      "\"", "'",  "=\n", "[Main]",       "Main",     "\r\r\n", "\f"};

// The generator is the only state, so what a round produces follows from its seed and the order of
// the draws. Adding, removing or reordering a draw, or changing the length of a list picked from,
// makes a noted seed and round produce something else.
class Mutator final {
public:
    explicit Mutator(std::uint64_t seed) : m_random(seed) {}

    // Gives 0 to n - 1, and 0 without a draw when n is 0. Plain modulo is used because the results
    // of the standard distributions may differ between libraries; its bias is negligible for
    // ranges this small.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(m_random() % n); }
    // below(100) gives 0 to 99, so chance(30) is true for 0 to 29; 0 never holds and 100 always
    // does.
    bool chance(unsigned percent) { return below(100) < percent; }
    // The list must not be empty: below(0) is 0, and from[0] would not exist. The result refers
    // into the list, so the list must outlive it.
    template <typename T> const T& pick(const std::vector<T>& from) { return from[below(from.size())]; }

    std::string bytes(std::size_t most) {
        std::string s(below(most + 1), '\0');
        // About 70 in 100 bytes are printable ASCII, 32 to 126; the others can be any value, NUL
        // and line breaks included.
        for (char& c : s)
            c = static_cast<char>(chance(70) ? ' ' + below(95) : below(256));
        return s;
    }

    // Start of a line: the text's start or just after a '\n'.
    std::size_t lineStart(const std::string& text) {
        // Looks back from a random position, so long lines are hit more often. In "a\nb" position
        // 0 gives 0, and positions 1 to 3 give 2. The result can equal the text's size, which
        // insert accepts.
        const std::size_t at = text.rfind('\n', below(text.size() + 1));
        return at == std::string::npos || text.empty() ? 0 : at + 1;
    }

    std::string damaged(std::string text) {
        // One to six damages, each applied to the result of the one before; the position is drawn
        // anew because the size changes.
        for (std::size_t n = 1 + below(6); n > 0; --n) {
            const std::size_t at = below(text.size() + 1);
            switch (below(10)) {
            case 0:
                text.insert(at, 1, static_cast<char>(below(256)));
                break;
            case 1:
                text.erase(at, 1 + below(8));
                break;
            case 2:
                // The position may be one past the last byte, which insert and erase accept, but
                // there is no byte there to flip.
                if (at < text.size())
                    text[at] = static_cast<char>(text[at] ^ (1 << below(8)));
                break;
            case 3:
                text.insert(at, pick(Tokens));
                break;
            case 4: // a line longer than any buffer or value limit
                // Opening and ending are drawn separately, so a header may lack its bracket and a
                // key line may end in one.
                text.insert(lineStart(text), (chance(50) ? "Long=" : "[Long") +
                                                 std::string(2000 + below(3000), 'a') +
                                                 (chance(50) ? "]\n" : "\n"));
                break;
            case 5: { // a key or section twice, or a whole block of lines again
                const std::size_t from = lineStart(text);
                std::size_t to = from;
                // Half the time one line, otherwise one to six. Each step moves past the next
                // newline, or to the end of the text if there is none: in "a\nb\n" one line from 0
                // ends at 2.
                for (std::size_t lines = 1 + below(chance(50) ? 1 : 6); lines > 0 && to < text.size();
                     --lines)
                    to = std::min(text.size(), text.find('\n', to) == std::string::npos
                                                   ? text.size()
                                                   : text.find('\n', to) + 1);
                const std::string block = text.substr(from, to - from);
                // A block taken from an unfinished last line has no newline, so it runs together
                // with the line it is put before.
                text.insert(chance(30) ? text.size() : lineStart(text), block);
                break;
            }
            case 6:
                text.insert(lineStart(text),
                            chance(50) ? std::string(1 + below(4), '\n') : std::string(1 + below(4), ' '));
                break;
            case 7: // the whole file in the other line ending
                // After the insert the newline sits at i + 1, so the search resumes at i + 2; from
                // i + 1 it would find the same newline for ever. Lines already ending in CRLF
                // become "\r\r\n".
                for (std::size_t i = 0; (i = text.find('\n', i)) != std::string::npos; i += 2)
                    text.insert(i, 1, '\r');
                break;
            case 8:
                // Nothing is put between the two texts, so an unfinished last line merges with the
                // first line of the added one.
                text += pick(SeedTexts);
                break;
            default:
                text.insert(at, bytes(6));
                break;
            }
        }
        return text;
    }

    // A name of the file, in another case and with blanks around it, or one of its own.
    std::string name(const std::vector<std::string>& inFile, const std::vector<std::string>& odd) {
        if (chance(35))
            return chance(50) ? pick(odd) : bytes(8);
        std::string n = pick(inFile);
        for (char& c : n) {
            // The character functions are undefined for negative values other than EOF, which a
            // plain char above 0x7F can be.
            const auto byte = static_cast<unsigned char>(c);
            if (chance(30))
                c = static_cast<char>(std::islower(byte) ? std::toupper(byte) : std::tolower(byte));
        }
        if (chance(20))
            n = " " + n + "\t";
        return n;
    }

    std::string value() {
        // Some values would break the file's structure if written as they are: "/a\n[Main]/" holds
        // a line break followed by a header.
        static const std::vector<std::string> values{"",
                                                     "/img/",
                                                     " lead",
                                                     "trail\t",
                                                     "\"quoted\"",
                                                     "'q'",
                                                     "\"",
                                                     "a=b",
                                                     ";x",
                                                     "[Main]",
                                                     "/a\n[Main]/",
                                                     "/a\r",
                                                     "x\0y"s,
                                                     std::string(1500, 'v'),
                                                     "\xC3\xA9\xE2\x82\xAC",
                                                     "  ",
                                                     "'both\""};
        return chance(60) ? pick(values) : bytes(20);
    }

private:
    std::mt19937_64 m_random;
};

std::string printable(const std::string& s) {
    std::string out;
    // Taken as unsigned so that a byte such as 0xC3 prints as \xC3 rather than as a sign-extended
    // negative number.
    for (const unsigned char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\\' || c == '"')
            out += std::string("\\") + static_cast<char>(c);
        else if (c >= 0x20 && c < 0x7f)
            out += static_cast<char>(c);
        else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    // The limit applies to the escaped text, while the count given is that of the original bytes.
    return out.size() > 600 ? out.substr(0, 600) + "...(" + std::to_string(s.size()) + " bytes)" : out;
}

std::uint64_t fromEnvironment(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    // Base 0 accepts decimal, 0x for hexadecimal and a leading 0 for octal, so "010" is 8. Text
    // that is no number gives 0, and 0 rounds test nothing.
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0) : fallback;
}

} // namespace

TEST(IniFuzz, EveryWriteChangesOneKeyAndKeepsTheRest) {
    const std::uint64_t seed = fromEnvironment("VELKOR_INI_FUZZ_SEED", 20261215);
    // Every write ends in fsync, which costs milliseconds on a disk and nothing in memory.
    const bool inMemory = ::access("/dev/shm", W_OK | X_OK) == 0;
    const std::uint64_t rounds = fromEnvironment("VELKOR_INI_FUZZ_ROUNDS", inMemory ? 2000 : 200);
    const TempDir dir(inMemory ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path());
    const std::string path = dir.file("s.ini");
    static const std::vector<std::string> oddSections{"Main", "New Section", "a]b", "[x", " ",
                                                      "",     "Ma\nin",      "s;t", "x=y"};
    static const std::vector<std::string> oddKeys{
        "OpenDialogPath", "NewKey", "k", "[k]", ";k", "k=j", "", " ", "k\r", "a]b"};
    // Rounds count from 0, so repeating a failure in round 1234 needs at least 1235 rounds with
    // the same seed.
    for (std::uint64_t round = 0; round < rounds; ++round) {
        // Each round has its own generator, so one failing round reproduces alone.
        Mutator random(seed * 1'000'003 + round);
        // About one text in ten stays undamaged, so writes to well-formed files are tried too.
        const std::string text =
            random.chance(10) ? random.pick(SeedTexts) : random.damaged(random.pick(SeedTexts));
        const auto [sections, keys] = namesIn(text);
        const std::string section = random.name(sections, oddSections);
        const std::string key = random.name(keys, oddKeys);
        const std::string value = random.value();
        const std::string fault = checkOneWrite(path, text, section, key, value);
        // An empty string means the checks held. The first fault ends the test, and the message
        // escapes the texts so that control bytes stay visible.
        ASSERT_EQ(fault, "") << "seed " << seed << " round " << round << "\n  text    \"" << printable(text)
                             << "\"\n  section \"" << printable(section) << "\"\n  key     \""
                             << printable(key) << "\"\n  value   \"" << printable(value) << "\"";
    }
}
