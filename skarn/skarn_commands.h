/*
 * skarn command exports: one export, one command frame of the fiscal module.
 *
 * Common to every export here (see skarn.h for the code table):
 * - device: its low 8 bits are the device byte of the frame (257 sends 0x01).
 * - The return value is 0 when the fiscal module acknowledged the frame, its
 *   error byte (1..255) when it refused it, or a negative library code.
 *   Without an open link (no device object) every export returns -10201 and
 *   sends nothing.
 * - Every export takes the device lock for its frame, answer and uploads,
 *   except the two prepare exports of the graphic headers (see there).
 * - A line goes to the call log first (a few questions write it after the
 *   answer, as noted); passwords appear there as "*****" and their bytes in
 *   the raw byte log as "**".
 * - Values are sent as given: the library checks no argument and keeps no
 *   receipt state. Amounts in fixed notation with '.', whatever the locale.
 * - Texts must not be NULL: a NULL text fails the call with a negative code
 *   and sends nothing, except a one-character code given as text, which then
 *   counts as empty.
 * - Amount forms: the plain form takes double; the _int form takes integers in
 *   hundredths (money), thousandths (quantities) or ten-thousandths (unit
 *   prices, exchange rates); the _str form sends the amount texts unchanged.
 *   Of a VAT or type code given as text only the first byte is sent (an empty
 *   text sends a 0x00 byte).
 * - Buffer hand-outs never write beyond the given size.
 */
#ifndef SKARN_SKARN_COMMANDS_H
#define SKARN_SKARN_COMMANDS_H

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Receipt items (command bytes 0x24..0x35) --------------------------- */

/*
 * Item lines of an open receipt: sale (0x24), void (0x25), return (0x28),
 * negative item (0x2D). totalPrice and unitPrice go with 2 decimals, amount
 * (the quantity) with 3; unit is sent as exactly three characters (filled
 * with blanks or cut). commodityName is filled to 40 blanks when the
 * automatic two-line item is on. Void and return also send receiptNumber.
 */
SKARN_API int itemSale(int device, int row, const char* commodityName, double totalPrice, char vat, double amount,
                       double unitPrice, const char* unit);
SKARN_API int itemSale_int(int device, int row, const char* commodityName, int totalPrice, const char* vat, int amount,
                           int unitPrice, const char* unit);
SKARN_API int itemSale_str(int device, int row, const char* commodityName, const char* totalPrice, const char* vat,
                           const char* amount, const char* unitPrice, const char* unit);
SKARN_API int itemVoid(int device, int row, const char* commodityName, double totalPrice, char vat, double amount,
                       double unitPrice, const char* unit, const char* receiptNumber);
SKARN_API int itemVoid_int(int device, int row, const char* commodityName, int totalPrice, const char* vat, int amount,
                           int unitPrice, const char* unit, const char* receiptNumber);
SKARN_API int itemVoid_str(int device, int row, const char* commodityName, const char* totalPrice, const char* vat,
                           const char* amount, const char* unitPrice, const char* unit, const char* receiptNumber);
SKARN_API int itemReturn(int device, int row, const char* commodityName, double totalPrice, char vat, double amount,
                         double unitPrice, const char* unit, const char* receiptNumber);
SKARN_API int itemReturn_int(int device, int row, const char* commodityName, int totalPrice, const char* vat,
                             int amount, int unitPrice, const char* unit, const char* receiptNumber);
SKARN_API int itemReturn_str(int device, int row, const char* commodityName, const char* totalPrice, const char* vat,
                             const char* amount, const char* unitPrice, const char* unit, const char* receiptNumber);
SKARN_API int itemNegative(int device, int row, const char* commodityName, double totalPrice, char vat, double amount,
                           double unitPrice, const char* unit);
SKARN_API int itemNegative_int(int device, int row, const char* commodityName, int totalPrice, const char* vat,
                               int amount, int unitPrice, const char* unit);
SKARN_API int itemNegative_str(int device, int row, const char* commodityName, const char* totalPrice, const char* vat,
                               const char* amount, const char* unitPrice, const char* unit);

/*
 * Discount or surcharge on the last item (0x26; with a total value 0x34). A
 * blank VAT character leaves the VAT field empty. itemDiscount_int writes two
 * call-log lines.
 */
SKARN_API int itemDiscount(int device, int row, const char* description, int operationType, double discountValue,
                           char vat);
SKARN_API int itemDiscount_int(int device, int row, const char* description, int operationType, int discountValue,
                               const char* vat);
SKARN_API int itemDiscount_str(int device, int row, const char* description, int operationType,
                               const char* discountValue, const char* vat);
SKARN_API int itemDiscount2(int device, int row, const char* description, int operationType, double discountValue,
                            char vat, double discountTotalValue);
SKARN_API int itemDiscount2_int(int device, int row, const char* description, int operationType, int discountValue,
                                const char* vat, int discountTotalValue);
SKARN_API int itemDiscount2_str(int device, int row, const char* description, int operationType,
                                const char* discountValue, const char* vat, const char* discountTotalValue);

/* Subtotal (0x27). */
SKARN_API int subTotal(int device, int row, const char* description, int operationType);

/*
 * Discount or surcharge on the subtotal (0x2C; with a total value 0x35). The
 * VAT character is always sent, a blank as 0x20.
 */
SKARN_API int subTotalDiscount(int device, int row, const char* description, int operationType, double discountValue,
                               char vat);
SKARN_API int subTotalDiscount_int(int device, int row, const char* description, int operationType, int discountValue,
                                   char vat);
SKARN_API int subTotalDiscount_str(int device, int row, const char* description, int operationType,
                                   const char* discountValue, const char* vat);
SKARN_API int subTotalDiscount2(int device, int row, const char* description, int operationType, double discountValue,
                                double discountTotalValue, char vat);
SKARN_API int subTotalDiscount2_int(int device, int row, const char* description, int operationType,
                                    int discountValue, int discountTotalValue, char vat);
SKARN_API int subTotalDiscount2_str(int device, int row, const char* description, int operationType,
                                    const char* discountValue, const char* discountTotalValue, const char* vat);

/* Cash deposit or withdrawal (0x2E). */
SKARN_API int depositeInDrawer(int device, int row, const char* description, int operationType, double amount,
                               int paymentNumber);
SKARN_API int depositeInDrawer_int(int device, int row, const char* description, int operationType, int amount,
                                   int paymentNumber);
SKARN_API int depositeInDrawer_str(int device, int row, const char* description, int operationType,
                                   const char* amount, int paymentNumber);

/* ---- Receipt control and payments --------------------------------------- */

/* Opens a receipt (0x20). */
SKARN_API int paragonBegin(int device, int row, int saleType, int commType, int paragonType, int recapitulation,
                           int graphicsHeader);
/* Closes the open receipt (0x22). */
SKARN_API int paragonEnd(int device, int row, int graphicsHeader);
/* Starts a selling day (0x29); only saleMode is a field. */
SKARN_API int sellingDayBegin(int deviceNumber, int saleMode);

/*
 * A payment of the open receipt (0x30; payment2 0x36 with the total paid).
 * total with 2 decimals; payedAmount (2 decimals) and exchangeRate (4
 * decimals) are sent as "0" when exactly zero; payment1 puts '+' before the
 * rate. description is sent as exactly ten characters.
 */
SKARN_API int payment(int device, int row, int paymentNumber, double total, double payedAmount, double exchangeRate,
                      const char* description);
SKARN_API int payment_int(int device, int row, int paymentNumber, int total, int payedAmount, int exchangeRate,
                          const char* description);
SKARN_API int payment_str(int device, int row, int paymentNumber, const char* total, const char* payedAmount,
                          const char* exchangeRate, const char* description);
SKARN_API int payment1(int device, int row, int paymentNumber, double total, double payedAmount, double exchangeRate,
                       const char* description);
SKARN_API int payment1_int(int device, int row, int paymentNumber, int total, int payedAmount, int exchangeRate,
                           const char* description);
SKARN_API int payment2(int device, int row, int paymentNumber, double total, double payedAmount, double exchangeRate,
                       const char* description, double totalPayedAmount);
SKARN_API int payment2_int(int device, int row, int paymentNumber, int total, int payedAmount, int exchangeRate,
                           const char* description, int totalPayedAmount);

/* Cancels the open receipt (0x2B). */
SKARN_API int destroyParagon(int device, int row, const char* description);
/* Prints the last receipt again (0x2A). */
SKARN_API int repeatParagon(int device);

/* ---- Device setup and fiscalisation ------------------------------------- */

/* Raw printer escape sequence (0xC7). */
SKARN_API int setEscapeSequence(int device, const char* sequence);
/*
 * Payment types (0xBB; with a name 0xB8). minCurrency with 2 decimals (_int:
 * hundredths); overPay is sent inverted: "0" when allowed (_int: only 1 allows).
 */
SKARN_API int setPaymentType(int device, int paymentTypeNumber, double minCurrency, bool overPay);
SKARN_API int setPaymentType_int(int device, int paymentTypeNumber, int minCurrency, int overPay);
SKARN_API int setPaymentType2(int device, const char* paymentTypeName, int paymentTypeNumber, double minCurrency,
                              bool overPay);
SKARN_API int setPaymentType2_int(int device, const char* paymentTypeName, int paymentTypeNumber, int minCurrency,
                                  int overPay);
/* Device password (0xB7). */
SKARN_API int setPassword(int device, const char* oldPassword, const char* newPassword);
/* Printer type and print format (0xB6). */
SKARN_API int setPrinterType(int device, const char* servicePassword, int printerType, int printFormat);
/* Initialisation steps: printer (0xF0), module (0xF4), inspection (0xF6), journal (0xF3); defiscalisation (0xF1). */
SKARN_API int initFP(int device, const char* servicePassword);
SKARN_API int initFM(int device, const char* servicePassword);
SKARN_API int inspectionEnabled(int device, const char* servicePassword);
SKARN_API int initELJ(int device, const char* servicePassword);
SKARN_API int defiscalizationFM(int device, const char* servicePassword);
/* Fiscalisation with the DKP code of the cash register (0xB0). */
SKARN_API int fiscalization(int device, const char* password, const char* dkp);
/* Date and time, sent as given (0xBF). */
SKARN_API int setDateTime(int device, const char* date);
/*
 * One VAT rate (0xBE): vatValue truncated to a whole number; reverseConstant
 * with up to six significant digits, an empty field when negative or NaN.
 * _int divides both by 100.
 */
SKARN_API int setVAT(int device, const char* password, char vat, double vatValue, double reverseConstant);
SKARN_API int setVAT_str(int device, const char* password, const char* vat, double vatValue, double reverseConstant);
SKARN_API int setVAT_int(int device, const char* password, const char* vat, int vatValue, int reverseConstant);
/* All VAT rates (0x90): whole numbers; setAllVats3 sends its integers unchanged. */
SKARN_API int setAllVats(int device, const char* password, double vatValueA, double reverseConstantA,
                         double vatValueB, double reverseConstantB, double vatValueC, double reverseConstantC,
                         double vatValueD, double reverseConstantD, double vatValueE, double reverseConstantE);
SKARN_API int setAllVats2(int device, const char* password, double vatValueA, double reverseConstantA,
                          double vatValueB, double reverseConstantB, double vatValueC, double reverseConstantC,
                          double vatValueD, double reverseConstantD, double vatValueE, double reverseConstantE,
                          double vatValueF, double reverseConstantF, double vatValueG, double reverseConstantG,
                          double vatValueH, double reverseConstantH, const char* date);
SKARN_API int setAllVats3(int device, const char* password, int vatValueA, int reverseConstantA, int vatValueB,
                          int reverseConstantB, int vatValueC, int reverseConstantC, int vatValueD,
                          int reverseConstantD, int vatValueE, int reverseConstantE, int vatValueF,
                          int reverseConstantF, int vatValueG, int reverseConstantG, int vatValueH,
                          int reverseConstantH, const char* date);
/* Numbered device parameter (0xBD). */
SKARN_API int setParameter(int device, const char* password, int paramNumber, int paramValue);
/* Euro exchange rate with 4 decimals (0xB2); _int in ten-thousandths. */
SKARN_API int setEuroExchangeRate(int device, double exchangeRate);
SKARN_API int setEuroExchangeRate_int(int device, int exchangeRate);
/* Cancels a print job (0xE0); confirms a note (0xE1). */
SKARN_API int printJobCancel(int device);
SKARN_API int confirmNote(int device);

/* ---- Text, display and header ------------------------------------------- */

/* A line of text, fiscal (0x31) or non-fiscal (0x32). */
SKARN_API int printAnnouncement(int device, int rowNumber, const char* text);
SKARN_API int printAnnouncementNF(int device, int rowNumber, const char* text);
/* Customer display: show text (0xC5), clear (0xC6). */
SKARN_API int printDisplay(int device, int displayType, const char* escSequence, const char* text);
SKARN_API int clearDisplay(int device, int displayType, const char* escSequence);
/* Line printed before (0xC3, writes no call-log line) and after (0xC4). */
SKARN_API int setPreline(int device, const char* text);
SKARN_API int setPostline(int device, const char* description);
/* Numbered header line (0xBC). */
SKARN_API int setHeader(int device, const char* password, int rowNumber, const char* text);
/* Additional header (0xC1), additional footer (0xC2), super footer (0xCE). */
SKARN_API int setAdditionalHeader(int device, const char* text);
SKARN_API int setAdditionalFooter(int device, const char* text);
SKARN_API int setSuperFooter(int device, const char* text);

/* ---- Graphic headers ---------------------------------------------------- */

/*
 * Loads a one-bit BMP file (Windows-1250 name) and keeps its four printer
 * encodings under imageIndex in the device object; sends nothing and takes
 * no device lock (do not prepare while another thread runs a graphic
 * command). An index that already holds data keeps it. Returns 0, -10201
 * (file not loadable, or no open link), -10104 (not one bit per pixel).
 * Writes "Path: <name>" and "OK" lines to standard output.
 */
SKARN_API int prepareGraphicHeader(int imageIndex, const char* fileName);
SKARN_API int prepareGraphicHeader_inverse(int imageIndex, const char* fileName, int inverse);
/*
 * Graphic header loads: raster (0xD0), band (0xD2) and RAM (0xD1) encodings;
 * the data follows the frame as upload blocks. A missing entry uploads four
 * zero bytes (loadRAMBitMap: nothing). loadGHNV does nothing for imageCount
 * above 6 or below 0 and returns the upload's code when an upload fails;
 * loadGHNV2 sends one frame per prepared image from 1 to imageCount.
 */
SKARN_API int loadGHMMC(int device, int imageNumber, int leftSpacing);
SKARN_API int loadGHMMC1(int device, int imageNumber, int leftSpacing);
SKARN_API int loadGHNV(int device, int imageCount, int leftSpacing1, int leftSpacing2, int leftSpacing3,
                       int leftSpacing4, int leftSpacing5, int leftSpacing6, int printLogoAfterPrint);
SKARN_API int loadGHNV2(int device, int imageCount, int leftSpacing1, int leftSpacing2, int leftSpacing3,
                        int leftSpacing4, int leftSpacing5, int leftSpacing6, bool printLogoAfterPrint);
SKARN_API int loadRAMBitMap(int device, int leftSpacing, bool printLogoAfterPrint);
/* Prints caller data (0xDE): imageDataByteSize bytes, or four zero bytes when it is 0 or negative. */
SKARN_API int printGraphic(int device, int printType, int graphicIndex, const char* imageData, int imageDataByteSize);

/* ---- Report and journal printing ---------------------------------------- */

/* Report by type and number (0x50); journal by type and number (0x51). */
SKARN_API int printReport(int device, char reportType, int reportNumber);
SKARN_API int printReport_str(int device, const char* reportType, int reportNumber);
SKARN_API int printJournal(int device, char journalType, int journalNumber);
SKARN_API int printJournal_str(int device, const char* journalType, int journalNumber);
/*
 * Structured journal by dates (0x57, D1: 0x5A), closure numbers (0x58, Z1: 0x5B;
 * numbers sent with at least four digits) or one receipt (0x59).
 */
SKARN_API int printJournalStructD(int device, char journalType, const char* dateFrom, const char* dateTo);
SKARN_API int printJournalStructD_str(int device, const char* journalType, const char* dateFrom, const char* dateTo);
SKARN_API int printJournalStructD1(int device, const char* journalType, const char* dateFrom, const char* dateTo);
SKARN_API int printJournalStructZ(int deviceNumber, int numberFrom, int numberTo);
SKARN_API int printJournalStructZ1(int deviceNumber, const char* docType, int numberFrom, int numberTo);
SKARN_API int printJournalStructU(int deviceNumber, const char* paragonSn);
/* Yearly closure (0x52, one field). */
SKARN_API int printYearlyClosure(int deviceNumber, const char* password);
/* Interval report by dates (0x52, three fields) or closure numbers (0x53). */
SKARN_API int printIntervalFPD(int device, int printType, const char* dateFrom, const char* dateTo);
SKARN_API int printIntervalFPC(int device, int printType, int numberFrom, int numberTo);
/* Archive database commands (0x80..0x83): texts are never code-page converted. */
SKARN_API int validateArchiveDb(int device, const char* archiveDbName);
SKARN_API int printJournalStructDArchive(int device, char journalType, const char* dateFrom, const char* dateTo,
                                         const char* archiveDbName);
SKARN_API int printJournalStructUArchive(int device, const char* paragonSn, const char* journalType);
SKARN_API int printIntervalFPDArchive(int device, int printType, const char* dateFrom, const char* dateTo,
                                      const char* journalType);

/* ---- Queries ------------------------------------------------------------ */

/*
 * One device variable (0x92). The answer loses its final CR LF (or LF CR);
 * an answer of two bytes or fewer gives an empty text. The buffer form copies
 * it with a terminating zero when it fits, else leaves an empty text. The call
 * log line is written after the answer. getVariableStr returns a text valid
 * until its next call, or "Error" when the query fails.
 */
SKARN_API int getVariable(int device, const char* variableCode, char* result, int resultSize);
SKARN_API int getVariableResultObject(int device, const char* variableCode, SkarnResultObject* result);
SKARN_API const char* getVariableStr(int device, const char* variableCode);

/*
 * The last receipt (0x93). The buffer form copies min(answer, bufferSize)
 * bytes, zero bytes as blanks, without a terminator.
 */
SKARN_API int getLastParagon(int device, char* buffer, int bufferSize);
SKARN_API int getLastParagonResultObject(int device, SkarnResultObject* result);

/* Interval summaries by dates (0x9C) or closure numbers (0x9D); text copy as getVariable. */
SKARN_API int getIntervalFPD(int device, int printType, const char* dateFrom, const char* dateTo, char* result,
                             int resultSize);
SKARN_API int getIntervalFPC(int device, int printType, int numberFrom, int numberTo, char* result, int resultSize);

/*
 * Journals. Byte-copy forms copy the whole answer when it fits (no
 * terminator, rest untouched) and fill the buffer with zero bytes when it does
 * not; getJournal_str_count stores the answer's full length in *count. The
 * getJournalStructD buffer forms write zero bytes as blanks and add a zero
 * byte when there is room; their result-object forms append one zero byte.
 * File forms create or empty the file (Windows-1250 name) and return -10201
 * when it cannot be written; getJournalStructZ1_tofile and saveJournalToFile
 * open the file before anything is sent.
 */
SKARN_API int getJournal(int device, char* buffer, int bufferSize);
SKARN_API int getJournal_ResultObject(int device, SkarnResultObject* result);
SKARN_API int getJournal_str_tofile(int device, const char* fileName);
SKARN_API int getJournal_str_count(int device, char* buffer, int bufferSize, int* count);
SKARN_API int getJournalStructD(int device, char journalType, const char* dateFrom, const char* dateTo, char* buffer,
                                int bufferSize);
SKARN_API int getJournalStructD_ResultObject(int device, char journalType, const char* dateFrom, const char* dateTo,
                                             SkarnResultObject* result);
SKARN_API int getJournalStructD_str(int device, const char* journalType, const char* dateFrom, const char* dateTo,
                                    char* buffer, int bufferSize);
SKARN_API int getJournalStructD_Str_ResultObject(int device, const char* journalType, const char* dateFrom,
                                                 const char* dateTo, SkarnResultObject* result);
SKARN_API int getJournalStructD_str_tofile(int device, const char* journalType, const char* dateFrom,
                                           const char* dateTo, const char* fileName);
SKARN_API int getJournalStructD1(int device, const char* journalType, const char* dateFrom, const char* dateTo,
                                 char* buffer, int bufferSize);
SKARN_API int getJournalStructD1_ResultObject(int device, const char* journalType, const char* dateFrom,
                                              const char* dateTo, SkarnResultObject* result);
SKARN_API int getJournalStructD1_tofile(int device, const char* journalType, const char* dateFrom, const char* dateTo,
                                        const char* fileName);
SKARN_API int getJournalStructZ(int device, int numberFrom, int numberTo, char* buffer, int bufferSize);
SKARN_API int getJournalStructZ_ResultObject(int device, int numberFrom, int numberTo, SkarnResultObject* result);
SKARN_API int getJournalStructZ_tofile(int device, int numberFrom, int numberTo, const char* fileName);
SKARN_API int getJournalStructZ1(int device, const char* docType, int numberFrom, int numberTo, char* buffer,
                                 int bufferSize);
SKARN_API int getJournalStructZ1_ResultObject(int device, const char* docType, int numberFrom, int numberTo,
                                              SkarnResultObject* result);
SKARN_API int getJournalStructZ1_tofile(int device, const char* docType, int numberFrom, int numberTo,
                                        const char* fileName);
SKARN_API int getJournalStructU(int device, const char* paragonSn, char* buffer, int bufferSize);
SKARN_API int getJournalStructU_ResultObject(int device, const char* paragonSn, SkarnResultObject* result);
SKARN_API int getJournalStructU_tofile(int device, const char* paragonSn, const char* fileName);
SKARN_API int saveJournalToFile(int device, char journalType, int journalNumber, const char* journalFile);
SKARN_API int saveJournalToFile_str(int device, const char* journalType, int journalNumber, const char* journalFile);

/* ---- Service commands --------------------------------------------------- */

/* Barcode (0x37) and its print parameters (0xD5). */
SKARN_API int printBC(int device, int codeType, const char* code);
SKARN_API int setBCparm(int device, int textPosition, int textFont, int height, int width);
/* Printer columns (0xD8), printer parameter (0xD6), printer speed (0xB4). */
SKARN_API int setPRNcolumns(int device, int width);
SKARN_API int setPParameter(int device, const char* password, int paramType, int value);
SKARN_API int setPRNBd(int device, int baud);
/* Closes the journal card (0xF7). */
SKARN_API int closeELJcard(int device);
/* Display and inspection settings (0xDA, 0xDB, 0xF9). */
SKARN_API int setDeltaSI(int device, const char* password, int deltaSI);
SKARN_API int setDispF(int device, const char* password, int dispF, int dispT, const char* parameter);
SKARN_API int inspectionE1(int device, const char* password, int deltaSI);
/* Verifies a closure's check sum (0xF5). */
SKARN_API int verifyCRCELJ(int device, int closureNumber);
/* Free identifier (0x38), printed when print is true. */
SKARN_API int freeID(int device, bool print, const char* freeID);
/* Software reset (0x77), backup restore (0x78), test command (0x7A). */
SKARN_API int swReset(int device, const char* password);
SKARN_API int restoreBCKP(int device, const char* password);
SKARN_API int testOstrelFM(int device, const char* password, int value);
/*
 * A backup page (0x79) or the RAM image (0x7B). The buffer forms copy the
 * answer to the start of the buffer when it fits (no terminator) and zero the
 * buffer when it does not. The file forms create or empty the file first
 * (-10201 and nothing sent when it cannot be opened; -10201 when it cannot be
 * written).
 */
SKARN_API int getBCKP(int device, const char* password, int page, void* buffer, int bufferSize);
SKARN_API int saveBCKP(int device, const char* password, int page, const char* filePath);
SKARN_API int getRAMMP(int device, const char* password, void* buffer, int bufferSize);
SKARN_API int saveRAMMP(int device, const char* password, const char* filePath);

/* ---- eKasa receipt commands --------------------------------------------- */

/* Buyer's identification (0xCB). */
SKARN_API int setClientID(int device, const char* number, int type);
/* Paragon number and date-time "ddmmYYYYHHMMSS" of a receipt issued outside the register (0xCA). */
SKARN_API int printIssuedParagon(int device, int orderNumber, const char* dateTime);
/* Invoice number (0xC9), internal transaction id (0xAE), correction of a document (0x95). */
SKARN_API int setInvoiceNumber(int device, const char* invoiceNumber);
SKARN_API int setTransactionID(int device, const char* internalCode);
SKARN_API int opravaDokladu(int device, const char* errCode);
/* Redeemed voucher (0xC0) and deducted down payment (0xB3); amounts with 2 decimals. */
SKARN_API int redeemVoucher(int device, const char* title, double amount, char vat, double price,
                            const char* voucherNumber);
SKARN_API int redeemVoucher_str(int device, const char* title, const char* amount, const char* vat, const char* price,
                                const char* voucherNumber);
SKARN_API int deductDownPayment(int device, const char* title, double amount, char vat, double price);
SKARN_API int deductDownPayment_str(int device, const char* title, const char* amount, const char* vat,
                                    const char* price);
/* Setting v48 (0xA4): the plain form sends the character '0' + v48. */
SKARN_API int setV48(int device, const char* password, char v48);
SKARN_API int setV48_str(int device, const char* password, const char* v48);
/* Seller's identification (0x96). */
SKARN_API int setSellerID(int device, const char* number, char type);
SKARN_API int setSellerID_str(int device, const char* number, const char* type);
/* Description of the 0 % VAT rate (0x9E). */
SKARN_API int Popis0DPH(int device, char type);
SKARN_API int Popis0DPH_str(int device, const char* type);
/*
 * Identifiers of a receipt (0xAF). The buffer forms copy the answer text with
 * a terminating zero when it fits, else leave an empty text.
 */
SKARN_API int getParagonIDs(int device, char inputType, const char* input, char* buffer, int bufferSize);
SKARN_API int getParagonIDs_ResultObject(int device, char inputType, const char* input, SkarnResultObject* result);
SKARN_API int getParagonIDs_str(int device, const char* inputType, const char* input, char* buffer, int bufferSize);
SKARN_API int getParagonIDs_str_ResultObject(int device, const char* inputType, const char* input,
                                             SkarnResultObject* result);
/* QR code parameters (0xEC) and print (0xED, the text follows as upload blocks). */
SKARN_API int setQRparm(int device, int model, int moduleWidth, int errorCorrectionLevel, int leftMargin,
                        int viewMode);
SKARN_API int printQRCode(int device, const char* text);

/* ---- eKasa configuration and transmission (texts never converted) ------- */

/* Sale location (0xCC): GPS with ten decimals, a postal address, or a description. */
SKARN_API int setLocationGPS(int device, double vertX, double vertY);
SKARN_API int setLocationAddress(int device, const char* municipality, const char* street, const char* number,
                                 const char* subNumber, const char* zip);
SKARN_API int setLocationOther(int device, const char* description);
/* E-mail address for the receipt being issued (0xA7); mail settings (0xA6). */
SKARN_API int setEmail(int device, const char* email);
SKARN_API int setSMTP(int device, const char* type, const char* ipAddress, short port, const char* localDir);
/* Authentication data file and its password (0xA3); taxpayer data file (0xA1). */
SKARN_API int setAutKey(int device, const char* password, const char* filePath);
SKARN_API int setSubjectIDData(int device, const char* filePath);
/* Interface of the protected data storage (0xCD). */
SKARN_API int setPCHDU(int device, char interfaceType, const char* interfaceTitle);
SKARN_API int setPCHDU_str(int device, const char* interfaceType, const char* interfaceTitle);
/* Unsent packets: print (0xA8), send (0xA2); synchronise (0x8E); last packets (0x8D); clear errors (0xE2). */
SKARN_API int printUnsentSFSpackets(int device);
SKARN_API int sendUnsentSFSpacket(int device);
SKARN_API int synchronizationToPPEKK(int device);
SKARN_API int getLastTransactionPackets(int device, int transactionCount);
SKARN_API int clearErrorStates(int device);

#ifdef __cplusplus
}
#endif

#endif
