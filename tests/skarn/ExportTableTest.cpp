// Loads the built libskarn.so as a caller would, resolves every export and
// reads its dynamic symbol table.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace {

// Lets a unique_ptr<void> own a dlopen handle, which the default deleter cannot do for void.
// unique_ptr skips the deleter for null, so a failed dlopen never reaches dlclose.
struct LibraryCloser {
    void operator()(void* handle) const { dlclose(handle); }
};

// Lifecycle, raw, switch, result-object and log exports.
const char* const kFrameExports[] = {
    "getVersion", "openFM", "openFMBaud", "openFMStopBit", "closeFM", "setTcpTimeout",
    "rawRead", "rawWrite", "sendUnspecifiedData", "setAutoTwoLineItem", "isAutoTwoLineItem", "setRepeatRefused",
    "setCloseCheck",
    "createResultObject", "destroyResultObject", "getResultObjectLength", "getResultObjectString",
    "setLogginOn", "setLogginOff", "setRawLogginOn", "seRawLogginOff",
};

// The command exports of every family.
const char* const kCommandExports[] = {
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

// Names of the symbols the ELF file defines in its dynamic symbol table, as
// "nm -D --defined-only" lists them.
std::set<std::string> definedDynamicSymbols(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    // The size test comes first so that the identification bytes can be read. A file that cannot
    // be read, is too short, is not ELF or is not 64-bit gives an empty set, which then fails the
    // comparison with the expected exports instead of passing unnoticed.
    if (image.size() < sizeof(Elf64_Ehdr) || image.compare(0, SELFMAG, ELFMAG) != 0 ||
        image[EI_CLASS] != ELFCLASS64)
        return names;
    // Copies a structure out of the image, since an offset in the file need not be aligned for its
    // type. A range past the end leaves the target untouched, and callers zero it first: a zeroed
    // section has type 0 and is skipped, and a zeroed symbol counts as undefined and is skipped
    // too.
    auto at = [&](std::size_t offset, auto* out) {
        if (offset + sizeof *out <= image.size())
            std::memcpy(out, image.data() + offset, sizeof *out);
    };
    Elf64_Ehdr header{};
    at(0, &header);
    // Sections are found by type, not by name, and the step between headers is the size the file
    // itself states.
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr symbols{};
        at(header.e_shoff + i * std::size_t{header.e_shentsize}, &symbols);
        // The dynamic table is the one the loader uses; the full symbol table may be stripped and
        // also lists internal names. The entry size is checked because the loop below divides by
        // it.
        if (symbols.sh_type != SHT_DYNSYM || symbols.sh_entsize == 0)
            continue;
        Elf64_Shdr strings{};
        // For a symbol table, sh_link is the section index of the string table that holds its
        // names.
        at(header.e_shoff + symbols.sh_link * std::size_t{header.e_shentsize}, &strings);
        // Entry 0 is the reserved null symbol, so counting starts at 1.
        for (std::size_t j = 1; j < symbols.sh_size / symbols.sh_entsize; ++j) {
            Elf64_Sym symbol{};
            at(symbols.sh_offset + j * symbols.sh_entsize, &symbol);
            // Undefined entries are imports from other libraries. Weak symbols are kept on
            // purpose: a template instantiated inside the library would typically appear as one.
            if (symbol.st_shndx == SHN_UNDEF || ELF64_ST_BIND(symbol.st_info) == STB_LOCAL)
                continue;
            // st_name is a byte offset into the string table. The name runs to its zero byte, and
            // c_str() guarantees one at the end of the image, so even a damaged last name stops
            // there.
            std::size_t name = strings.sh_offset + symbol.st_name;
            if (name < image.size())
                names.insert(std::string(image.c_str() + name));
        }
    }
    return names;
}

// Opens the library afresh for each test and closes it afterwards, so function pointers taken in a
// test body are valid only within that test.
class ExportTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves the library's undefined functions at load, so a missing dependency
        // fails here with dlerror's text and not in the middle of a call. The path macro comes
        // from the build. A fatal failure in SetUp keeps the test body from running with a null
        // handle.
        library.reset(dlopen(SKARN_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL));
        ASSERT_TRUE(library) << dlerror();
    }
    std::unique_ptr<void, LibraryCloser> library;
};

using CommandExportTableTest = ExportTableTest;

// EXPECT lets one run report every missing name. dlsym also searches the libraries this one
// depends on, so the symbol table test is what shows that the library itself defines them.
TEST_F(ExportTableTest, FrameResultObjectAndLogExportsResolve) {
    for (const char* name : kFrameExports)
        EXPECT_NE(dlsym(library.get(), name), nullptr) << name;
}

// The alias gives the command tests a suite name of their own to filter by, with the same fixture.
TEST_F(CommandExportTableTest, EveryCommandExportResolvesByItsPlainName) {
    // The other checks compare the library only with this table, so a name dropped from both would
    // go unnoticed without the fixed count. Adding or removing a command means changing the table
    // and this number together.
    EXPECT_EQ(std::size(kCommandExports), 183u);
    for (const char* name : kCommandExports)
        EXPECT_NE(dlsym(library.get(), name), nullptr) << name;
}

// Nothing but the C interface is exported: no C++ name, not even a standard
// template instantiated inside the library.
TEST_F(ExportTableTest, DynamicSymbolTableHoldsExactlyTheCInterface) {
    // Symbol types are not looked at, so an exported variable counts just as a function does.
    const std::set<std::string> defined = definedDynamicSymbols(SKARN_LIBRARY_FILE);
    std::set<std::string> expected(std::begin(kFrameExports), std::end(kFrameExports));
    expected.insert(std::begin(kCommandExports), std::end(kCommandExports));
    // Mangled C++ names begin with _Z. The equality below would reject them as well; this loop
    // reports each one by itself.
    for (const std::string& name : defined)
        EXPECT_FALSE(name.starts_with("_Z")) << name;
    EXPECT_EQ(defined, expected);
}

// The entries must match the mangled names exactly: _ZN5skarn7TcpLink4openEv is
// skarn::TcpLink::open() without parameters. dlsym also returns null for a name that exists
// nowhere, so when a method is renamed or its parameters change, its entry has to follow to keep
// its meaning.
TEST_F(ExportTableTest, InternalsStayHidden) {
    // C++ names of the core (device, driver, logs) are not part of the interface.
    const char* hidden[] = {
        "_ZN5skarn7TcpLink4openEv",
        "_ZN5skarn8FmDevice9sendFrameERNS_5FrameE",
        "_ZN5skarn7CallLog8instanceEv",
        "_ZN5skarn6RawLog8instanceEv",
    };
    for (const char* name : hidden)
        EXPECT_EQ(dlsym(library.get(), name), nullptr) << name;
}

TEST_F(ExportTableTest, VersionAndResultObjectThroughTheLoadedLibrary) {
    // dlsym returns an untyped pointer, so the compiler cannot check these casts; each must agree
    // with the C declaration of its export.
    auto getVersion = reinterpret_cast<int (*)()>(dlsym(library.get(), "getVersion"));
    ASSERT_NE(getVersion, nullptr);
    // CHeaderCheck.c expects the same number, so a new version changes both places.
    EXPECT_EQ(getVersion(), 107);

    auto create = reinterpret_cast<void* (*)()>(dlsym(library.get(), "createResultObject"));
    auto length = reinterpret_cast<int (*)(const void*)>(dlsym(library.get(), "getResultObjectLength"));
    auto text = reinterpret_cast<const char* (*)(const void*)>(dlsym(library.get(), "getResultObjectString"));
    auto destroy = reinterpret_cast<void (*)(void*)>(dlsym(library.get(), "destroyResultObject"));
    ASSERT_TRUE(create && length && text && destroy);
    void* result = create();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(length(result), 0);
    // A new object must give an empty string, not null: EXPECT_STREQ treats the two as different.
    EXPECT_STREQ(text(result), "");
    destroy(result);
    // Null must be accepted; the check is simply that the call returns.
    destroy(nullptr);
}

// Parameter types are part of these names, down to the __cxx11 string of libstdc++, so the first
// entry stands for one exact signature of itemSale.
TEST_F(CommandExportTableTest, CommandMethodsAndTheBitmapReaderStayHidden) {
    const char* hidden[] = {
        "_ZN5skarn8FmDevice8itemSaleEhiNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEdcddRKS6_",
        "_ZN5skarn19decodeMonochromeBmpERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
    };
    for (const char* name : hidden)
        EXPECT_EQ(dlsym(library.get(), name), nullptr) << name;
}

// The test opens no link before the call, so the command has to report that by its return value.
// The Command type must list the parameters in the export's order, since a mismatch would pass
// wrong values without any compile error.
TEST_F(CommandExportTableTest, ACommandWithoutALinkAnswersThroughTheLoadedLibrary) {
    using Command = int (*)(int, int, const char*, double, char, double, double, const char*);
    auto sale = reinterpret_cast<Command>(dlsym(library.get(), "itemSale"));
    auto logOff = reinterpret_cast<void (*)()>(dlsym(library.get(), "setLogginOff"));
    ASSERT_TRUE(sale && logOff);
    logOff();
    EXPECT_EQ(sale(1, 1, "x", 1.0, 'A', 1.0, 1.0, "ks"), -10201);
    auto variable = reinterpret_cast<const char* (*)(int, const char*)>(dlsym(library.get(), "getVariableStr"));
    ASSERT_TRUE(variable);
    // This export returns text and has no room for an error number, so the failure arrives as the
    // word "Error".
    EXPECT_STREQ(variable(1, "E21"), "Error");
}

}  // namespace
