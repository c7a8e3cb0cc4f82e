/*
 * Checks the text that an Action gives of itself. Small local functions return fixed codes in
 * place of device calls, and each test binds one of them with its arguments, then compares what
 * arguments() and describeRequest() yield. Only the first test also makes the calls.
 */
#include <gtest/gtest.h>

#include <string>

#include "adapter/FunctionWrap.h"
#include "adapter/Wrapper.h"

using namespace Qorv;

namespace {

// Written by takeDevice, so a test can see which number really reached the function.
int recorded = 0;
int takeDevice(int device)
{
    recorded = device;
    return 0;
}
int takeAll(int, const char*, char, double, double, bool)
{
    return 7;
}
int takeText(int, const char*)
{
    return 0;
}

}  // namespace

TEST(PreparedCall, argumentsText)
{
    int16_t device = 1;
    Action<int16_t&> deviceOnly("repeatParagon", &takeDevice, device);
    EXPECT_EQ(deviceOnly.arguments(), "1");
    EXPECT_EQ(describeRequest(deviceOnly), "repeatParagon(1)");

    // A reference is read at every call and every description.
    device = 300;
    EXPECT_EQ(deviceOnly.call(), 0);
    EXPECT_EQ(recorded, 300);
    EXPECT_EQ(deviceOnly.arguments(), "300");
    EXPECT_EQ(deviceOnly.lastCode, 0);

    // The comma and brackets inside the text are not escaped, so the result cannot be split back
    // into arguments. 1000000.0 shows as 1e+06 and true as 1.
    Action<int16_t&, const char*, char, double, double, bool> mixed("x", &takeAll, device, "a,(b)", 'C', 1000000.0,
                                                                    0.5, true);
    EXPECT_EQ(mixed.arguments(), "300,a,(b),C,1e+06,0.5,1");
    EXPECT_EQ(mixed.call(), 7);

    // An empty text leaves nothing between its two commas.
    Action<int16_t&, const char*, char, double, double, bool> empty("x", &takeAll, device, "", 'A', 20.0, 1.0, false);
    EXPECT_EQ(empty.arguments(), "300,,A,20,1,0");
}

TEST(PreparedCall, secretArgumentsAreMasked)
{
    int16_t device = 1;
    const std::string password = "Mkrat992";
    Action<int16_t&, Secret, char, double, double, bool> request("setVat", &takeAll, device, Secret{password.c_str()},
                                                                 'A', 20.0, 1.0, true);
    EXPECT_EQ(request.arguments(), "1,*****,A,20,1,1");
    EXPECT_EQ(describeRequest(request).find("Mkrat992"), std::string::npos);
}

// Error texts carry at most the first 200 bytes of the arguments (an escape sequence may be
// megabytes long).
TEST(PreparedCall, descriptionKeepsTheFirst200BytesOfTheArguments)
{
    int16_t device = 1;
    // The prefix "1," takes two bytes, so 198 just fits and stays whole, while 199 is the shortest
    // text that gets cut.
    for (const std::size_t length : {198u, 199u, 5000u}) {
        SCOPED_TRACE(length);
        const std::string sequence(length, 'a');
        Action<int16_t&, const char*> request("setEscSeq", &takeText, device, sequence.c_str());
        const std::string arguments = "1," + sequence;  // 200, 201 and 5002 bytes
        const std::string expected =
            arguments.size() <= 200 ? arguments : arguments.substr(0, 200) + "...";
        EXPECT_EQ(describeRequest(request), "setEscSeq(" + expected + ")");
    }
}
