// The reader of MIME archives (.mht), the help document's format: archives written as files and read
// back, what they hold, and the reason a damaged one gives.
#include "core/desktop/mime_archive.h"

#include "temp_dir.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace velkor;
using velkor::testing::readFile;
using velkor::testing::TempDir;
using velkor::testing::writeFile;

namespace {

// A leaf as a test expects it.
struct Leaf final {
    std::string type;
    std::string charset;
    std::string location;
    std::string contentId;
    std::string body;
    // Compares all five fields, so an expected leaf also states which of them must be empty.
    bool operator==(const Leaf&) const = default;
};

// Lets GoogleTest print a leaf as text when a comparison fails, instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const Leaf& leaf) {
    return out << "{" << leaf.type << ", " << leaf.charset << ", " << leaf.location << ", " << leaf.contentId
               << ", \"" << leaf.body << "\"}";
}

// Multiparts inside multiparts, each with its own boundary, the innermost holding the page.
std::string nestedArchive(int depth) {
    // The outermost multipart is level 0, so a depth of n gives n + 1 multiparts. Depth 1 has b0
    // around b1, and b1 holds the page.
    std::string archive = "Content-Type: multipart/mixed; boundary=b0\r\n\r\n";
    // Each level opens a part of the level above it and declares the boundary for the next one
    // down.
    for (int level = 1; level <= depth; ++level)
        archive += "--b" + std::to_string(level - 1) + "\r\nContent-Type: multipart/mixed; boundary=b" +
                   std::to_string(level) + "\r\n\r\n";
    archive += "--b" + std::to_string(depth) + "\r\nContent-Type: text/html\r\n\r\n<p>help</p>\r\n";
    // The closing delimiters run from the innermost outwards, as each multipart has to end inside
    // the one that holds it.
    for (int level = depth; level >= 0; --level)
        archive += "--b" + std::to_string(level) + "--\r\n";
    return archive;
}

// Ends with the blank line that closes the header, so a case can go straight on with its first
// delimiter.
const std::string Related = "Content-Type: multipart/related; boundary=x\r\n\r\n";
// Carries no delimiter, so each case puts its own in front. The last line break counts as part of
// the delimiter that follows, which is why the expected body below ends at "</p>".
const std::string HtmlPart = "Content-Type: text/html\r\n\r\n<p>help</p>\r\n";
const Leaf Html{"text/html", "", "", "", "<p>help</p>"};

// One part of encoding `encoding` holding `text`, in an archive of its own.
std::string encoded(const std::string& encoding, const std::string& text) {
    // The line break after the text likewise belongs to the closing delimiter, so a case gets back
    // exactly the bytes it put in, with nothing added at the end.
    return Related + "--x\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: " + encoding + "\r\n\r\n" +
           text + "\r\n--x--\r\n";
}

Leaf png(std::string body) {
    // The part written by encoded() names no charset, location or id, so those fields must come
    // back empty.
    return Leaf{"image/png", "", "", "", std::move(body)};
}

// One row of the tables below. A row with a failure text leaves subject and parts at their
// defaults, as they are not looked at then.
struct ArchiveCase final {
    const char* name;
    std::string text;
    // Empty: read whole.
    std::string failure;
    std::string subject = {};
    // In the order in which the parts stand in the file; the comparison is by position.
    std::vector<Leaf> parts = {};
};

class MimeArchiveTable : public ::testing::TestWithParam<ArchiveCase> {};

TEST_P(MimeArchiveTable, ReadsWhatTheFileHoldsOrSaysWhyNot) {
    const ArchiveCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("help.mht");
    // The archive goes through a real file, so NUL bytes and bare line feeds must survive the
    // writing and reading too.
    writeFile(path, c.text);

    MimeArchive archive;
    const std::optional<std::string> failure = readMimeArchive(readFile(path), archive);
    if (!c.failure.empty()) {
        EXPECT_EQ(failure.value_or("(read whole)"), c.failure);
        return;
    }
    // Ends the test here on a failure, with its reason printed, so the checks below run only on an
    // archive that was read.
    ASSERT_FALSE(failure) << *failure;
    EXPECT_EQ(archive.subject, c.subject);
    std::vector<Leaf> parts;
    // Turned into leaves because those have the comparison and the printing that the check needs.
    for (const MimePart& part : archive.parts)
        parts.push_back(Leaf{part.type, part.charset, part.location, part.contentId, part.body});
    EXPECT_EQ(parts, c.parts);
}

// Text before the first delimiter and after the last is dropped, and nested multiparts are
// flattened into one list of leaves. Types and charsets come back in lower case. A lone entity
// keeps its final line feed, as no delimiter follows to claim it. Quoted-printable is read
// leniently: "=41" becomes "A", an "=" before a line end joins the lines even with blanks between,
// and "=ZZ" or an "=" at the very end stays as written. Depth 7, which is eight multiparts, is
// still accepted.
INSTANTIATE_TEST_SUITE_P(
    Good, MimeArchiveTable,
    ::testing::Values(
        ArchiveCase{
            "AsABrowserSavesAPage",
            "From: <Saved by a browser>\r\nSubject: Velkor help\r\nMIME-Version: 1.0\r\n"
            "Content-Type: "
            "multipart/related;\r\n\ttype=\"text/html\";\r\n\tboundary=\"----=_NextPart_01\"\r\n"
            "\r\nThis is a multi-part message in MIME format.\r\n\r\n"
            "------=_NextPart_01\r\nContent-Type: text/html; charset=\"Windows-1252\"\r\n"
            "Content-Transfer-Encoding: quoted-printable\r\nContent-Location: "
            "file:///C:/help/page.htm\r\n\r\n"
            "<p class=3D\"x\">caf=E9 au=\r\n lait</p>\r\n"
            "------=_NextPart_01\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n"
            "Content-Location: file:///C:/help/page_files/image001.png\r\nContent-ID: <image001>\r\n\r\n"
            "aGVs\r\nbG8=\r\n"
            "------=_NextPart_01--\r\nan epilogue\r\n",
            "",
            "Velkor help",
            {Leaf{"text/html", "windows-1252", "file:///C:/help/page.htm", "",
                  "<p class=\"x\">caf\xE9 au lait</p>"},
             Leaf{"image/png", "", "file:///C:/help/page_files/image001.png", "image001", "hello"}}},
        ArchiveCase{"ALoneEntity",
                    "Subject: one page\nContent-Type: Text/HTML; charset=UTF-8\n\n<p>help</p>\n",
                    "",
                    "one page",
                    {Leaf{"text/html", "utf-8", "", "", "<p>help</p>\n"}}},
        ArchiveCase{"LineFeedsAlone",
                    "Content-Type: multipart/related; boundary=x\n\n--x\nContent-Type: "
                    "text/html\n\n<p>help</p>\n--x--\n",
                    "",
                    "",
                    {Html}},
        ArchiveCase{"APartWithoutContentTypeIsPlainText",
                    Related + "--x\r\n\r\nhello\r\n--x\r\n" + HtmlPart + "--x--\r\n",
                    "",
                    "",
                    {Leaf{"text/plain", "", "", "", "hello"}, Html}},
        ArchiveCase{"QuotedBoundaryWithAnEscapedQuoteAndBlanksAfterTheDelimiter",
                    "Content-Type: multipart/related; boundary=\"a\\\"b\"\r\n\r\n--a\"b \t\r\n" + HtmlPart +
                        "--a\"b--  \r\n",
                    "",
                    "",
                    {Html}},
        ArchiveCase{"NestedAsDeepAsAllowed", nestedArchive(7), "", "", {Html}},
        ArchiveCase{"SevenBit", encoded("7bit", "as =3D is"), "", "", {png("as =3D is")}},
        ArchiveCase{"EightBit", encoded("8bit", "caf\xC3\xA9"), "", "", {png("caf\xC3\xA9")}},
        ArchiveCase{
            "Binary", encoded("binary", std::string("a\0b", 3)), "", "", {png(std::string("a\0b", 3))}},
        ArchiveCase{"QuotedPrintableLeniently",
                    encoded("Quoted-Printable", "=41=4a=4B = =ZZ =\nsoft=  \r\nend="),
                    "",
                    "",
                    {png("AJK = =ZZ softend=")}},
        ArchiveCase{"Base64InLinesAndUpperCase",
                    encoded("BASE64", "aGVs bG8s\r\nIHdv\tcmxk"),
                    "",
                    "",
                    {png("hello, world")}},
        ArchiveCase{"Base64WithTwoPaddingSigns", encoded("base64", "aGk="), "", "", {png("hi")}},
        ArchiveCase{"Base64WithOnePaddingSign", encoded("base64", "aGV5"), "", "", {png("hey")}},
        ArchiveCase{"Base64WithoutPadding", encoded("base64", "aGk"), "", "", {png("hi")}},
        ArchiveCase{"Base64Empty", encoded("base64", ""), "", "", {png("")}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each row must give exactly its own reason. MIME allows a boundary of at most 70 characters, so
// 71 is the first length refused. CutShort keeps 30 characters of the part, 27 of header and blank
// line and then "<p>", so the text stops inside the body. A missing Content-Type is refused only
// at the top of the file; a part without one is read as plain text in the table above. Padding may
// only end the base64 text, so a character after it counts as damage.
INSTANTIATE_TEST_SUITE_P(
    Malformed, MimeArchiveTable,
    ::testing::Values(
        ArchiveCase{"Empty", "", "it is not a MIME archive"},
        ArchiveCase{"NotMime", "\x89PNG\r\n\x1a\nbinary", "it is not a MIME archive"},
        ArchiveCase{"NoEndToItsHeader", "Content-Type: text/html\r\n", "it is not a MIME archive"},
        ArchiveCase{"NoContentType", "Subject: help\r\n\r\n<p>help</p>\r\n", "it is not a MIME archive"},
        ArchiveCase{"NoBoundary", "Content-Type: multipart/related\r\n\r\n--x\r\n" + HtmlPart + "--x--\r\n",
                    "it has no valid boundary between its parts"},
        ArchiveCase{"BoundaryTooLong",
                    "Content-Type: multipart/related; boundary=" + std::string(71, 'b') + "\r\n\r\n--" +
                        std::string(71, 'b') + "\r\n" + HtmlPart + "--" + std::string(71, 'b') + "--\r\n",
                    "it has no valid boundary between its parts"},
        ArchiveCase{"BoundaryMarksNothing",
                    "Content-Type: multipart/related; boundary=\"x\"\r\n\r\n--y\r\n" + HtmlPart,
                    "its boundary marks no part"},
        ArchiveCase{"CutShort", Related + "--x\r\n" + HtmlPart.substr(0, 30),
                    "it ends before its last part does"},
        ArchiveCase{"PartWithoutHeaderEnd", Related + "--x\r\nContent-Type: text/html\r\n--x--\r\n",
                    "a part has no end to its header"},
        ArchiveCase{"DamagedBase64", encoded("base64", "iVB*Rw0"), "a part's base64 text is damaged"},
        ArchiveCase{"Base64PaddingInTheMiddle", encoded("base64", "aG=kaGkh"),
                    "a part's base64 text is damaged"},
        ArchiveCase{"Base64PaddingOnAShortText", encoded("base64", "aGk=a"),
                    "a part's base64 text is damaged"},
        ArchiveCase{"Base64OutsideAscii", encoded("base64", "aGk\xC3\xA9"),
                    "a part's base64 text is damaged"},
        ArchiveCase{"UnknownEncoding", encoded("x-rot13", "uryc"),
                    "a part uses the unknown encoding \"x-rot13\""},
        ArchiveCase{"NestedTooDeeply", nestedArchive(9), "its parts are nested too deeply"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
