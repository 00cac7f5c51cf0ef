# libcrypto: the cipher and digest of the stored proxy passwords.
find_package(OpenSSL REQUIRED)
target_link_libraries(${tgt} PUBLIC OpenSSL::Crypto)
# OpenSSL's libcrypto for the encrypted data files and signed containers,
# libpng for the PNG pictures.
find_package(OpenSSL REQUIRED)
find_package(PNG REQUIRED)
target_link_libraries(${tgt} PUBLIC OpenSSL::Crypto PNG::PNG)
