// Loads the built libskarn.so as a caller would and resolves every command export.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>

namespace {

// unique_ptr<void> needs its own deleter, since a void pointer cannot be deleted. unique_ptr skips
// the deleter when it holds null, so dlclose never sees the null handle of a failed dlopen.
struct LibraryCloser {
    void operator()(void* handle) const { dlclose(handle); }
};

// Each test opens the library for itself and gives its handle back when the fixture is destroyed.
// Function pointers taken from the handle must not be used after that, so the tests keep them as
// locals of the test body.
class CommandExportTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW binds undefined functions at load time, so a missing dependency fails here and
        // not in the middle of a later call. RTLD_LOCAL keeps the symbols out of the global scope,
        // which is why the lookups below go through this handle.
        library.reset(dlopen(SKARN_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL));
        // A fatal failure in SetUp makes gtest skip the test body, so no test calls dlsym with a
        // null handle.
        ASSERT_TRUE(library) << dlerror();
    }
    std::unique_ptr<void, LibraryCloser> library;
};

TEST_F(CommandExportTableTest, EveryCommandExportResolvesByItsPlainName) {
    // dlsym compares names literally, so a command exported under a C++ mangled name would not be
    // found by these plain ones.
    const char* names[] = {
        "itemSale", "itemSale_int", "itemSale_str", "itemVoid", "itemVoid_int", "itemVoid_str", "itemReturn",
        "itemReturn_int", "itemReturn_str", "itemNegative", "itemNegative_int", "itemNegative_str", "itemDiscount",
        "itemDiscount_int", "itemDiscount_str", "itemDiscount2", "itemDiscount2_int", "itemDiscount2_str",
        "subTotal", "subTotalDiscount", "subTotalDiscount_int", "subTotalDiscount_str", "subTotalDiscount2",
        "subTotalDiscount2_int", "subTotalDiscount2_str", "depositeInDrawer", "depositeInDrawer_int",
        "depositeInDrawer_str", "paragonBegin", "paragonEnd", "sellingDayBegin", "payment", "payment_int",
        "payment_str", "payment1", "payment1_int", "payment2", "payment2_int", "destroyParagon", "repeatParagon",
        "setEscapeSequence", "setPaymentType", "setPaymentType_int", "setPaymentType2", "setPaymentType2_int",
        "setPassword", "setPrinterType", "initFP", "initFM", "inspectionEnabled", "initELJ", "defiscalizationFM",
        "fiscalization", "setDateTime", "setVAT", "setVAT_str", "setVAT_int", "setAllVats", "setAllVats2",
        "setAllVats3", "setParameter", "setEuroExchangeRate", "setEuroExchangeRate_int", "printJobCancel",
        "confirmNote", "printAnnouncement", "printAnnouncementNF", "printDisplay", "clearDisplay", "setPreline",
        "setPostline", "setHeader", "setAdditionalHeader", "setAdditionalFooter", "setSuperFooter",
        "prepareGraphicHeader", "prepareGraphicHeader_inverse", "loadGHMMC", "loadGHMMC1", "loadGHNV", "loadGHNV2",
        "loadRAMBitMap", "printGraphic", "printReport", "printReport_str", "printJournal", "printJournal_str",
        "printJournalStructD", "printJournalStructD_str", "printJournalStructD1", "printJournalStructZ",
        "printJournalStructZ1", "printJournalStructU", "printYearlyClosure", "printIntervalFPD",
        "printIntervalFPC", "validateArchiveDb", "printJournalStructDArchive", "printJournalStructUArchive",
        "printIntervalFPDArchive", "getVariable", "getVariableResultObject", "getVariableStr", "getLastParagon",
        "getLastParagonResultObject", "getIntervalFPD", "getIntervalFPC", "getJournal", "getJournal_ResultObject",
        "getJournal_str_tofile", "getJournal_str_count", "getJournalStructD", "getJournalStructD_ResultObject",
        "getJournalStructD_str", "getJournalStructD_Str_ResultObject", "getJournalStructD_str_tofile",
        "getJournalStructD1", "getJournalStructD1_ResultObject", "getJournalStructD1_tofile", "getJournalStructZ",
        "getJournalStructZ_ResultObject", "getJournalStructZ_tofile", "getJournalStructZ1",
        "getJournalStructZ1_ResultObject", "getJournalStructZ1_tofile", "getJournalStructU",
        "getJournalStructU_ResultObject", "getJournalStructU_tofile", "saveJournalToFile", "saveJournalToFile_str",
        "printBC", "setBCparm", "setPRNcolumns", "setPParameter", "setPRNBd", "closeELJcard", "setDeltaSI",
        "setDispF", "inspectionE1", "verifyCRCELJ", "freeID", "swReset", "restoreBCKP", "testOstrelFM", "getBCKP",
        "saveBCKP", "getRAMMP", "saveRAMMP", "setClientID", "printIssuedParagon", "setInvoiceNumber",
        "setTransactionID", "opravaDokladu", "redeemVoucher", "redeemVoucher_str", "deductDownPayment",
        "deductDownPayment_str", "setV48", "setV48_str", "setSellerID", "setSellerID_str", "Popis0DPH",
        "Popis0DPH_str", "getParagonIDs", "getParagonIDs_ResultObject", "getParagonIDs_str",
        "getParagonIDs_str_ResultObject", "setQRparm", "printQRCode", "setLocationGPS", "setLocationAddress",
        "setLocationOther", "setEmail", "setSMTP", "setAutKey", "setSubjectIDData", "setPCHDU", "setPCHDU_str",
        "printUnsentSFSpackets", "sendUnsentSFSpacket", "synchronizationToPPEKK", "getLastTransactionPackets",
        "clearErrorStates",
    };
    // The count catches a name lost from the list, and also a forgotten comma, which would join
    // two neighbouring literals into one. Change it together with the list.
    EXPECT_EQ(std::size(names), 183u);
    // EXPECT carries on after a miss, so one run reports every unresolved name.
    for (const char* name : names)
        EXPECT_NE(dlsym(library.get(), name), nullptr) << name;
}

TEST_F(CommandExportTableTest, CommandMethodsAndTheBitmapReaderStayHidden) {
    // A mangled name encodes the parameter types, so these strings must follow the C++ signatures.
    // After a signature change the old spelling finds nothing whatever the visibility is.
    const char* hidden[] = {
        "_ZN5skarn8FmDevice8itemSaleEhiNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEdcddRKS6_",
        "_ZN5skarn19decodeMonochromeBmpERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
    };
    for (const char* name : hidden)
        EXPECT_EQ(dlsym(library.get(), name), nullptr) << name;
}

TEST_F(CommandExportTableTest, ACommandWithoutALinkAnswersThroughTheLoadedLibrary) {
    using Command = int (*)(int, int, const char*, double, char, double, double, const char*);
    // dlsym returns an untyped address. The cast must repeat the parameter list of the export
    // exactly, because neither compiler nor linker can check it here.
    auto sale = reinterpret_cast<Command>(dlsym(library.get(), "itemSale"));
    auto logOff = reinterpret_cast<void (*)()>(dlsym(library.get(), "setLogginOff"));
    // Both pointers are checked before the first call through either of them.
    ASSERT_TRUE(sale && logOff);
    logOff();
    // No connection has been set up in this test, so the command must return an error code instead
    // of blocking or crashing.
    EXPECT_EQ(sale(1, 1, "x", 1.0, 'A', 1.0, 1.0, "ks"), -10201);
    auto variable = reinterpret_cast<const char* (*)(int, const char*)>(dlsym(library.get(), "getVariableStr"));
    ASSERT_TRUE(variable);
    // This export returns text and has no room for an error code, so the failure comes back as the
    // word Error.
    EXPECT_STREQ(variable(1, "E21"), "Error");
}

}  // namespace
