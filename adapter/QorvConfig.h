#pragma once
// The adapter's own settings, kept in "qorvcfg.ini" beside the program.

#include <array>
#include <cstdint>
#include <string>

namespace Qorv {

/// The service password of the fiscal module when the settings file names none.
inline constexpr const char* kDefaultServicePassword = "Mkrat992";

/// Plain settings structure; other parts read and assign its fields directly, under the
/// adapter's lock (Wrapper::lock) while requests may run.
struct Config {
    std::string host;
    std::string cfgPass;
    std::string port;
    std::array<int32_t, 4> barcodeParams{};
    bool configured = false;
    bool localhost = false;
    bool payer = false;
    int16_t devNum = 0;
    int16_t rowNum = 0;
    int16_t graphicHeader = 0;
    uint32_t baud = 0;
    uint32_t readTimeout = 0;
    uint32_t connTimeout = 0;
    uint32_t startupDelay = 0;
    int32_t printerType = 0;
    bool loaded = false;

    /// The one settings object, loaded; saved at normal program end.
    static Config& instance();
    /// Fills the fields from the file, once per run; rewrites the file in its own form.
    void load();
    /// Writes every key but "cfgPass"; other sections and keys pass through. The file is
    /// owner-only (it holds "cfgPass"); a text holding CR or LF leaves the file as it was.
    void save();
    /// The settings file: the program folder and "qorvcfg.ini".
    static std::string filePath();

    Config() = default;
    ~Config();
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;
};

/// "0x02,0x01,0x28,0x02": each value in lower-case hexadecimal with at least two digits; a
/// negative value as the eight digits of its 32-bit two's complement.
std::string barcodeParamsText(const std::array<int32_t, 4>& params);

}  // namespace Qorv
