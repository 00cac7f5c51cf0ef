# libcrypto for the MD5 digest by which meshes are recognised.
find_package(OpenSSL REQUIRED)
target_link_libraries(${tgt} PUBLIC OpenSSL::Crypto)
