#pragma once
// RSA key pairs made by the tests themselves with libcrypto, so that every
// signed fixture is signed here and no private key is kept anywhere.

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <string>
#include <vector>

#include "app/services/Unit_CryptFile.h"
#include "foundation/containers/Unit_Stream.h"

// A new private key in PEM form; Bits 1024 as the containers use.
inline std::string GenerateTestRSAKeyPEM(int Bits = 1024, unsigned Exponent = 65537)
{
    EVP_PKEY_CTX* Ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* Key = nullptr;
    BIGNUM* E = BN_new();
    BN_set_word(E, Exponent);
    bool Ok = Ctx && EVP_PKEY_keygen_init(Ctx) == 1 && EVP_PKEY_CTX_set_rsa_keygen_bits(Ctx, Bits) == 1 &&
              EVP_PKEY_CTX_set1_rsa_keygen_pubexp(Ctx, E) == 1 && EVP_PKEY_keygen(Ctx, &Key) == 1;
    BN_free(E);
    EVP_PKEY_CTX_free(Ctx);
    std::string Pem;
    if (Ok) {
        BIO* Bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(Bio, Key, nullptr, nullptr, 0, nullptr, nullptr);
        char* Data = nullptr;
        long Len = BIO_get_mem_data(Bio, &Data);
        Pem.assign(Data, static_cast<size_t>(Len));
        BIO_free(Bio);
    }
    EVP_PKEY_free(Key);
    return Pem;
}

// Two key pairs per test run are plenty; making them is the slow part.
inline const std::string& TestKeyA()
{
    static const std::string Pem = GenerateTestRSAKeyPEM(1024, 17);
    return Pem;
}
inline const std::string& TestKeyB()
{
    static const std::string Pem = GenerateTestRSAKeyPEM();
    return Pem;
}

inline std::vector<uint8_t> StreamToBytes(const TMemoryStream& S)
{
    return S.Data();
}

inline TMemoryStream BytesToStream(const std::vector<uint8_t>& Bytes)
{
    TMemoryStream S;
    if (!Bytes.empty())
        S.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    S.SetPosition(0);
    return S;
}

template <typename T>
T ReadLE(const std::vector<uint8_t>& B, size_t Offset)
{
    T V{};
    for (size_t i = 0; i < sizeof(T); ++i)
        V = static_cast<T>(V | static_cast<T>(static_cast<T>(B.at(Offset + i)) << (8 * i)));
    return V;
}

inline void WriteLE32(std::vector<uint8_t>& B, size_t Offset, uint32_t V)
{
    for (size_t i = 0; i < 4; ++i)
        B.at(Offset + i) = static_cast<uint8_t>(V >> (8 * i));
}
