/*
 * Checks how the text a device answers for a variable becomes typed values. The first tests need
 * no device and pass plain text through split, convert and toArray. The fixture tests start a
 * simulated device with prepared answers and read them through a wrapper's reader, which asks the
 * device, splits the answer at ';' and converts the field at the wanted index. A missing index, an
 * unreadable field and a refused request each raise their own exception type.
 */
#include "AdapterTestSupport.h"

#include <array>

using namespace adaptertest;
using Qorv::GetVarWrapper;
using Qorv::split;

TEST(VariableFields, splitting)
{
    EXPECT_EQ(split("1;2;3", ';'), (std::vector<std::string>{"1", "2", "3"}));
    // Empty fields are kept, also after the last separator, so n separators give n + 1 fields:
    // three here, hence four fields.
    EXPECT_EQ(split("a;;b;", ';'), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(split("", ';'), (std::vector<std::string>{""}));
    EXPECT_EQ(split(";", ';'), (std::vector<std::string>{"", ""}));
}

TEST(VariableFields, wholeNumbers)
{
    // Leading blanks are skipped and reading stops at the first character that is no digit, so
    // "20.00" gives 20. The exact word "null" counts as 0.
    const std::pair<const char*, int> good[] = {{" 42", 42}, {"42abc", 42}, {"20.00", 20}, {"-7", -7}, {"null", 0},
                                                {"+5", 5}, {"2147483647", 2147483647}};
    for (const auto& [field, value] : good)
        EXPECT_EQ(GetVarWrapper::convert<int>(field), value) << field;
    // "null " fails where "null" passes, and 2147483648 is one above the largest 32-bit int: it
    // must raise an error, not wrap round.
    for (const char* bad : {"nul", "NULL", "null ", "abc", "", "2147483648", "+-5"}) {
        try {
            GetVarWrapper::convert<int>(bad);
            ADD_FAILURE() << bad;
        } catch (const GetVarWrapper::ConversionError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Cannot convert '") + bad + "' to 'int'");
        }
    }
}

TEST(VariableFields, truthValues)
{
    // Text after the word "true" is ignored, yet "1 " below is refused: the digit forms allow
    // nothing behind them.
    const std::pair<const char*, bool> good[] = {{"1", true}, {"0", false}, {"true", true}, {"false", false},
                                                 {"  true", true}, {" false", false}, {"truex", true}};
    for (const auto& [field, value] : good)
        EXPECT_EQ(GetVarWrapper::convert<bool>(field), value) << field;
    for (const char* bad : {"2", "10", "TRUE", "null", "", " ", "1 "}) {
        try {
            GetVarWrapper::convert<bool>(bad);
            ADD_FAILURE() << bad;
        } catch (const GetVarWrapper::ConversionError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Cannot convert '") + bad + "' to 'bool'");
        }
    }
}

TEST(VariableFields, arrays)
{
    // The first field is dropped, so "a" lands at index 0. Places without a field keep the type's
    // empty value, and surplus fields are cut off.
    const auto few = GetVarWrapper::toArray<std::string, 5>(split("x;a;b", ';'));
    EXPECT_EQ(few, (std::array<std::string, 5>{"a", "b", "", "", ""}));
    const auto many = GetVarWrapper::toArray<std::string, 5>(split("x;a;b;c;d;e;f", ';'));
    EXPECT_EQ(many, (std::array<std::string, 5>{"a", "b", "c", "d", "e"}));
    const auto flags = GetVarWrapper::toArray<bool, 6>(split("x;1;0", ';'));
    EXPECT_EQ(flags, (std::array<bool, 6>{true, false, false, false, false, false}));
    EXPECT_THROW((GetVarWrapper::toArray<bool, 6>(split("x;1;yes", ';'))), GetVarWrapper::ConversionError);
}

class VariableReader : public AdapterTest {};

TEST_F(VariableReader, readsFieldsOfTheDevice)
{
    options.variables["Z01"] = "1;2;3";
    options.variables["Z02"] = "a; b ;c";
    options.variables["Z03"] = "";
    startDevice();
    auto reader = openWrapper().getVarWrapper();
    EXPECT_EQ(reader.get<int>("Z01", 0), 1);
    EXPECT_EQ(reader.get<int>("Z01", 2), 3);
    try {
        reader.get<int>("Z01", 3);
        FAIL();
    } catch (const Qorv::RangeError& e) {
        EXPECT_STREQ(e.what(), "Function Z01 did not return anything at index 3");
    }
    EXPECT_EQ(reader.get<std::string>("Z02", 1), " b ");
    EXPECT_EQ(reader.getVariableResultObj("Z02"), "a; b ;c");
    // An unknown variable gives the empty answer: one empty field.
    EXPECT_EQ(reader.get<std::string>("Z03", 0), "");
    EXPECT_THROW(reader.get<int>("Z03", 0), GetVarWrapper::ConversionError);
    EXPECT_THROW(reader.get<std::string>("Z03", 1), Qorv::RangeError);
    // The reader keeps no answer: eight reads give eight requests, the ones that ended in an
    // exception included.
    EXPECT_EQ(variablesAsked(), (std::vector<std::string>{"Z01", "Z01", "Z01", "Z02", "Z02", "Z03", "Z03", "Z03"}));
}

TEST_F(VariableReader, failedReadRaisesTheExecutorsError)
{
    startDevice();
    auto& wrapper = openWrapper();
    // The refusal must win over the index: 5 could also be out of range, but no answer arrives to
    // look into.
    sim->refuse(150, kVariable);
    try {
        wrapper.getVarWrapper().get<int>("F11", 5);
        FAIL();
    } catch (const Qorv::EKasaSpecificError& e) {
        EXPECT_EQ(e.code(), 150);
        // the request by its arguments: no address of the buffer the answer goes to
        EXPECT_EQ(e.request(), "getVariableResultObj(1,F11)");
        EXPECT_NE(std::string(e.what()).find("on request: getVariableResultObj(1,F11)"), std::string::npos) << e.what();
    }
    // The next read works again.
    EXPECT_EQ(wrapper.getPPEKState(), 0);
}
