/*
 * Checks the conversion of imported file bytes to UTF-8. It covers detecting byte order marks,
 * decoding named encodings, and refusing bytes that are not text in the detected or named
 * encoding. A refusal names the line and the bytes at fault. Other tests check which encoding
 * names are recognised, and that removing a byte order mark leaves the first CSV header readable.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/exchange/ImportError.h"
#include "core/exchange/Importer.h"
#include "core/exchange/TextDecoding.h"
#include "tests/support/Utf16Bytes.h"

namespace {

// Each case expects either decoded text or the start of an error. The test checks that exactly one
// of the two applies.
struct DecodingCase {
    const char* name;
    std::string bytes;
    std::optional<std::string> encoding;
    std::string text;   // the UTF-8 text expected, when it decodes
    std::string error;  // else the start of the refusal
};

// Reference text with three non-ASCII characters, which each single-byte encoding case must
// reproduce from its own bytes.
const std::string csvText = "title,password\nMail,p\u00E4ssw\u00F6rd\u20AC\n";

class Decoding : public testing::TestWithParam<DecodingCase> {};

// A case with an error must throw, because the empty-error expectation after a successful decode
// fails otherwise. A case without one must decode without throwing.
TEST_P(Decoding, GivesTheTextExactlyOrRefusesIt) {
    const DecodingCase& c = GetParam();
    try {
        EXPECT_EQ(TextDecoding::toUtf8(c.bytes, c.encoding), c.text);
        EXPECT_EQ(c.error, "");
    } catch (const ImportError& error) {
        EXPECT_EQ(std::string(error.what()).rfind(c.error, 0), 0u) << error.what();
        EXPECT_NE(c.error, "");
    }
}

// Without a name, bytes are read as UTF-8 unless a byte order mark says UTF-16. A UTF-8 byte order
// mark is dropped even when utf-8 is named. The two ISO cases differ only in the character one
// byte gives. An error cites the one-based line of the first bad byte, where empty lines count and
// both line endings end a line.
const DecodingCase decodingCases[] = {
    {"Utf8", csvText, {}, csvText, ""},
    {"Utf8WithByteOrderMark", "\xEF\xBB\xBF" + csvText, {}, csvText, ""},
    {"Utf16LittleEndian",
     Utf16Bytes::withByteOrderMark(u"title,password\nMail,p\u00E4ssw\u00F6rd\u20AC\n", true),
     {},
     csvText,
     ""},
    {"Utf16BigEndian",
     Utf16Bytes::withByteOrderMark(u"title,password\nMail,p\u00E4ssw\u00F6rd\u20AC\n", false),
     {},
     csvText,
     ""},
    {"Windows1252", "title,password\nMail,p\xE4ssw\xF6rd\x80\n", "windows-1252", csvText, ""},
    {"Iso88591", "title,password\nMail,p\xE4ssw\xF6rd\xA4\n", "ISO-8859-1",
     "title,password\nMail,p\u00E4ssw\u00F6rd\u00A4\n", ""},
    {"Iso885915", "title,password\nMail,p\xE4ssw\xF6rd\xA4\n", "iso-8859-15", csvText, ""},
    {"NamedUtf8KeepsNoByteOrderMark", "\xEF\xBB\xBF" + csvText, "utf-8", csvText, ""},
    {"Latin1WithoutEncoding",
     "title,password\r\nMail,ok\r\nBank,p\xE4ss\n",
     {},
     "",
     "line 3 holds the byte 0xE4, which is not UTF-8. If the file is in another encoding, name "
     "it with --encoding NAME (for example windows-1252, iso-8859-1 or iso-8859-15)."},
    {"TruncatedSequenceAtTheEnd", "title\n\nA\xE2\x82", {}, "", "line 3 holds the byte 0xE2"},
    {"Utf16LoneSurrogate",
     Utf16Bytes::withByteOrderMark(u"title\nA\xD800\n", true),
     {},
     "",
     "line 2 holds bytes (0x00 0xD8"},
    {"Utf16OddLength",
     Utf16Bytes::withByteOrderMark(u"title\n", true) + "A",
     {},
     "",
     "line 2 holds bytes (0x41)"},
    {"UndefinedInTheNamedEncoding", "title\nA\xE4\n", "us-ascii", "",
     "line 2 holds bytes (0xE4) that are not us-ascii text."},
    {"UnknownEncoding", "title\n", "klingon", "", "there is no encoding called “klingon”."},
};

INSTANTIATE_TEST_SUITE_P(Files, Decoding, testing::ValuesIn(decodingCases),
                         [](const testing::TestParamInfo<DecodingCase>& info) {
                             return std::string(info.param.name);
                         });

// Names match regardless of case and through aliases. The empty name is unknown.
TEST(Decoding, KnowsEncodingsByAnyOfTheirNames) {
    for (const char* name :
         {"windows-1252", "CP1252", "iso-8859-1", "latin1", "ISO-8859-15", "UTF-16LE", "shift_jis"})
        EXPECT_TRUE(TextDecoding::isKnownEncoding(name)) << name;
    for (const char* name : {"", "klingon", "utf-99"})
        EXPECT_FALSE(TextDecoding::isKnownEncoding(name)) << name;
}

// If the byte order mark stayed, the first header would not read as title and Mail would not
// become the item's title.
TEST(Decoding, AByteOrderMarkLeavesTheFirstColumnItsName) {
    const auto items =
        Importer::importCSV(TextDecoding::toUtf8("\xEF\xBB\xBFtitle,username\nMail,me\n"), "V");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "Mail");
}

}  // namespace
