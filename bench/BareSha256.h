#pragma once
// The bare side of the hashing benchmarks: OpenSSL's EVP SHA-256 over a file read with read().

#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace benchratio {

inline void BareSha256File(const char* szPath, std::vector<unsigned char>& vecBuffer)
{
    const int nFd = ::open(szPath, O_RDONLY | O_CLOEXEC);
    EVP_MD_CTX* pContext = EVP_MD_CTX_new();
    EVP_DigestInit_ex(pContext, EVP_sha256(), nullptr);
    ssize_t nRead = 0;
    while ((nRead = ::read(nFd, vecBuffer.data(), vecBuffer.size())) > 0)
        EVP_DigestUpdate(pContext, vecBuffer.data(), static_cast<std::size_t>(nRead));
    unsigned char aDigest[EVP_MAX_MD_SIZE];
    unsigned int uiSize = 0;
    EVP_DigestFinal_ex(pContext, aDigest, &uiSize);
    EVP_MD_CTX_free(pContext);
    ::close(nFd);
    benchmark::DoNotOptimize(aDigest);
}

} // namespace benchratio
