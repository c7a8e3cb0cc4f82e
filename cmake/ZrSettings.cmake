# Build settings that stand for values the program has built in (see README, "Build settings").
# Set them with -D<NAME>=<value> when configuring; the defaults are meant for a first start only.

set(ZR_SCRAMBLE_KEY "759df57a2eee5c10" CACHE STRING
    "8-byte key (16 hex digits) that scrambles the EET and e-mail passwords in config.ini")
set(ZR_DEFAULT_EET_PASSWORD "uh8C+mkHwlyThWH5yNd/LQ==" CACHE STRING
    "Stored (scrambled, Base64) form of the default EET password; must unscramble with ZR_SCRAMBLE_KEY")
set(ZR_DEFAULT_DIGEST_ADMIN "jGl25bVBBBW96Qi9Te4V37Fnqchz/Eu4qB9vKrRIqRg=" CACHE STRING
    "Base64 SHA-256 digest of the default password of user 0 (Admin)")
set(ZR_DEFAULT_DIGEST_MANAGER "buSkac1OkQU4R/XT/LYdvMkejw7xC+d0jaTEobo4LRc=" CACHE STRING
    "Base64 SHA-256 digest of the default password of user 1 (Manager)")
set(ZR_DEFAULT_DIGEST_USER "BPiZbadjt6lpsQKO4wB1aerzpjVIbdqyEdUSyFud+Ps=" CACHE STRING
    "Base64 SHA-256 digest of the default password of user 2 (User)")
set(ZR_EKASA_SERVER_URL "https://ekasa.financnasprava.sk/mdu/soap/services/v2" CACHE STRING
    "Default production eKasa web-service URL")
set(ZR_EKASA_TEST_SERVER_URL "https://ekasa-cert.financnasprava.sk/mdu/soap/services/v2" CACHE STRING
    "Default test eKasa web-service URL")

if(NOT ZR_SCRAMBLE_KEY MATCHES "^[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]$")
    message(FATAL_ERROR "ZR_SCRAMBLE_KEY must be 16 hexadecimal digits (8 bytes)")
endif()
if(NOT ZR_DEFAULT_EET_PASSWORD MATCHES "^[A-Za-z0-9+/]*=*$")
    message(FATAL_ERROR "ZR_DEFAULT_EET_PASSWORD must be Base64 text")
endif()
foreach(var ZR_DEFAULT_DIGEST_ADMIN ZR_DEFAULT_DIGEST_MANAGER ZR_DEFAULT_DIGEST_USER)
    string(LENGTH "${${var}}" length)
    if(NOT length EQUAL 44 OR NOT "${${var}}" MATCHES "^[A-Za-z0-9+/]+=$")
        message(FATAL_ERROR "${var} must be the 44-character Base64 text of a SHA-256 digest")
    endif()
endforeach()
foreach(var ZR_EKASA_SERVER_URL ZR_EKASA_TEST_SERVER_URL)
    if("${${var}}" MATCHES "[\"\\\\]")
        message(FATAL_ERROR "${var} must not hold quotes or backslashes")
    endif()
endforeach()

# The key as a C initialiser: 0x75, 0x9d, ...
string(REGEX REPLACE "([0-9A-Fa-f][0-9A-Fa-f])" "0x\\1, " ZR_SCRAMBLE_KEY_BYTES "${ZR_SCRAMBLE_KEY}")

# The crypto libraries the program loads at start-up, by their system names only.
set(ZR_CRYPTO_LIBRARY "libcrypto.so.3" CACHE STRING "System name (soname) of the crypto library loaded at start-up")
set(ZR_SSL_LIBRARY "libssl.so.3" CACHE STRING "System name (soname) of the TLS library loaded at start-up")
foreach(var ZR_CRYPTO_LIBRARY ZR_SSL_LIBRARY)
    if(NOT "${${var}}" MATCHES "^lib[A-Za-z0-9_.+-]+\\.so(\\.[0-9]+)*$")
        message(FATAL_ERROR "${var} must be a library's system name such as libcrypto.so.3, never a path")
    endif()
endforeach()

set(ZR_MAKER_NAME "TOLMAR" CACHE STRING
    "The maker's name in capital letters, as the information window shows it")
set(ZR_WEBINFO_HOST "" CACHE STRING
    "Host (and optional :port) of the web-information page, reached over https")
if(NOT ZR_WEBINFO_HOST MATCHES "^([A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]+)?)?$")
    message(FATAL_ERROR "ZR_WEBINFO_HOST must be a host name or address with an optional :port")
endif()
if(ZR_MAKER_NAME MATCHES "[\"\\\\]")
    message(FATAL_ERROR "ZR_MAKER_NAME must not hold a quote or a backslash")
endif()
