#pragma once
// Reads one device variable ("F11", "B51", ...) through the executor and converts its fields.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "adapter/QorvErrors.h"

namespace Qorv {

class Wrapper;

/// The text cut at every delimiter; the empty text and a final delimiter give an empty piece.
std::vector<std::string> split(const std::string& text, char delimiter);

class GetVarWrapper {
public:
    /// A field that does not convert to the asked type.
    class ConversionError : public Error {
    public:
        ConversionError(const std::string& field, const std::string& typeName);
    };

    /// `corrective` false: the request runs without the executor's corrective steps (used by the
    /// executor itself while it builds an error).
    GetVarWrapper(int32_t deviceNumber, Wrapper* wrapper, bool corrective = true)
        : deviceNumber_(deviceNumber), wrapper_(wrapper), corrective_(corrective)
    {
    }

    /// The whole answer, every byte the library reports.
    std::string getVariableResultObj(const char* code);
    std::vector<std::string> getFields(const char* code);

    /// Field `index` of the answer as int, std::string or bool. RangeError when missing.
    template <typename T>
    T get(const char* code, std::size_t index)
    {
        std::vector<std::string> fields = getFields(code);
        if (index >= fields.size())
            throw RangeError(code, static_cast<int64_t>(index));
        if constexpr (std::is_same_v<T, std::string>)
            return fields[index];
        else
            return convert<T>(fields[index]);
    }

    template <typename T>
    static T convert(const std::string& field);

    /// Fields 1 to N of one answer; missing ones empty (or false).
    template <typename T, std::size_t N>
    static std::array<T, N> toArray(const std::vector<std::string>& fields)
    {
        std::array<T, N> values{};
        for (std::size_t k = 0; k < N && k + 1 < fields.size(); ++k) {
            if constexpr (std::is_same_v<T, std::string>)
                values[k] = fields[k + 1];
            else
                values[k] = convert<T>(fields[k + 1]);
        }
        return values;
    }

private:
    int32_t deviceNumber_;
    Wrapper* wrapper_;
    bool corrective_;
};

template <>
int GetVarWrapper::convert<int>(const std::string& field);
template <>
bool GetVarWrapper::convert<bool>(const std::string& field);

}  // namespace Qorv
