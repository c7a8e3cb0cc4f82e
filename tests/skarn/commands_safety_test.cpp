// Commands without a link, password bytes in the raw log, and numbers under a foreign locale.

#include "commands_support.h"

#include "skarn/ResultObject.h"

#include <clocale>
#include <filesystem>
#include <locale>

namespace skarn::testing {
namespace {

using std::string;

// Runs the exported commands in bulk or at their edges, to check rules that hold across many of
// them instead of the effect of one. Tables of named closures let a single loop call functions
// with different signatures, and the name goes into the failure message. One table is run without
// a link and must answer -10201 while buffer, result object and file stay as they were; another
// passes a password and compares the sent frame with the raw log. The remaining tests pass null
// texts and change the process locale, which has to be put back because later tests share it.
struct NamedCall {
    const char* name;
    std::function<int()> call;
};

// Every command export of the library with harmless arguments; file exports write into `file`.
std::vector<NamedCall> everyCommand(const string& file, char* buffer, int size, SkarnResultObject* result) {
    // The closures keep this bare pointer, not a copy of the text. The string given as file must
    // therefore outlive the returned table and stay unchanged, and the same goes for buffer and
    // result. A temporary string as argument would leave the file calls with a dangling pointer.
    const char* f = file.c_str();
    // Copied into the closure of getJournal_str_count, which is mutable so that it can pass the
    // address of its own copy. Capturing it by reference would point to a local variable that is
    // gone by the time the table is run.
    int count = 0;
    // Nothing is called while the table is built; each entry runs when its call member is invoked.
    // Entries differ in their captures: commands with fixed arguments capture nothing, file
    // exports take only f, and queries copy the buffer, size and result pointers. The number of
    // entries is checked by the test that runs the table, so a new entry means changing that
    // number too.
    return {
        {"itemSale", [] { return itemSale(1, 1, "a", 1, 'A', 1, 1, "ks"); }},
        {"itemSale_int", [] { return itemSale_int(1, 1, "a", 1, "A", 1, 1, "ks"); }},
        {"itemSale_str", [] { return itemSale_str(1, 1, "a", "1", "A", "1", "1", "ks"); }},
        {"itemVoid", [] { return itemVoid(1, 1, "a", 1, 'A', 1, 1, "ks", "r"); }},
        {"itemVoid_int", [] { return itemVoid_int(1, 1, "a", 1, "A", 1, 1, "ks", "r"); }},
        {"itemVoid_str", [] { return itemVoid_str(1, 1, "a", "1", "A", "1", "1", "ks", "r"); }},
        {"itemReturn", [] { return itemReturn(1, 1, "a", 1, 'A', 1, 1, "ks", "r"); }},
        {"itemReturn_int", [] { return itemReturn_int(1, 1, "a", 1, "A", 1, 1, "ks", "r"); }},
        {"itemReturn_str", [] { return itemReturn_str(1, 1, "a", "1", "A", "1", "1", "ks", "r"); }},
        {"itemNegative", [] { return itemNegative(1, 1, "a", 1, 'A', 1, 1, "ks"); }},
        {"itemNegative_int", [] { return itemNegative_int(1, 1, "a", 1, "A", 1, 1, "ks"); }},
        {"itemNegative_str", [] { return itemNegative_str(1, 1, "a", "1", "A", "1", "1", "ks"); }},
        {"itemDiscount", [] { return itemDiscount(1, 1, "d", 0, 1, 'A'); }},
        {"itemDiscount_int", [] { return itemDiscount_int(1, 1, "d", 0, 1, "A"); }},
        {"itemDiscount_str", [] { return itemDiscount_str(1, 1, "d", 0, "1", "A"); }},
        {"itemDiscount2", [] { return itemDiscount2(1, 1, "d", 0, 1, 'A', 2); }},
        {"itemDiscount2_int", [] { return itemDiscount2_int(1, 1, "d", 0, 1, "A", 2); }},
        {"itemDiscount2_str", [] { return itemDiscount2_str(1, 1, "d", 0, "1", "A", "2"); }},
        {"subTotal", [] { return subTotal(1, 1, "s", 0); }},
        {"subTotalDiscount", [] { return subTotalDiscount(1, 1, "d", 0, 1, 'A'); }},
        {"subTotalDiscount_int", [] { return subTotalDiscount_int(1, 1, "d", 0, 1, 'A'); }},
        {"subTotalDiscount_str", [] { return subTotalDiscount_str(1, 1, "d", 0, "1", "A"); }},
        {"subTotalDiscount2", [] { return subTotalDiscount2(1, 1, "d", 0, 1, 2, 'A'); }},
        {"subTotalDiscount2_int", [] { return subTotalDiscount2_int(1, 1, "d", 0, 1, 2, 'A'); }},
        {"subTotalDiscount2_str", [] { return subTotalDiscount2_str(1, 1, "d", 0, "1", "2", "A"); }},
        {"depositeInDrawer", [] { return depositeInDrawer(1, 1, "v", 0, 1, 1); }},
        {"depositeInDrawer_int", [] { return depositeInDrawer_int(1, 1, "v", 0, 1, 1); }},
        {"depositeInDrawer_str", [] { return depositeInDrawer_str(1, 1, "v", 0, "1", 1); }},
        {"paragonBegin", [] { return paragonBegin(1, 1, 0, 0, 0, 0, 0); }},
        {"paragonEnd", [] { return paragonEnd(1, 1, 0); }},
        {"sellingDayBegin", [] { return sellingDayBegin(1, 0); }},
        {"payment", [] { return payment(1, 1, 1, 1, 1, 0, "p"); }},
        {"payment_int", [] { return payment_int(1, 1, 1, 1, 1, 0, "p"); }},
        {"payment_str", [] { return payment_str(1, 1, 1, "1", "1", "0", "p"); }},
        {"payment1", [] { return payment1(1, 1, 1, 1, 1, 0, "p"); }},
        {"payment1_int", [] { return payment1_int(1, 1, 1, 1, 1, 0, "p"); }},
        {"payment2", [] { return payment2(1, 1, 1, 1, 1, 0, "p", 1); }},
        {"payment2_int", [] { return payment2_int(1, 1, 1, 1, 1, 0, "p", 1); }},
        {"destroyParagon", [] { return destroyParagon(1, 1, "x"); }},
        {"repeatParagon", [] { return repeatParagon(1); }},
        {"setEscapeSequence", [] { return setEscapeSequence(1, "e"); }},
        {"setPaymentType", [] { return setPaymentType(1, 1, 1, true); }},
        {"setPaymentType_int", [] { return setPaymentType_int(1, 1, 1, 1); }},
        {"setPaymentType2", [] { return setPaymentType2(1, "n", 1, 1, true); }},
        {"setPaymentType2_int", [] { return setPaymentType2_int(1, "n", 1, 1, 1); }},
        {"setPassword", [] { return setPassword(1, "o", "n"); }},
        {"setPrinterType", [] { return setPrinterType(1, "p", 1, 1); }},
        {"initFP", [] { return initFP(1, "p"); }},
        {"initFM", [] { return initFM(1, "p"); }},
        {"inspectionEnabled", [] { return inspectionEnabled(1, "p"); }},
        {"initELJ", [] { return initELJ(1, "p"); }},
        {"defiscalizationFM", [] { return defiscalizationFM(1, "p"); }},
        {"fiscalization", [] { return fiscalization(1, "p", "d"); }},
        {"setDateTime", [] { return setDateTime(1, "d"); }},
        {"setVAT", [] { return setVAT(1, "p", 'A', 20, 0); }},
        {"setVAT_str", [] { return setVAT_str(1, "p", "A", 20, 0); }},
        {"setVAT_int", [] { return setVAT_int(1, "p", "A", 2000, 0); }},
        {"setAllVats", [] { return setAllVats(1, "p", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10); }},
        {"setAllVats2", [] { return setAllVats2(1, "p", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, "d"); }},
        {"setAllVats3", [] { return setAllVats3(1, "p", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, "d"); }},
        {"setParameter", [] { return setParameter(1, "p", 1, 1); }},
        {"setEuroExchangeRate", [] { return setEuroExchangeRate(1, 30.126); }},
        {"setEuroExchangeRate_int", [] { return setEuroExchangeRate_int(1, 301260); }},
        {"printJobCancel", [] { return printJobCancel(1); }},
        {"confirmNote", [] { return confirmNote(1); }},
        {"printAnnouncement", [] { return printAnnouncement(1, 0, "t"); }},
        {"printAnnouncementNF", [] { return printAnnouncementNF(1, 0, "t"); }},
        {"printDisplay", [] { return printDisplay(1, 0, "", "t"); }},
        {"clearDisplay", [] { return clearDisplay(1, 0, ""); }},
        {"setPreline", [] { return setPreline(1, "t"); }},
        {"setPostline", [] { return setPostline(1, "t"); }},
        {"setHeader", [] { return setHeader(1, "p", 1, "t"); }},
        {"setAdditionalHeader", [] { return setAdditionalHeader(1, "t"); }},
        {"setAdditionalFooter", [] { return setAdditionalFooter(1, "t"); }},
        {"setSuperFooter", [] { return setSuperFooter(1, "t"); }},
        {"prepareGraphicHeader", [f] { return prepareGraphicHeader(1, f); }},
        {"prepareGraphicHeader_inverse", [f] { return prepareGraphicHeader_inverse(1, f, 1); }},
        {"loadGHMMC", [] { return loadGHMMC(1, 1, 0); }},
        {"loadGHMMC1", [] { return loadGHMMC1(1, 1, 0); }},
        {"loadGHNV", [] { return loadGHNV(1, 1, 0, 0, 0, 0, 0, 0, 0); }},
        {"loadGHNV2", [] { return loadGHNV2(1, 1, 0, 0, 0, 0, 0, 0, false); }},
        {"loadRAMBitMap", [] { return loadRAMBitMap(1, 0, false); }},
        {"printGraphic", [] { return printGraphic(1, 0, 0, "ab", 2); }},
        {"printReport", [] { return printReport(1, 'X', 1); }},
        {"printReport_str", [] { return printReport_str(1, "X", 1); }},
        {"printJournal", [] { return printJournal(1, 'D', 1); }},
        {"printJournal_str", [] { return printJournal_str(1, "D", 1); }},
        {"printJournalStructD", [] { return printJournalStructD(1, 'D', "a", "b"); }},
        {"printJournalStructD_str", [] { return printJournalStructD_str(1, "D", "a", "b"); }},
        {"printJournalStructD1", [] { return printJournalStructD1(1, "D", "a", "b"); }},
        {"printJournalStructZ", [] { return printJournalStructZ(1, 1, 2); }},
        {"printJournalStructZ1", [] { return printJournalStructZ1(1, "P", 1, 2); }},
        {"printJournalStructU", [] { return printJournalStructU(1, "u"); }},
        {"printYearlyClosure", [] { return printYearlyClosure(1, "p"); }},
        {"printIntervalFPD", [] { return printIntervalFPD(1, 1, "a", "b"); }},
        {"printIntervalFPC", [] { return printIntervalFPC(1, 1, 1, 2); }},
        {"validateArchiveDb", [] { return validateArchiveDb(1, "db"); }},
        {"printJournalStructDArchive", [] { return printJournalStructDArchive(1, 'D', "a", "b", "db"); }},
        {"printJournalStructUArchive", [] { return printJournalStructUArchive(1, "u", "U"); }},
        {"printIntervalFPDArchive", [] { return printIntervalFPDArchive(1, 1, "a", "b", "J"); }},
        {"getVariable", [=] { return getVariable(1, "E21", buffer, size); }},
        {"getVariableResultObject", [=] { return getVariableResultObject(1, "E21", result); }},
        {"getLastParagon", [=] { return getLastParagon(1, buffer, size); }},
        {"getLastParagonResultObject", [=] { return getLastParagonResultObject(1, result); }},
        {"getIntervalFPD", [=] { return getIntervalFPD(1, 1, "a", "b", buffer, size); }},
        {"getIntervalFPC", [=] { return getIntervalFPC(1, 1, 1, 2, buffer, size); }},
        {"getJournal", [=] { return getJournal(1, buffer, size); }},
        {"getJournal_ResultObject", [=] { return getJournal_ResultObject(1, result); }},
        {"getJournal_str_tofile", [f] { return getJournal_str_tofile(1, f); }},
        {"getJournal_str_count", [=]() mutable { return getJournal_str_count(1, buffer, size, &count); }},
        {"getJournalStructD", [=] { return getJournalStructD(1, 'D', "a", "b", buffer, size); }},
        {"getJournalStructD_ResultObject", [=] { return getJournalStructD_ResultObject(1, 'D', "a", "b", result); }},
        {"getJournalStructD_str", [=] { return getJournalStructD_str(1, "D", "a", "b", buffer, size); }},
        {"getJournalStructD_Str_ResultObject",
         [=] { return getJournalStructD_Str_ResultObject(1, "D", "a", "b", result); }},
        {"getJournalStructD_str_tofile", [f] { return getJournalStructD_str_tofile(1, "D", "a", "b", f); }},
        {"getJournalStructD1", [=] { return getJournalStructD1(1, "D", "a", "b", buffer, size); }},
        {"getJournalStructD1_ResultObject", [=] { return getJournalStructD1_ResultObject(1, "D", "a", "b", result); }},
        {"getJournalStructD1_tofile", [f] { return getJournalStructD1_tofile(1, "D", "a", "b", f); }},
        {"getJournalStructZ", [=] { return getJournalStructZ(1, 1, 2, buffer, size); }},
        {"getJournalStructZ_ResultObject", [=] { return getJournalStructZ_ResultObject(1, 1, 2, result); }},
        {"getJournalStructZ_tofile", [f] { return getJournalStructZ_tofile(1, 1, 2, f); }},
        {"getJournalStructZ1", [=] { return getJournalStructZ1(1, "P", 1, 2, buffer, size); }},
        {"getJournalStructZ1_ResultObject", [=] { return getJournalStructZ1_ResultObject(1, "P", 1, 2, result); }},
        {"getJournalStructZ1_tofile", [f] { return getJournalStructZ1_tofile(1, "P", 1, 2, f); }},
        {"getJournalStructU", [=] { return getJournalStructU(1, "u", buffer, size); }},
        {"getJournalStructU_ResultObject", [=] { return getJournalStructU_ResultObject(1, "u", result); }},
        {"getJournalStructU_tofile", [f] { return getJournalStructU_tofile(1, "u", f); }},
        {"saveJournalToFile", [f] { return saveJournalToFile(1, 'J', 1, f); }},
        {"saveJournalToFile_str", [f] { return saveJournalToFile_str(1, "J", 1, f); }},
        {"printBC", [] { return printBC(1, 1, "123"); }},
        {"setBCparm", [] { return setBCparm(1, 1, 1, 1, 1); }},
        {"setPRNcolumns", [] { return setPRNcolumns(1, 42); }},
        {"setPParameter", [] { return setPParameter(1, "p", 1, 1); }},
        {"setPRNBd", [] { return setPRNBd(1, 9600); }},
        {"closeELJcard", [] { return closeELJcard(1); }},
        {"setDeltaSI", [] { return setDeltaSI(1, "p", 1); }},
        {"setDispF", [] { return setDispF(1, "p", 1, 1, "x"); }},
        {"inspectionE1", [] { return inspectionE1(1, "p", 1); }},
        {"verifyCRCELJ", [] { return verifyCRCELJ(1, 1); }},
        {"freeID", [] { return freeID(1, true, "i"); }},
        {"swReset", [] { return swReset(1, "p"); }},
        {"restoreBCKP", [] { return restoreBCKP(1, "p"); }},
        {"testOstrelFM", [] { return testOstrelFM(1, "p", 1); }},
        {"getBCKP", [=] { return getBCKP(1, "p", 1, buffer, size); }},
        {"saveBCKP", [f] { return saveBCKP(1, "p", 1, f); }},
        {"getRAMMP", [=] { return getRAMMP(1, "p", buffer, size); }},
        {"saveRAMMP", [f] { return saveRAMMP(1, "p", f); }},
        {"setClientID", [] { return setClientID(1, "c", 1); }},
        {"printIssuedParagon", [] { return printIssuedParagon(1, 1, "16122026080000"); }},
        {"setInvoiceNumber", [] { return setInvoiceNumber(1, "i"); }},
        {"setTransactionID", [] { return setTransactionID(1, "t"); }},
        {"opravaDokladu", [] { return opravaDokladu(1, "e"); }},
        {"redeemVoucher", [] { return redeemVoucher(1, "Poukaz", 1, 'A', 1, "v"); }},
        {"redeemVoucher_str", [] { return redeemVoucher_str(1, "Poukaz", "1", "A", "1", "v"); }},
        {"deductDownPayment", [] { return deductDownPayment(1, "z", 1, 'A', 1); }},
        {"deductDownPayment_str", [] { return deductDownPayment_str(1, "z", "1", "A", "1"); }},
        {"setV48", [] { return setV48(1, "p", 1); }},
        {"setV48_str", [] { return setV48_str(1, "p", "1"); }},
        {"setSellerID", [] { return setSellerID(1, "s", '1'); }},
        {"setSellerID_str", [] { return setSellerID_str(1, "s", "1"); }},
        {"Popis0DPH", [] { return Popis0DPH(1, 'P'); }},
        {"Popis0DPH_str", [] { return Popis0DPH_str(1, "P"); }},
        {"getParagonIDs", [=] { return getParagonIDs(1, '4', "i", buffer, size); }},
        {"getParagonIDs_ResultObject", [=] { return getParagonIDs_ResultObject(1, '4', "i", result); }},
        {"getParagonIDs_str", [=] { return getParagonIDs_str(1, "4", "i", buffer, size); }},
        {"getParagonIDs_str_ResultObject", [=] { return getParagonIDs_str_ResultObject(1, "4", "i", result); }},
        {"setQRparm", [] { return setQRparm(1, 1, 1, 1, 1, 1); }},
        {"printQRCode", [] { return printQRCode(1, "qr"); }},
        {"setLocationGPS", [] { return setLocationGPS(1, 48.1, 17.1); }},
        {"setLocationAddress", [] { return setLocationAddress(1, "m", "s", "n", "", "z"); }},
        {"setLocationOther", [] { return setLocationOther(1, "o"); }},
        {"setEmail", [] { return setEmail(1, "a@b.sk"); }},
        {"setSMTP", [] { return setSMTP(1, "1", "", 0, "d"); }},
        {"setAutKey", [] { return setAutKey(1, "p", "k"); }},
        {"setSubjectIDData", [] { return setSubjectIDData(1, "s"); }},
        {"setPCHDU", [] { return setPCHDU(1, '0', "t"); }},
        {"setPCHDU_str", [] { return setPCHDU_str(1, "0", "t"); }},
        {"printUnsentSFSpackets", [] { return printUnsentSFSpackets(1); }},
        {"sendUnsentSFSpacket", [] { return sendUnsentSFSpacket(1); }},
        {"synchronizationToPPEKK", [] { return synchronizationToPPEKK(1); }},
        {"getLastTransactionPackets", [] { return getLastTransactionPackets(1, 1); }},
        {"clearErrorStates", [] { return clearErrorStates(1); }},
    };
}

struct ResultDeleter {
    // Returns the object to the library that created it. The type has the same name as one in the
    // query tests, but both are in unnamed namespaces, so they do not clash if the two are linked
    // into one program.
    void operator()(SkarnResultObject* result) const { destroyResultObject(result); }
};

TEST(CommandsWithoutALink, EveryCommandExportAnswersNoLinkAndTouchesNothing) {
    // Declared first and so destroyed last: the log and the path used by the calls stay valid
    // until everything else in the test is gone.
    TempFolder folder;
    setLogginOn(folder.file("fmlog.txt").c_str());
    // A test that ran earlier in the same process may have left a link open. Closing it here makes
    // the expected code independent of the order of the tests.
    closeFM();
    const string file = folder.file("out.bin");
    // One buffer serves all calls, so the single comparison after the loop covers the whole table.
    // It is a real array with its real size, and a call that wrongly went on to copy something
    // would change the text and not stray memory.
    char buffer[16] = "untouched";
    std::unique_ptr<SkarnResultObject, ResultDeleter> result(createResultObject());
    // A marker for the calls that take the result object: one that emptied it before looking at
    // the link would be noticed just like one that filled it.
    result->bytes = "kept";
    const auto calls = everyCommand(file, buffer, sizeof buffer, result.get());
    // The loop after this line uses EXPECT and prints the name, so one run lists every command
    // that gives another code instead of stopping at the first. The code is the same for all
    // kinds, file exports and graphic loading included. prepareGraphicHeader gets the path of a
    // file that does not exist and must still report the link, which means the link is looked at
    // before the file.
    EXPECT_EQ(calls.size(), 182u);  // every command export but getVariableStr
    for (const NamedCall& c : calls)
        EXPECT_EQ(c.call(), -10201) << c.name;
    // Kept out of the table because it returns text and does not fit a closure that returns int.
    // Its failure shows as the word "Error" and not as -10201.
    EXPECT_STREQ(getVariableStr(1, "E21"), "Error");
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(result->bytes, "kept");
    // The file exports must notice the missing link before they create anything, even an empty
    // file. One path is used for all of them, so one check is enough.
    EXPECT_FALSE(std::filesystem::exists(file));
    setAutoTwoLineItem(true);
    // The setter gives no code, so its effect is read back: without a link the switch stays off
    // even after it was set to true.
    EXPECT_FALSE(isAutoTwoLineItem());
}

using NullArgumentTest = CommandTest;

TEST_F(NullArgumentTest, NullTextsFailWithoutCrashingOrSending) {
    // Starts from an empty record, because the test ends by counting the frames that its own calls
    // caused.
    restart();
    // Only the sign is checked, here and in the other null cases: a null text has to give some
    // negative code, and the test does not tie callers to a particular one.
    EXPECT_LT(itemSale(1, 1, nullptr, 1, 'A', 1, 1, "ks"), 0);
    EXPECT_LT(payment_str(1, 1, 1, nullptr, "0", "0", "p"), 0);
    // A missing type text is an empty one.
    EXPECT_EQ(getJournalStructD_str_tofile(1, nullptr, "a", "b", folder.file("j.bin").c_str()), 0);
    // This form opens its file before it asks, so a null name ends the call with no question sent.
    // It adds nothing to the frame count below.
    EXPECT_LT(saveJournalToFile(1, 'J', 1, nullptr), 0);
    // Here the question comes first and the file second. The call fails in the same way for the
    // caller, but its frame has already gone out and is one of the three counted below.
    EXPECT_LT(getJournal_str_tofile(1, nullptr), 0);
    EXPECT_LT(prepareGraphicHeader(1, nullptr), 0);
    // A null type is handled as an empty text and the command is still sent. Zero or more is
    // accepted because the test is about the null, not about what the device thinks of an empty
    // report type.
    EXPECT_GE(printReport_str(1, nullptr, 1), 0);
    EXPECT_LT(sendUnspecifiedData(nullptr), 0);
    // The two journal questions (the file of the second fails after it) and the report.
    EXPECT_EQ(frames().size(), 3u);
    // An ordinary sale after all the failures: none of the null calls may leave the link or the
    // library in a state that blocks the next command.
    EXPECT_EQ(itemSale(1, 1, "a", 1, 'A', 1, 1, "ks"), 0);
}

using PasswordLogTest = CommandTest;

// Covers the commands that take a password. A new one belongs in this table as well, since nothing
// here finds it by itself, unlike the fixed count in the test without a link.
TEST_F(PasswordLogTest, RawLogWritesPasswordBytesAsStars) {
    const string rawLog = folder.file("raw.txt");
    setRawLogginOn(rawLog.c_str());
    const string file = folder.file("backup.bin");
    char buffer[64];
    // Five letters that are easy to search for in both places: as plain text in the frame, and as
    // the bytes 74 61 6a 6e 65 in the hex dump of the raw log.
    const char* pw = "tajne";
    // Capturing by reference is fine here, because the table is run inside this test while pw,
    // file and buffer still exist. setPassword passes the password twice, as the old and as the
    // new one, so both fields of that frame have to be masked.
    const std::vector<NamedCall> calls = {
        {"setPassword", [&] { return setPassword(1, pw, pw); }},
        {"setPrinterType", [&] { return setPrinterType(1, pw, 1, 1); }},
        {"initFP", [&] { return initFP(1, pw); }},
        {"initFM", [&] { return initFM(1, pw); }},
        {"inspectionEnabled", [&] { return inspectionEnabled(1, pw); }},
        {"initELJ", [&] { return initELJ(1, pw); }},
        {"defiscalizationFM", [&] { return defiscalizationFM(1, pw); }},
        {"fiscalization", [&] { return fiscalization(1, pw, "d"); }},
        {"setVAT", [&] { return setVAT(1, pw, 'A', 20, 0); }},
        {"setVAT_str", [&] { return setVAT_str(1, pw, "A", 20, 0); }},
        {"setVAT_int", [&] { return setVAT_int(1, pw, "A", 2000, 0); }},
        {"setAllVats", [&] { return setAllVats(1, pw, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10); }},
        {"setAllVats2", [&] { return setAllVats2(1, pw, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, "d"); }},
        {"setAllVats3", [&] { return setAllVats3(1, pw, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, "d"); }},
        {"setParameter", [&] { return setParameter(1, pw, 1, 1); }},
        {"setHeader", [&] { return setHeader(1, pw, 1, "t"); }},
        {"printYearlyClosure", [&] { return printYearlyClosure(1, pw); }},
        {"setPParameter", [&] { return setPParameter(1, pw, 1, 1); }},
        {"setDeltaSI", [&] { return setDeltaSI(1, pw, 1); }},
        {"setDispF", [&] { return setDispF(1, pw, 1, 1, "x"); }},
        {"inspectionE1", [&] { return inspectionE1(1, pw, 1); }},
        {"swReset", [&] { return swReset(1, pw); }},
        {"restoreBCKP", [&] { return restoreBCKP(1, pw); }},
        {"testOstrelFM", [&] { return testOstrelFM(1, pw, 1); }},
        {"getBCKP", [&] { return getBCKP(1, pw, 1, buffer, sizeof buffer); }},
        {"saveBCKP", [&] { return saveBCKP(1, pw, 1, file.c_str()); }},
        {"getRAMMP", [&] { return getRAMMP(1, pw, buffer, sizeof buffer); }},
        {"saveRAMMP", [&] { return saveRAMMP(1, pw, file.c_str()); }},
        {"setV48", [&] { return setV48(1, pw, 1); }},
        {"setV48_str", [&] { return setV48_str(1, pw, "1"); }},
        {"setAutKey", [&] { return setAutKey(1, pw, "k"); }},
    };
    // Each command gets a restart of its own, so that exactly one frame is recorded and
    // recorded[0] belongs to the command named in the trace.
    for (const NamedCall& c : calls) {
        SCOPED_TRACE(c.name);
        restart();
        // Turned on again after the restart, so that the call below is logged whatever the restart
        // did to the logging.
        setRawLogginOn(rawLog.c_str());
        // Zero or any positive code will do: the point is that the command went out. A negative
        // code would mean that the frame and the log prove nothing about masking.
        EXPECT_GE(c.call(), 0);
        const auto recorded = frames();
        // Fatal, because recorded[0] is read next and would be out of range if nothing had been
        // sent. It also rules out a repeated frame.
        ASSERT_EQ(recorded.size(), 1u);
        // The peer gets the password; the log does not.
        EXPECT_NE(recorded[0].raw.find("tajne"), string::npos);
        const string log = readFile(rawLog);
        // Searches the dump in its own notation, lower-case pairs with a blank between them. A
        // change of that notation would let this check pass without proof, and the search for the
        // stars below guards against it.
        EXPECT_EQ(log.find("74 61 6a 6e 65"), string::npos) << log;
        // One pair of stars for each of the five password bytes, followed by the zero byte that
        // ends the field, which stays readable. The second check is needed because a log that is
        // empty or lacks the frame would pass the first one.
        EXPECT_NE(log.find("** ** ** ** ** 00 "), string::npos) << log;
    }
}

// Commas as decimal point and dots as grouping in the C++ global locale.
struct CommaNumbers : std::numpunct<char> {
    // Together with the two overrides below, a stream using this locale writes 1234.5 as
    // "1.234,5". Both changes matter: a comma breaks the decimal point, and a grouping dot would
    // look like one.
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The character with the value 3, not the digit "3": it gives the size of a group, and the
    // last size repeats, so 1234567 becomes "1.234.567".
    std::string do_grouping() const override { return "\3"; }
};

using LocaleTest = CommandTest;

TEST_F(LocaleTest, FramesAndLogUseAPointWhateverTheProcessLocale) {
    // The locale object takes ownership of the facet, so the plain new needs no delete. A locale
    // combined like this has no name, and what it does to the C locale is left to the
    // implementation; C functions such as printf are therefore switched separately below. The old
    // locale is kept to be put back.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaNumbers));
    // Where the machine has a comma locale, the C locale gets it too.
    for (const char* name : {"sk_SK.UTF-8", "de_DE.UTF-8", "cs_CZ.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name))
            break;
    // 1234.5 has more than three digits before the point, so it would show both a wrong decimal
    // sign and a grouping sign. The three calls use EXPECT on purpose of the order here: an ASSERT
    // that failed would return before the locales are restored.
    EXPECT_EQ(payment(1, 1, 1, 1234.5, 0, 30.126, "k"), 0);
    EXPECT_EQ(setVAT(1, "0000", 'A', 20, 16.6667), 0);
    EXPECT_EQ(setLocationGPS(1, 48.1486, 1234567.5), 0);
    // Both locales are put back before anything is compared. The checks below may end the test
    // early, and later tests in the process would then format their numbers with commas.
    std::setlocale(LC_NUMERIC, "C");
    std::locale::global(previous);

    const auto recorded = frames();
    ASSERT_EQ(recorded.size(), 3u);
    // The frame has a fixed number of decimals for each kind of value: two for the total, so
    // 1234.5 becomes 1234.50, and four for the exchange rate, so 30.126 becomes 30.1260.
    EXPECT_EQ(recorded[0].field(2), "1234.50");
    EXPECT_EQ(recorded[0].field(4), "30.1260");
    EXPECT_EQ(recorded[1].field(3), "16.6667");
    // Ten decimals for a coordinate, and no exponent however large the value is. With the test
    // locale a stream would have written 1.234.567,5000000000.
    EXPECT_EQ(recorded[2].field(2), "1234567.5000000000");
    EXPECT_NE(callLog().find("total 1234.5, payedAmount 0, exchangeRate 30.126"), string::npos) << callLog();
    // The log uses the short default form with six significant digits, so the same 1234567.5 is
    // rounded and written with an exponent. The value was passed in full to the device; only the
    // log line is shortened.
    EXPECT_NE(callLog().find("vertY 1.23457e+06"), string::npos) << callLog();
}

}  // namespace
}  // namespace skarn::testing
