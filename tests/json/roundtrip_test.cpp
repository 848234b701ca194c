// Serialize → parse must give the value back, Python's json module must
// accept every serializer output, and numbers must convert exactly as strtod
// does in the C locale.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <locale.h>
#include <random>
#include <sstream>
#include <unistd.h>

#include "json/JSONDecoder.h"
#include "json/JsonSerializer.h"

using namespace zr;
using platform::Value;

namespace {

// Grows random value trees from one seeded generator, so a failing run can be repeated within the
// same build. Every draw comes from rng_, which means that adding, removing or reordering a draw
// changes all the values after it.
class RandomValues {
public:
    explicit RandomValues(unsigned seed) : rng_(seed) {}

    Value value(int depth) {
        // From depth 20 on the pick is limited to 4..9, which are leaves, and this is what ends
        // the recursion. Above that depth four picks in ten make a container.
        const unsigned pick = depth >= 20 ? 4 + rng_() % 6 : rng_() % 10;
        switch (pick) {
            case 0:
            case 1: {
                std::vector<Value> items;
                // Containers at depths 0 to 2 get up to 5 items, deeper ones up to 2. Deep down
                // that is on average 0.4 * 1 = 0.4 child containers or leaves per node, below one,
                // so trees die out long before the depth limit. Zero items is a valid draw and
                // gives the empty container.
                const unsigned n = rng_() % (depth < 3 ? 6 : 3);
                for (unsigned i = 0; i < n; ++i) items.push_back(value(depth + 1));
                return Value::array(std::move(items));
            }
            case 2:
            case 3: {
                auto d = std::make_shared<platform::MapDictionary>();
                const unsigned n = rng_() % (depth < 3 ? 6 : 3);
                // string() can return an empty string, so empty keys are tried as well.
                for (unsigned i = 0; i < n; ++i) d->setObjectForKey(value(depth + 1), string());
                return Value(d);
            }
            case 4: return Value(string());
            case 5: return Value(string());
            case 6: return Value(integer());
            case 7: return Value(real());
            case 8: return Value(rng_() % 2 == 0);
            default: return Value();
        }
    }

    // Strings from every escape class: control characters, quote, backslash,
    // slash, DEL, plain ASCII, 2-, 3- and 4-byte UTF-8. Not NUL: the parser
    // refuses U+0000 in any form by design (the serializer writes it as
    // \u0000, which its own tests show).
    std::string string() {
        std::string s;
        const unsigned n = rng_() % 12;
        for (unsigned i = 0; i < n; ++i) {
            switch (rng_() % 8) {
                // rng_() % 0x1F is 0..30, so the sum is 1..0x1F: the control characters without
                // NUL.
                case 0: s += static_cast<char>(1 + rng_() % 0x1F); break;
                // The literal has four characters before its terminator, and % 4 keeps the index
                // off that terminating NUL.
                case 1: s += "\"\\/\x7f"[rng_() % 4]; break;
                case 2:
                // 0x5F is 95, which gives 0x20..0x7E. This class has two cases of the eight, as
                // has the 4-byte class under default.
                case 3: s += static_cast<char>(0x20 + rng_() % 0x5F); break;
                case 4: append(s, 0x80 + rng_() % (0x800 - 0x80)); break;
                case 5: append(s, bmp()); break;
                default: append(s, 0x10000 + rng_() % (0x110000 - 0x10000)); break;
            }
        }
        return s;
    }

    // A quarter of the draws are small, -50..49, a quarter sit at the two ends of the 64-bit
    // range, and half are spread over all 64 bits.
    std::int64_t integer() {
        switch (rng_() % 4) {
            // The cast comes before the subtraction because the generator's result is unsigned: 10
            // - 50 would wrap to a huge number instead of giving -40.
            case 0: return static_cast<std::int64_t>(rng_() % 100) - 50;
            case 1: return rng_() % 2 ? INT64_MAX : INT64_MIN;
            default: return static_cast<std::int64_t>((std::uint64_t{rng_()} << 32) | rng_());
        }
    }

    // Random bits rather than a random number from a range: each exponent is equally likely, so
    // tiny, huge and subnormal values all turn up. An exponent field of all ones is infinity or
    // NaN, about one draw in 2048. JSON has no form for those, so the loop draws again.
    double real() {
        for (;;) {
            const std::uint64_t bits = (std::uint64_t{rng_()} << 32) | rng_();
            double d;
            std::memcpy(&d, &bits, sizeof d);
            if (std::isfinite(d)) return d;
        }
    }

private:
    // Draws from U+0800..U+FFFF, the 3-byte range, until the code point is usable. Surrogates have
    // no valid UTF-8 form, and the non-characters U+FDD0..U+FDEF, U+FFFE and U+FFFF are left out
    // too.
    std::uint32_t bmp() {
        for (;;) {
            const std::uint32_t cp = 0x800 + rng_() % (0x10000 - 0x800);
            if (!(cp >= 0xD800 && cp <= 0xDFFF) && !(cp >= 0xFDD0 && cp <= 0xFDEF) && (cp & 0xFFFE) != 0xFFFE) return cp;
        }
    }
    static void append(std::string& s, std::uint32_t cp) {
        // The mask ignores the plane and the lowest bit, so it catches the last two code points of
        // each plane: U+1FFFE becomes U+1FFFC and U+10FFFF becomes U+10FFFD. The serializer
        // refuses U+FFFE when it writes ASCII only, as its own tests show.
        if ((cp & 0xFFFE) == 0xFFFE) cp -= 2;  // keep clear of the non-characters
        if (cp < 0x80) {
            s += static_cast<char>(cp);
        } else if (cp < 0x800) {
            s += static_cast<char>(0xC0 | (cp >> 6));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += static_cast<char>(0xE0 | (cp >> 12));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            // For U+1F600 the shifts give 0, 0x1F, 0x18 and 0, hence the bytes F0 9F 98 80.
            s += static_cast<char>(0xF0 | (cp >> 18));
            s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    std::mt19937 rng_;
};

// A file that cannot be opened gives an empty string and no error, so callers have to check what
// they got. Binary mode keeps the bytes, NUL included, as they are.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The benchmark documents live beside the repository (shared/bench-data);
// ZR_BENCH_DATA_DIR names another place.
std::filesystem::path benchData(const char* name) {
    if (const char* dir = std::getenv("ZR_BENCH_DATA_DIR")) return std::filesystem::path(dir) / name;
    return std::filesystem::path(ZR_SOURCE_DIR) / ".." / "shared" / "bench-data" / "json" / name;
}

// Walks depth first and appends numbers in the order the containers hand out their items. Integers
// go through asReal too, because strtod also gives a double for a token such as 65. Strings,
// booleans and nulls add nothing.
void collectNumbers(const Value& v, std::vector<double>& out) {
    if (v.isInteger() || v.isReal()) {
        out.push_back(*v.asReal());
    } else if (auto a = v.asArray()) {
        for (const Value& item : *a) collectNumbers(item, out);
    } else if (auto d = v.asDictionary()) {
        d->forEach([&](const std::string&, const Value& item) { collectNumbers(item, out); });
    }
}

}  // namespace

TEST(JsonRoundTrip, RandomValuesSurviveSerializeAndParse) {
    RandomValues gen(20261212);
    const JsonSerializeOptionFlags flavours[] = {0, JsonSerializeOptionPretty, JsonSerializeOptionAsciiOnly,
                                                 JsonSerializeOptionPretty | JsonSerializeOptionAsciiOnly};
    // Each text stays with its value and in this order, since the answers from Python are matched
    // to them by position alone.
    std::vector<std::pair<Value, std::string>> outputs;
    for (int i = 0; i < 250; ++i) {
        // Odd rounds wrap two values in an array and so always give a container. Even rounds take
        // the value bare, and the check below drops it when it is a leaf, which the serializer
        // refuses as a root.
        Value v = i % 2 ? Value::array({gen.value(0), gen.value(0)}) : gen.value(0);
        if (i % 10 == 0) {  // and some that reach the full depth of 20
            v = gen.value(19);
            // Wraps the value 19 times, odd levels in an array and even ones in a dictionary, so
            // the outermost is an array. gen.value(19) may itself be a container of leaves, which
            // makes the twentieth level. gen.value(20) can only be a leaf and adds no depth.
            for (int level = 19; level > 0; --level)
                v = level % 2 ? Value::array({v, gen.value(20)}) : Value::dictionary({{gen.string(), v}});
        }
        if (!v.isArray() && !v.isDictionary()) continue;
        for (auto options : flavours) {
            std::optional<platform::Error> error;
            auto text = JSONStringWithOptionsError(v, options, &error);
            ASSERT_TRUE(text) << error->localizedDescription();
            std::optional<platform::Error> parseError;
            const Value back = objectFromJSONStringWithParseOptionsError(*text, 0, &parseError);
            ASSERT_FALSE(parseError) << parseError->localizedDescription() << "\n" << *text;
            ASSERT_EQ(back, v) << *text;
            outputs.emplace_back(v, *text);
        }
    }
    // The 125 odd rounds and the 25 deep ones always give containers, with four texts each, so at
    // least 600 entries are expected. A small count would mean that the loop skipped its work.
    ASSERT_GT(outputs.size(), 250u);

    // Python reads every output and writes it back in its own style; what it
    // writes must parse to the same value again.
    const auto dir = std::filesystem::temp_directory_path() / ("zr-json-roundtrip-" + std::to_string(::getpid()));
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    std::filesystem::create_directories(dir);
    {
        // The inner block closes the stream, so the data is in the file before Python opens it.
        std::ofstream out(dir / "in.bin", std::ios::binary);
        // NUL can separate the texts because none of them contains it: the generator makes no NUL,
        // and the serializer would write one as an escape.
        for (auto& [v, text] : outputs) out << text << '\0';
    }
    const std::string script =
        "import json,sys\n"
        "chunks=open(sys.argv[1],'rb').read().split(b'\\0')[:-1]\n"
        "with open(sys.argv[2],'wb') as out:\n"
        "  for i,c in enumerate(chunks):\n"
        "    out.write(json.dumps(json.loads(c.decode('utf-8')),ensure_ascii=(i%2==0)).encode('utf-8')+b'\\0')\n";
    {
        std::ofstream(dir / "check.py") << script;
    }
    // The quotes keep a path with spaces together as one argument for the shell that std::system
    // starts.
    const std::string cmd = "/usr/bin/python3 '" + (dir / "check.py").string() + "' '" + (dir / "in.bin").string() + "' '" +
                            (dir / "out.bin").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "python3 json.loads refused a serializer output";
    const std::string back = readFile(dir / "out.bin");
    std::size_t pos = 0;
    for (auto& [v, text] : outputs) {
        const std::size_t end = back.find('\0', pos);
        ASSERT_NE(end, std::string::npos);
        // The view points into back, which therefore must not change while the loop runs.
        const std::string_view chunk(back.data() + pos, end - pos);
        EXPECT_EQ(objectFromJSONString(chunk), v) << "python wrote " << chunk << "\nfrom " << text;
        pos = end + 1;
    }
    // A failed ASSERT returns before this line and leaves the folder with its files in place.
    std::filesystem::remove_all(dir);
}

// Numbers of every precision and magnitude convert to the double strtod gives.
TEST(JsonRoundTrip, RandomNumbersMatchStrtod) {
    std::mt19937_64 rng(99);
    const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // All numbers go into one array that is parsed once. Each is followed by a comma, and the last
    // comma is turned into the closing bracket.
    std::string text = "[";
    std::vector<double> expected;
    // The longest text is a %.24e print such as -1.(24 digits)e-308, 32 characters, so 64 is
    // enough. Wider precisions below would need this checked again.
    char buf[64];
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (!std::isfinite(d)) continue;
        switch (i % 4) {
            case 0: std::snprintf(buf, sizeof buf, "%.*g", 1 + static_cast<int>(rng() % 17), d); break;
            case 1: std::snprintf(buf, sizeof buf, "%.*e", static_cast<int>(rng() % 25), d); break;
            case 2:  // canada-like coordinates
                // The quotient runs from -180.0 to 179.99999, printed with 0 to 17 decimals.
                std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(rng() % 18),
                              static_cast<double>(static_cast<std::int64_t>(rng() % 36000000) - 18000000) / 1e5);
                break;
            default:  // a long mantissa with a small exponent
                // The fraction is a whole 64-bit number of up to 20 digits after up to 5 integer
                // digits, more than a 64-bit significand can hold. The exponent is -20..19.
                std::snprintf(buf, sizeof buf, "%llu.%llue%d", static_cast<unsigned long long>(rng() % 100000),
                              static_cast<unsigned long long>(rng()), static_cast<int>(rng() % 40) - 20);
                break;
        }
        // The reference comes from the printed text, not from d, because a print with few digits
        // no longer stands for d.
        const double ref = strtod_l(buf, nullptr, c);
        // Rounding to few digits can leave the range: the largest double printed with one digit is
        // 2e+308, which reads as infinity. Text and expected are both extended after this check,
        // so that their indexes stay in step.
        if (ref == 0 || std::fabs(ref) < 2.2250738585072014e-308 || std::isinf(ref)) continue;
        text += buf;
        text += ',';
        expected.push_back(ref);
    }
    freelocale(c);
    text.back() = ']';
    const Value parsed = objectFromJSONString(text);
    ASSERT_EQ(parsed.count(), expected.size());
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const double got = *parsed[i].asReal();
        // Comparing bytes allows no tolerance and tells -0 from 0. The counter rises on every
        // mismatch, but just the first four are printed.
        if (std::memcmp(&got, &expected[i], sizeof got) != 0 && ++mismatches < 5)
            ADD_FAILURE() << "number " << i << ": parsed " << got << " strtod " << expected[i];
    }
    EXPECT_EQ(mismatches, 0u);
}

// The numbers whose rounding is hardest to get right: halfway cases, the
// ends of the double range, more digits than a 64-bit significand holds,
// leading zeros in a long fraction.
TEST(JsonRoundTrip, HardNumbersMatchStrtod) {
    const char* const cases[] = {
        "9007199254740993.0",        // 2^53 + 1: halfway, rounds to even
        "9007199254740995.0",        // halfway, rounds up
        "9007199254740992.9999999999999999999",
        "1.7976931348623157e308",    // the largest double
        "2.2250738585072011e-308",   // just under the smallest normal
        "4.9406564584124654e-324",   // the smallest subnormal
        "2.4703282292062328e-324",   // just over half of it: rounds up to it
        "7.2057594037927933e16",     // halfway between doubles 16 apart
        "0.0000000000000000000000000000123456789012345678901",
        "123456789012345678901234567890.123456789",
        "-0.1", "0.3", "1e22", "1e23", "-1.5e-22", "8.41e21",
        "3.0000000000000004", "2.9999999999999996e-5",
    };
    const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    for (const char* text : cases) {
        // The brackets make the number an array element, which parsed[0] then reads.
        const Value parsed = objectFromJSONString(std::string("[") + text + "]");
        ASSERT_EQ(parsed.count(), 1u) << text;
        const double got = *parsed[0].asReal();
        const double want = strtod_l(text, nullptr, c);
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << text << ": parsed " << got << " strtod " << want;
    }
    freelocale(c);
}

TEST(JsonRoundTrip, CanadaNumbersMatchStrtodAndSurviveSerializing) {
    const auto path = benchData("canada.json");
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "benchmark data not found at " << path << " (set ZR_BENCH_DATA_DIR)";
    const std::string text = readFile(path);
    const Value doc = objectFromJSONString(text);
    ASSERT_TRUE(doc.isDictionary());

    // Every number token of the text, converted by strtod in the C locale.
    const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // A small scanner that shares no code with the parser under test. Outside strings, a minus
    // sign or a digit can only start a number in valid JSON.
    std::vector<double> expected;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (inString) {
            // Steps over the escaped character, so that \" does not end the string.
            if (ch == '\\') ++i;
            else if (ch == '"') inString = false;
        } else if (ch == '"') {
            inString = true;
        } else if (ch == '-' || (ch >= '0' && ch <= '9')) {
            std::size_t j = i;
            while (j < text.size() && std::strchr("0123456789+-.eE", text[j])) ++j;
            expected.push_back(strtod_l(text.substr(i, j - i).c_str(), nullptr, c));
            // The loop's own ++i then lands on the first character after the number.
            i = j - 1;
        }
    }
    freelocale(c);
    std::vector<double> parsed;
    collectNumbers(doc, parsed);
    // The comparison goes by index, so it relies on collectNumbers visiting the numbers in the
    // order of the text.
    ASSERT_EQ(parsed.size(), expected.size());
    ASSERT_GT(parsed.size(), 100000u);
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < parsed.size(); ++i)
        if (std::memcmp(&parsed[i], &expected[i], sizeof(double)) != 0 && ++mismatches < 5)
            ADD_FAILURE() << "number " << i << ": parsed " << parsed[i] << " strtod " << expected[i];
    EXPECT_EQ(mismatches, 0u);

    const auto again = JSONString(doc);
    ASSERT_TRUE(again);
    std::vector<double> reparsed;
    collectNumbers(objectFromJSONString(*again), reparsed);
    ASSERT_EQ(reparsed.size(), parsed.size());
    // The serializer writes 17 significant digits, enough to identify any double, so a second
    // parse must give the same bits. The size check above keeps memcmp inside both vectors.
    EXPECT_EQ(std::memcmp(reparsed.data(), parsed.data(), parsed.size() * sizeof(double)), 0);
}
