# Identity data, authentication data and the PKCS#12 keystore.
list(APPEND EKASA_SOURCES
    Auth.cpp
    IdentityData.cpp
    Pkcs12Certificate.cpp
)
