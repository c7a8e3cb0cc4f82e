/*
 * Builds the exceptions for failed module requests and the texts they show. InvalidResponseError
 * holds the request and its result code; the more specific errors hand it a code and add their own
 * detail, such as a state or a PPEK code that ppekMessage translates. Some texts are put together
 * in the constructor, others only when what() is called, and those are kept in buffer_ so that the
 * returned pointer outlives the call. isNullText stands apart and tests whether a text means "no
 * value".
 */
#include "adapter/QorvErrors.h"

#include <array>

namespace Qorv {

namespace {

// The position is the meaning: the text for code n stands at index n - 1. Codes 34 and 36 have the
// same text, and both entries must stay or every later code would shift. A new entry at the end
// also needs the array size and the upper limit in ppekMessage raised.
const std::array<const char*, 53> kPpekMessages = {
    "už je vytvorená inštancia s inou databázou",
    "nepodarilo sa inicializovať databázu",
    "nepodarilo sa inicializovať CHDÚ",
    "nepodarilo sa inicializovať tlačiareň",
    "pokus o spracovanie nepodporovanej správy",
    "komunikácia s PPEKK pre iné UUID (pokus o hacknutie systému)",
    "nedá sa pripojiť k CHDÚ",
    "v CHDÚ sa nenašli dáta",
    "v CHDÚ sú údaje v zlom tvare",
    "CHDÚ nie je konfigurované",
    "chyba pri práci s databázou",
    "nedá sa šifrovať práca s databázou",
    "chyba pri generovaní tlače",
    "chyba dĺžky parametra",
    "nastavovací parameter neexistuje, alebo je jeho hodnota zlá",
    "nepodporovaná sekvencia",
    "neplatná sadzba DPH",
    "zle vypočítané hodnoty DPH pre doklad",
    "chyba v komunikačnom module na SFS",
    "SFS vrátilo chybu odoslanej správy",
    "chyba pri práci s CFG",
    "nie sú nahraté autentifikačné údaje",
    "tlačiareň nie je pripravená",
    "interná chyba pri spracovaní aplikácie",
    "zle zadané množstvo",
    "zle zadaná jednotková cena",
    "zle zadaná cena za položku",
    "zlé identifikačné údaje",
    "zlé autentifikačné heslo",
    "je viac rovnakých kategórií DPH pre jednu sadzbu",
    "údaje na CHDÚ a PPEKK sú rôzne",
    "zlý formát autnetifikačných údajov",
    "neplatný certifikát autentifikačných údajov",
    "DIČ, DKP nesedia pre toto CHDÚ",
    "zlý formát identifikačných údajov",
    "DIČ, DKP nesedia pre toto CHDÚ",
    "chyba pri párovaní opravovanej a pokazenej transackcie",
    "zlé použitie JÚP",
    "nepodarilo sa vygenerovať swid",
    "zabudnuté",
    "CHDÚ bolo odpojené počas normálneho režimu komunikácie",
    "pokus o synchronizáciu medzi PPEKK a CHDÚ, keď to nie je možné",
    "chyba komunikácie s CHDÚ",
    "CHDÚ prekročilo timeout na vykonanie operácie",
    "chyba upgrade CHDÚ",
    "PPEKK nemá nič na opravenie, hoci žiadate o opravný doklad",
    "požíva sa dátum vytvorenia dokladu skorší ako je povolené",
    "parameter k oprave zápisu je nesprávny",
    "zlý inicializačný string",
    "je vyžadovaná aspoň jedna položka",
    "chyba časového pásma",
    "niektorý z parametrov príkazu je nesprávny",
    "chyba ukladania config súboru, bol vykonaný rollback",
};

}  // namespace

// Code 17 reads index 16, "neplatná sadzba DPH". Zero, negative codes and codes above 53 get the
// fixed English sentence, so the table is never read out of bounds.
std::string ppekMessage(int32_t ppekCode)
{
    if (ppekCode >= 1 && ppekCode <= 53)
        return kPpekMessages[static_cast<std::size_t>(ppekCode - 1)];
    return "There is no message defined for given code";
}

InvalidResponseError::InvalidResponseError(const std::string& request, int32_t code)
    : Error("skarn invalid response code: " + std::to_string(code) + " on request: " + request),
      code_(code),
      request_(request)
{
}

// The base gets the fixed code SKARN_INVALID_STATE, so the module's actual state is found only in
// state_.
InvalidStateError::InvalidStateError(const std::string& request, int32_t state)
    : InvalidResponseError(request, SKARN_INVALID_STATE), state_(state), stateRequest_(request)
{
}

// Each call rebuilds buffer_, so a pointer from an earlier call on the same object must not be
// used after a new one.
const char* InvalidStateError::what() const noexcept
{
    buffer_ = "PPEK Invalid state: S" + std::to_string(state_) + "\r\nFunction call: " + stateRequest_ +
              "\r\nWhich supports only following states:\r\n";
    return buffer_.c_str();
}

PPEKSpecificError::PPEKSpecificError(const std::string& request, int32_t ppekCode)
    : InvalidResponseError(request, SKARN_PPEK_SPECIFIC), ppekCode_(ppekCode)
{
}

const char* PPEKSpecificError::what() const noexcept
{
    // The qualified call fetches the text stored at construction; a plain what() would call this
    // override again without end. For PPEK code 25 the added line reads "Translates to code: 25 -
    // zle zadané množstvo".
    buffer_ = std::string(std::runtime_error::what()) + "\r\nTranslates to code: " + std::to_string(ppekCode_) +
              " - " + ppekMessage(ppekCode_);
    return buffer_.c_str();
}

// A link failure has a result code of its own, so it carries a request and a code like an answer
// from the module.
TcpError::TcpError(const std::string& request) : InvalidResponseError(request, SKARN_LINK_FAILURE) {}

const char* TcpError::what() const noexcept
{
    buffer_ = std::string("ZR7700 is unable to communicate with QORV PPEK\r\nError Details(TCP): ") +
              std::runtime_error::what();
    return buffer_.c_str();
}

RangeError::RangeError(const std::string& variable, int64_t index)
    : Error("Function " + variable + " did not return anything at index " + std::to_string(index))
{
}

ReceiptCancelledError::ReceiptCancelledError(const std::string& request, int32_t cause)
    : InvalidResponseError(request, cause), cause_(cause)
{
    // Done in the body because text() reads the request and cause_, which must be set by then.
    buffer_ = Lang::builtIn(text());
}

Lang::Text ReceiptCancelledError::text() const
{
    // The arguments follow the placeholders: the request is %1 and the cause is %2, so a reworded
    // or translated pattern must keep those numbers.
    return Lang::Text{"receiptCancelled",
                      "Receipt cancelled, nothing registered; the bill can be sent again. Request %1 ended with code %2",
                      {request(), std::to_string(cause_)}};
}

ClosingUnconfirmedError::ClosingUnconfirmedError(const std::string& request, int32_t code,
                                                 const std::string& readFailure)
    : InvalidResponseError(request, code)
{
    // readFailure tells why the outcome could not be established; it closes the sentence, after
    // the request and its code.
    buffer_ = "Request " + request + " ended with code " + std::to_string(code) +
              ", and whether the module carried it out is not known: " + readFailure;
}

// The quotes keep an empty answer visible, as ''. The variable and the raw answer are also stored
// apart from the text.
AnswerFormError::AnswerFormError(const std::string& variable, const std::string& answer)
    : Error("The answer to " + variable + " is not in the module's form: '" + answer + "'"), variable_(variable),
      answer_(answer)
{
}

}  // namespace Qorv

// Compares the whole text exactly: "NULL", "00" and " 0" are not null texts. As "0" counts as
// null, a field where zero is a real value can't be tested with this.
bool isNullText(const std::string& text)
{
    return text.empty() || text == "null" || text == "0" || text == "X";
}
