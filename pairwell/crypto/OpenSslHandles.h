#pragma once

// Owning handles for the OpenSSL objects the nearby channel builds: each C
// handle is owned from the line that creates it.

#include <memory>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace pairwell::crypto {

template <auto Free> struct FreeWith
{
    void operator()(auto *p) const noexcept { Free(p); }
};

using BigNum = std::unique_ptr<BIGNUM, FreeWith<&BN_clear_free>>;
using BnContext = std::unique_ptr<BN_CTX, FreeWith<&BN_CTX_free>>;
using EcGroup = std::unique_ptr<EC_GROUP, FreeWith<&EC_GROUP_free>>;
using EcPoint = std::unique_ptr<EC_POINT, FreeWith<&EC_POINT_free>>;
using PKey = std::unique_ptr<EVP_PKEY, FreeWith<&EVP_PKEY_free>>;
using PKeyContext = std::unique_ptr<EVP_PKEY_CTX, FreeWith<&EVP_PKEY_CTX_free>>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, FreeWith<&OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, FreeWith<&OSSL_PARAM_free>>;
using Certificate = std::unique_ptr<X509, FreeWith<&X509_free>>;
using Name = std::unique_ptr<X509_NAME, FreeWith<&X509_NAME_free>>;
using Integer = std::unique_ptr<ASN1_INTEGER, FreeWith<&ASN1_INTEGER_free>>;
using SslContext = std::unique_ptr<SSL_CTX, FreeWith<&SSL_CTX_free>>;
using Ssl = std::unique_ptr<SSL, FreeWith<&SSL_free>>;

} // namespace pairwell::crypto
