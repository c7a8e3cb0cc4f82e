// A fiscal receipt whose registration fails with an adapter error: what stays of its sale.

#include "tests/model/ModelTestSupport.h"
#include "tests/model/SalesTestSupport.h"

namespace modeltest {
namespace {

constexpr std::uint8_t kParagonBegin = 0x20;
constexpr std::uint8_t kItemSale = 0x24;

using RegistrationErrors = ModelTest;

// An error outside the response family while the receipt's frames are made (the name of payment 8
// read without its field): nothing is sent, so the stored sale is deleted.
TEST_F(RegistrationErrors, AnAdapterErrorLeavesNoSaleBehind) {
    startDevice();
    openModel().openSalesDatabase();
    sim->setVariable("E78", "0");
    dropBill("\x1B" "b^DRohlik^k^Q1^k^J100.00^k\x1B" "1NNN 100.00\r\n\x1Bk100.00\r\n\x1BP8100.00\n\x1B" "e");
    ASSERT_TRUE(runBill());
    EXPECT_TRUE(framesOf(kParagonBegin).empty());
    EXPECT_TRUE(framesOf(kItemSale).empty());
    EXPECT_TRUE(sim->closedDocuments().empty());
    EXPECT_EQ(infoState(), "-999");
    EXPECT_EQ(ui.callsOf("error:"), std::vector<std::string>{"error:-999:Function E78 did not return anything at index 1"});
    EXPECT_TRUE(storedSales(folder.file("Sales/sales.db")).empty());
}

}  // namespace
}  // namespace modeltest
