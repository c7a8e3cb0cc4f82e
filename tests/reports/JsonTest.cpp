#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "reports/text/Json.h"
#include "tests/support/TestTime.h"

namespace {

// A regional format with ',' as the decimal point and '.' grouping by thousands.
class CommaPoint : public std::numpunct<char> {
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

// Installs a global locale with CommaPoint while alive.
class CommaLocale {
public:
    CommaLocale() : old_(std::locale::global(std::locale(std::locale::classic(), new CommaPoint))) {}
    ~CommaLocale() { std::locale::global(old_); }

private:
    std::locale old_;
};

template <typename T>
std::string member(const T& value) {
    Json::Object object;
    object.add("v", value);
    return object.toString();
}

}  // namespace

TEST(Json, emptyObjectAndEmptyArray) {
    EXPECT_EQ(Json::Object().toString(), "{}");
    Json::Object object;
    object.add("list", std::vector<Json::Object>{});
    EXPECT_EQ(object.toString(), "{\"list\":[]}");
}

TEST(Json, workedExampleComesOutInKeyOrder) {
    Json::Object object;
    object.add("type", "VO").add("amount", 12.5);
    const std::string text = object.toString();
    EXPECT_EQ(text, "{\"amount\":12.5,\"type\":\"VO\"}");
    EXPECT_EQ(text.size(), 27u);

    Json::Object order;
    order.add("billAmount", "1").add("VO", "2").add("9", 1).add("bill", 2);
    EXPECT_EQ(order.toString(), "{\"9\":1,\"VO\":\"2\",\"bill\":2,\"billAmount\":\"1\"}");
}

TEST(Json, addingAKeyTwiceKeepsTheSecondValue) {
    Json::Object object;
    object.add("a", 1).add("b", 2).add("a", "x");
    EXPECT_EQ(object.toString(), "{\"a\":\"x\",\"b\":2}");
}

TEST(Json, numbersOfEachType) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {member(12345.67), "{\"v\":12345.7}"},
        {member(1234567.89), "{\"v\":1.23457e+06}"},
        {member(100.0), "{\"v\":100}"},
        {member(0.5), "{\"v\":0.5}"},
        {member(0.0), "{\"v\":0}"},
        {member(-12.5), "{\"v\":-12.5}"},
        {member(0.0001), "{\"v\":0.0001}"},
        {member(0.00001), "{\"v\":1e-05}"},
        {member(0.1f), "{\"v\":0.1}"},
        {member(static_cast<short>(-1)), "{\"v\":-1}"},
        {member(static_cast<unsigned short>(65535)), "{\"v\":65535}"},
        {member(-2147483647 - 1), "{\"v\":-2147483648}"},
        {member(4294967295u), "{\"v\":4294967295}"},
        {member(12345678901234567890ull), "{\"v\":12345678901234567890}"},
        // Non-finite numbers have no JSON form.
        {member(std::numeric_limits<double>::quiet_NaN()), "{\"v\":0}"},
        {member(std::numeric_limits<double>::infinity()), "{\"v\":0}"},
        {member(-std::numeric_limits<double>::infinity()), "{\"v\":0}"},
        {member(std::numeric_limits<float>::quiet_NaN()), "{\"v\":0}"},
        {member(-std::numeric_limits<float>::infinity()), "{\"v\":0}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected);
}

TEST(Json, numbersKeepThePointUnderACommaLocale) {
    CommaLocale comma;
    std::ostringstream plain;
    plain << 1234.5;
    ASSERT_EQ(plain.str(), "1.234,5");  // the regional format is really in effect

    Json::Object object;
    object.add("a", 1234.5).add("b", 1234567).add("c", 0.25f);
    EXPECT_EQ(object.toString(), "{\"a\":1234.5,\"b\":1234567,\"c\":0.25}");

    std::ostringstream out;
    Json::writeJson(out, object);
    EXPECT_EQ(out.str(), "{\"a\":1234.5,\"b\":1234567,\"c\":0.25}");
}

TEST(Json, textsEscapeOnlyQuoteBackslashAndSolidus) {
    struct Case {
        std::string value;
        std::string expected;
    };
    const Case cases[] = {
        {"a/b", "\"a\\/b\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\x", "\"C:\\\\x\""},
        {"line\nnext\r\t", "\"line\nnext\r\t\""},  // control bytes pass raw
        {"čaj žltý", "\"\xE8" "aj \x9Eltý\""},       // Windows-1250 bytes unconverted
        {std::string("a\0b", 3), std::string("\"a\0b\"", 5)},
        {"", "\"\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(member(c.value), "{\"v\":" + c.expected + "}") << c.value;
        std::ostringstream out;
        Json::writeEscapedString(out, c.value);
        EXPECT_EQ("\"" + out.str() + "\"", c.expected);
    }
    EXPECT_EQ(member("plain C text"), "{\"v\":\"plain C text\"}");
}

TEST(Json, charIsQuotedWithoutEscaping) {
    EXPECT_EQ(member('P'), "{\"v\":\"P\"}");
    EXPECT_EQ(member('"'), "{\"v\":\"\"\"}");
    EXPECT_EQ(member('/'), "{\"v\":\"/\"}");
}

TEST(Json, timeIsWrittenAsIsoText) {
    EXPECT_EQ(member(civilTime(2024, 3, 5, 14, 7, 9)), "{\"v\":\"2024-03-05T14:07:09\"}");
    CommaLocale comma;
    EXPECT_EQ(member(civilTime(2026, 12, 31, 0, 0, 0)), "{\"v\":\"2026-12-31T00:00:00\"}");
}

TEST(Json, addCopiesObjectsAndLists) {
    Json::Object inner;
    inner.add("a", 1);
    std::vector<Json::Object> list{inner};

    Json::Object top;
    top.add("inner", inner).add("list", list);
    inner.add("late", 2);
    list.push_back(inner);
    EXPECT_EQ(top.toString(), "{\"inner\":{\"a\":1},\"list\":[{\"a\":1}]}");

    Json::Object copy = top;
    top.add("more", 3);
    EXPECT_EQ(copy.toString(), "{\"inner\":{\"a\":1},\"list\":[{\"a\":1}]}");

    Json::Object nested;
    nested.add("x", std::vector<Json::Object>{inner, Json::Object()});
    EXPECT_EQ(nested.toString(), "{\"x\":[{\"a\":1,\"late\":2},{}]}");
}
