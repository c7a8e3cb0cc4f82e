# eKasa identity, authentication files and PKCS#12 keystores; the keystores and XML files are
# made by the tests (tests/support).
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)

zr_test(ekasa_identity_tests SOURCES
    AuthTest.cpp
    IdentityDataTest.cpp
    Pkcs12CertificateTest.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/EKasaXmlFixture.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/Pkcs12Fixture.cpp
    LIBS ekasa OpenSSL::Crypto)
