# libcrypto: the cipher and digest of the stored proxy passwords.
find_package(OpenSSL REQUIRED)
target_link_libraries(${tgt} PUBLIC OpenSSL::Crypto)
