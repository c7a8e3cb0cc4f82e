/*
 * Reads a device variable as one text separated by ';' and turns its fields into typed values.
 * getFields fetches the answer through getVariableResultObj and cuts it with split; the get
 * template picks one field and hands it to a convert specialization. Nothing is cached, so several
 * fields of the same answer need one getFields call followed by convert or toArray.
 */
#include "adapter/GetVarWrapper.h"

#include <cctype>
#include <charconv>

#include "adapter/FunctionWrap.h"
#include "adapter/ResultObject.h"
#include "adapter/Wrapper.h"
#include "skarn/skarn.h"
#include "skarn/skarn_commands.h"

namespace Qorv {

namespace {

std::size_t skipBlanks(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    return i;
}

}  // namespace

std::vector<std::string> split(const std::string& text, char delimiter)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        // Reached for the empty text and right after a final delimiter: "a;" gives "a" and "". The
        // result therefore has at least one piece.
        if (start == text.size()) {
            pieces.emplace_back();
            break;
        }
        std::size_t next = text.find(delimiter, start);
        if (next == std::string::npos) {
            pieces.push_back(text.substr(start));
            break;
        }
        pieces.push_back(text.substr(start, next - start));
        start = next + 1;
    }
    return pieces;
}

GetVarWrapper::ConversionError::ConversionError(const std::string& field, const std::string& typeName)
    : Error("Cannot convert '" + field + "' to '" + typeName + "'")
{
}

std::string GetVarWrapper::getVariableResultObj(const char* code)
{
    ResultObjectPtr result = makeResultObject();
    // The device number is bound by reference and read again at every attempt. The result object
    // must outlive the request, as its text is taken only after the executor returns.
    Action<const int32_t&, const char*, SkarnResultObject*> request("getVariableResultObj", &::getVariableResultObject,
                                                                    deviceNumber_, code, result.get());
    request.question = true;
    if (corrective_)
        wrapper_->exec(request);
    else
        wrapper_->execInner(request);
    return resultText(result.get());
}

std::vector<std::string> GetVarWrapper::getFields(const char* code)
{
    return split(getVariableResultObj(code), ';');
}

template <>
int GetVarWrapper::convert<int>(const std::string& field)
{
    std::size_t i = skipBlanks(field);
    // from_chars accepts '-' but no '+', so one '+' is skipped here. "+-5" keeps its '+' and
    // fails.
    if (i < field.size() && field[i] == '+' && i + 1 < field.size() && field[i + 1] != '-')
        ++i;
    int value = 0;
    const char* begin = field.data() + i;
    auto [stop, ec] = std::from_chars(begin, field.data() + field.size(), value);
    // Text after the digits is ignored: "12;x" cut to "12 x" gives 12. A number beyond int sets ec
    // and ends in ConversionError.
    if (stop != begin && ec == std::errc())
        return value;
    if (field == "null")
        return 0;
    throw ConversionError(field, "int");
}

template <>
bool GetVarWrapper::convert<bool>(const std::string& field)
{
    // Longer fields match by their beginning after blanks, so " true1" is true, while "01" throws.
    if (field.size() >= 2) {
        const std::string word = field.substr(skipBlanks(field));
        if (word.compare(0, 4, "true") == 0)
            return true;
        if (word.compare(0, 5, "false") == 0)
            return false;
    } else if (field == "0") {
        return false;
    } else if (field == "1") {
        return true;
    }
    throw ConversionError(field, "bool");
}

}  // namespace Qorv
