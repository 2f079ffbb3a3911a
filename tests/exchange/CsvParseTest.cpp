/*
 * Checks the CSV splitter against a table of inputs. Each case pairs raw text with the rows of
 * cells it must yield, and the cases fix how line endings, blank lines, quotes, whitespace and
 * byte sequences are handled. The parameterized suite turns each case into its own named test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exchange/Importer.h"

namespace {

using Rows = std::vector<Importer::Row>;

// One table entry. The name becomes the test's name, so each entry needs a distinct name made only
// of letters, digits or underscores.
struct ParseCase {
    const char* name;
    std::string text;
    Rows rows;
};

class ParseCSV : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseCSV, SplitsRowsAndCells) {
    // The whole row list is compared at once, so an extra empty row or a missing trailing cell
    // fails the case.
    EXPECT_EQ(Importer::parseCSV(GetParam().text), GetParam().rows);
}

// Rows that hold nothing, or only commas, vanish. An empty quoted cell or a trailing comma still
// keeps its row or cell. A quote opens quoted mode even in the middle of a cell, and a quote that
// never closes runs to the end of the text.
const ParseCase parseCases[] = {
    {"Simple", "a,b,c\n1,2,3", {{"a", "b", "c"}, {"1", "2", "3"}}},
    {"TrailingLineFeedAddsNoRow", "a,b\n", {{"a", "b"}}},
    {"CrLfLikeLf", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
    {"LoneCarriageReturnDropped", "a\rb,c", {{"ab", "c"}}},
    {"BlankLinesAndCommaLinesDropped", "a\n\n,,\r\n\nb\n", {{"a"}, {"b"}}},
    {"EmptyTextHasNoRows", "", {}},
    {"DoubledQuoteInsideQuotes", "\"say \"\"hi\"\"\",x", {{"say \"hi\"", "x"}}},
    {"QuotedCommaAndLineBreaks", "\"a,b\nc\r\nd\",e\nf", {{"a,b\nc\r\nd", "e"}, {"f"}}},
    {"QuoteInMiddleOfCell", "ab\"c,d\"e,f", {{"abc,de", "f"}}},
    {"EmptyQuotedCellsStillCount", "\"\",x\n\"\",\"\"", {{"", "x"}}},
    {"TrailingCommaGivesEmptyCell", "a,\n", {{"a", ""}}},
    {"UnterminatedQuoteClosesAtEnd", "a,\"b,c\nd", {{"a", "b,c\nd"}}},
    {"NoTrimming", " a , b\t", {{" a ", " b\t"}}},
    {"NonAsciiKept", "caf\xC3\xA9,\xF0\x9F\x94\x91", {{"caf\xC3\xA9", "\xF0\x9F\x94\x91"}}},
    {"MalformedUtf8ReadsAsReplacement", "a\xFF,b", {{"a\xEF\xBF\xBD", "b"}}},
};

// The fourth argument names each instance after its case, for example Cases/ParseCSV.Simple.
INSTANTIATE_TEST_SUITE_P(Cases, ParseCSV, testing::ValuesIn(parseCases),
                         [](const testing::TestParamInfo<ParseCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
