#pragma once
// SHA-256 of everything consumed, as 64 lowercase hexadecimal characters: file hashes, chunk,
// layer and playable identities, and the names of the products' named semaphores. Text is fed
// with ConsumeRawUTF8String, whole files with HashFile.

#include "krcommon/CDataConsumerWithSimpleBuffer.h"
#include "krcommon/CKRString.h"

#include <openssl/evp.h>

#include <cstdint>
#include <memory>

// Finish a digest into szBuffer as lowercase hexadecimal text ended by a NUL (41, 65, 97 or
// 129 bytes) and return szBuffer. A null buffer only resets the context and gives null.
char* SHA1_EndHex(EVP_MD_CTX* pContext, char* szBuffer);
char* SHA256_EndHex(EVP_MD_CTX* pContext, char* szBuffer);
char* SHA384_EndHex(EVP_MD_CTX* pContext, char* szBuffer);
char* SHA512_EndHex(EVP_MD_CTX* pContext, char* szBuffer);

class CSHA256Hasher : public CDataConsumerWithSimpleBuffer
{
public:
    CSHA256Hasher();
    ~CSHA256Hasher() override;
    CSHA256Hasher(const CSHA256Hasher&) = delete;
    CSHA256Hasher& operator=(const CSHA256Hasher&) = delete;

    // Begins a digest; refused while one runs. The byte counter and the last hash stay.
    bool StartHashing();
    // Finishes the running digest into the hash text; without one it does nothing.
    bool FinishHashing();
    // The text of the last finished digest, empty before the first.
    const CKRString& GetHash() const { return m_strHash; }

    std::uint64_t GetBytesConsumed() const override { return m_uiBytesConsumed; }
    bool ConsumeData(const void* pvData, std::uint32_t byteCount) override;

    // The hash of a file's whole content; rStrHash is left as it was on failure.
    static bool HashFile(const CKRString& rStrFilename, CKRString& rStrHash);

private:
    struct ContextDeleter
    {
        void operator()(EVP_MD_CTX* pContext) const { EVP_MD_CTX_free(pContext); }
    };

    std::uint64_t m_uiBytesConsumed = 0;
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> m_pOper;
    CKRString m_strHash;
};
