/*
 * Tests the platform input and output layer: ByteSource read after formatted extraction,
 * skip_line, OutputFile writing over a file or to a full device, the word and line readers capped
 * at keyword_bytes, echo's escaped preview, and the bounded() number extractor. Each test builds
 * its input in a std::istringstream or a scratch folder, then checks both the values returned and
 * the stream's fail and eof state. That state matters because callers mix these readers with plain
 * >> on the same stream.
 */
#include "platform/byte_io.h"
#include "platform/console_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::write_file;

TEST(ByteSource, BulkReadsAndSkipsAfterAFormattedHeader)
{
    std::string data(300000, '\0');
    // A repeating, non-constant pattern, so a byte taken a few places off fails the final
    // comparison.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    std::istringstream is("head 12\n" + data);
    std::string word;
    int n = 0;
    is >> word >> n;
    // Takes the newline after "12", so the ByteSource starts at the first data byte.
    is.get();
    ASSERT_EQ(n, 12);
    ByteSource src(is, 1000);
    // Asking for at least 3 bytes yields the whole 1000-byte buffer.
    EXPECT_EQ(src.available(3).size(), 1000u);
    src.consume(10);
    EXPECT_EQ(src.skip(90), 90u);
    std::string got(data.size(), '\0');
    // consume(10) and skip(90) took 100 bytes, so a request for the full size returns the 299900
    // that remain.
    EXPECT_EQ(src.read_into(reinterpret_cast<std::uint8_t*>(got.data()), got.size()), data.size() - 100);
    EXPECT_EQ(got.substr(0, data.size() - 100), data.substr(100));
    EXPECT_TRUE(src.at_end());
    // At the end, skip takes nothing and reports 0 rather than failing.
    EXPECT_EQ(src.skip(5), 0u);
}

TEST(SkipLine, TakesTheNewlineOrFailsAtTheEnd)
{
    std::istringstream is("rest of line\nnext");
    EXPECT_TRUE(skip_line(is));
    std::string w;
    is >> w;
    EXPECT_EQ(w, "next");
    std::istringstream cut("no newline");
    // Without a newline to take, skip_line returns false and sets failbit.
    EXPECT_FALSE(skip_line(cut));
    EXPECT_TRUE(cut.fail());
}

TEST(OutputFile, SmallWritesAndLargeBlocksReachTheFileInOrder)
{
    ScratchDir dir;
    // The old file is longer than what is written, so the exact comparison below proves the old
    // tail is gone.
    write_file(dir / "old", std::string(5 << 20, 'o'));
    OutputFile out((dir / "old").string(), OutputFile::Create::in_place);
    ASSERT_TRUE(out.is_open());
    std::string big(3 << 20, 'x');
    // Formatted output before and after a 3 MiB raw block must land in the order written.
    out << "a" << 12 << '\n';
    out.write(big.data(), static_cast<std::streamsize>(big.size()));
    out << "end";
    EXPECT_EQ(out.replace(), platform::Placed::done);
    EXPECT_EQ(read_file(dir / "old"), "a12\n" + big + "end");
}

TEST(OutputFile, ReportsAWriteThatDidNotReachTheFile)
{
    // Every write to /dev/full fails for lack of space; systems without it skip the test.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // Both a 5-byte write and a 5 MiB write must have their failure reported.
    for (std::size_t n : {std::size_t{5}, std::size_t{5} << 20}) {
        OutputFile out("/dev/full", OutputFile::Create::in_place);
        ASSERT_TRUE(out.is_open());
        {
            // The sink is scoped so its destructor has run before replace() is asked for the
            // result.
            ByteSink sink(out);
            sink.put(std::vector<std::uint8_t>(n, 1));
            sink.flush();
        }
        EXPECT_EQ(out.replace(), platform::Placed::not_on_disk) << n;
        EXPECT_TRUE(out.fail());
    }
}

TEST(BoundedText, WordsKeepAtMostTheLimitAndLeaveTheRest)
{
    // Leading blanks are skipped, and the second word is 301 bytes, longer than the limit.
    std::istringstream is("  \t\nshort " + std::string(300, 'w') + "x tail");
    std::string w;
    ASSERT_TRUE(read_word(is, w));
    EXPECT_EQ(w, "short");
    ASSERT_TRUE(read_word(is, w));
    // Only keyword_bytes bytes are kept; the rest of the word stays in the stream.
    EXPECT_EQ(w, std::string(keyword_bytes, 'w'));
    // Takes the remaining 'w's and the 'x', stopping at the blank before "tail".
    skip_rest_of_word(is);
    skip_rest_of_word(is);  // the word has ended: takes nothing
    ASSERT_TRUE(read_word(is, w));
    EXPECT_EQ(w, "tail");
    // "tail" ran to the end of input, so eof is set but not fail, as with >> word.
    EXPECT_TRUE(is.eof());
    EXPECT_FALSE(is.fail());
    EXPECT_FALSE(read_word(is, w));  // as >> word: no word, failbit
    EXPECT_TRUE(is.fail());
    // A failed read leaves the word empty.
    EXPECT_EQ(w, "");

    // Then >> goes on exactly where it would after >> word.
    std::istringstream mixed("dim 2 3\n");
    ASSERT_TRUE(read_word(mixed, w));
    int a = 0, b = 0;
    mixed >> a >> b;
    // One comparison checks both numbers: 2 and 3 give 23.
    EXPECT_EQ(a * 10 + b, 23);
}

TEST(BoundedText, LinesSplitAtNewlineAndStopAtTheLimit)
{
    // The input holds a line ending in \r, an empty line, and a 260-byte line over the limit.
    std::istringstream is("first\r\n\n" + std::string(260, 'l') + "\nlast");
    std::string line;
    bool cut = true;
    ASSERT_TRUE(read_line(is, line, cut));
    // Only the newline splits lines, so the \r stays in the text.
    EXPECT_EQ(line, "first\r");
    EXPECT_FALSE(cut);
    ASSERT_TRUE(read_line(is, line, cut));
    EXPECT_EQ(line, "");
    ASSERT_TRUE(read_line(is, line, cut));
    EXPECT_EQ(line, std::string(keyword_bytes, 'l'));
    // cut reports that the line was longer than what was kept.
    EXPECT_TRUE(cut);
    // Discards the rest of the cut line through its newline.
    ASSERT_TRUE(skip_line(is));
    ASSERT_TRUE(read_line(is, line, cut));
    EXPECT_EQ(line, "last");
    EXPECT_TRUE(is.eof());
    EXPECT_FALSE(read_line(is, line, cut));
    EXPECT_TRUE(is.fail());
    // A line of exactly the limit is whole.
    std::istringstream exact(std::string(keyword_bytes, 'e') + "\nnext");
    ASSERT_TRUE(read_line(exact, line, cut));
    // A line of exactly keyword_bytes is not cut, and its newline is taken, so the next read
    // starts at "next".
    EXPECT_FALSE(cut);
    ASSERT_TRUE(read_line(exact, line, cut));
    EXPECT_EQ(line, "next");
}

TEST(Echo, ShowsAtMost64BytesInertly)
{
    // Printable ASCII is shown as is, other bytes as lowercase \xNN. Past 64 input bytes the text
    // is cut and "..." added. The limit counts input bytes, so 100 newlines show as 64 escapes.
    const struct {
        std::string text, shown;
    } cases[] = {
        {"#kerdal", "#kerdal"},
        {"", ""},
        {std::string("\x1b[2J\x00\t~\x7f\x80\xff", 10), "\\x1b[2J\\x00\\x09~\\x7f\\x80\\xff"},
        {std::string(64, 'a'), std::string(64, 'a')},
        {std::string(65, 'a'), std::string(64, 'a') + "..."},
        {std::string(100, '\n'), [] {
             std::string s;
             for (int i = 0; i < 64; ++i) s += "\\x0a";
             return s + "...";
         }()},
    };
    for (const auto& c : cases) EXPECT_EQ(echo(c.text), c.shown);
}

namespace {

// What >> left: the value's bits, the state and the rest of the input.
template <class T>
std::string extraction(std::istream& in, T& value)
{
    std::ostringstream o;
    // Seventeen digits make doubles that differ in any bit print differently.
    o.precision(17);
    o << value << " fail " << in.fail() << " eof " << in.eof();
    // Clearing the state lets the rest of the input be read even after a failed extraction.
    in.clear();
    return o.str() + " rest [" + std::string(std::istreambuf_iterator<char>(in), {}) + "]";
}

template <class T>
void expect_like_plain_extraction(const std::string& text)
{
    SCOPED_TRACE(text);
    std::istringstream plain(text), limited(text);
    T a{}, b{};
    // Two extractions, so whatever the first left (failure, eof, a partly read token) shapes the
    // second.
    plain >> a >> a;
    limited >> bounded(b) >> bounded(b);
    EXPECT_EQ(extraction(plain, a), extraction(limited, b));
}

} // namespace

TEST(BoundedNumber, ReadsAsPlainExtractionBelowTheLimit)
{
    // Every prefix the stream grammar can stop in, and what may follow.
    const std::vector<std::string> texts = {
        "", " ", "7", "  -12 x", "+5\n9", "0x1F 2", "1e5 1", "1.5e-3,2", "-", "- 3", ".", "1.", ".5",
        "1e", "1e+", "3 4", "99999999999 1", "-2147483649 0", "2147483647 1", "1e400 2", "abc", "0012 0013",
        "\t\n 42\t", "1,2", "nan 1", "inf 1", "1.2.3", "1ee5 2", std::string(256, '7') + " 1",
        "12" + std::string(254, ' ') + "13",
    };
    // Each text runs through int, float and double, whose grammars stop at different prefixes.
    for (const auto& t : texts) {
        expect_like_plain_extraction<int>(t);
        expect_like_plain_extraction<float>(t);
        expect_like_plain_extraction<double>(t);
    }
}

TEST(BoundedNumber, RefusesALongerNumberWithoutReadingItsRest)
{
    // With "0" the digits could be leading zeros, and the number is still refused.
    for (const std::string digits : {"7", "0"}) {
        SCOPED_TRACE(digits);
        // Two blanks, then 1257 digits, far past the limit, then " 5".
        std::istringstream in("  " + std::string(257, digits[0]) + std::string(1000, digits[0]) + " 5");
        double d = 0;
        in >> bounded(d);
        EXPECT_TRUE(in.fail());
        // eof stays clear because the rest of the digits was never read.
        EXPECT_FALSE(in.eof());
        in.clear();
        // Two blanks and one byte past the limit were taken; the rest stays.
        EXPECT_EQ(static_cast<std::size_t>(in.tellg()), 2u + 257u);
        int i = 0;
        // An int is refused past the limit in the same way.
        std::istringstream ints(std::string(300, '1'));
        ints >> bounded(i);
        EXPECT_TRUE(ints.fail());
    }
}
