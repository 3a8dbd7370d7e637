/*
 * Turns a finished OpenSSL digest into lowercase hex text, and runs one SHA-256 digest at a time
 * over data fed in pieces. StartHashing creates and initialises the context, ConsumeData adds
 * bytes to it, and FinishHashing finishes it into m_strHash and frees it. A new digest needs
 * StartHashing again. HashFile runs the three steps on a local hasher and copies the text out only
 * when all of them worked.
 */
#include "krcommon/CSHA256Hasher.h"

#include "krcommon/CLogger.h"
#include "krcommon/Verify.h"

namespace {

char* DigestEndHex(EVP_MD_CTX* pContext, char* szBuffer, unsigned int uiDigestSize)
{
    if (szBuffer == nullptr)
    {
        EVP_MD_CTX_reset(pContext);
        return nullptr;
    }
    static const char HEX_DIGITS[] = "0123456789abcdef";
    unsigned char aDigest[EVP_MAX_MD_SIZE];
    unsigned int uiSize = 0;
    // The length check makes a mismatched width fail. A SHA-256 context finished through
    // SHA1_EndHex gives 32 bytes, not 20, so the buffer becomes empty text and null is returned.
    if (EVP_DigestFinal_ex(pContext, aDigest, &uiSize) != 1 || uiSize != uiDigestSize)
    {
        szBuffer[0] = '\0';
        return nullptr;
    }
    for (unsigned int i = 0; i < uiSize; ++i)
    {
        // Each byte becomes two characters, high nibble first: 0xA7 gives "a7". A 32-byte digest
        // therefore fills 64 characters and its NUL goes at index 64.
        szBuffer[2 * i] = HEX_DIGITS[aDigest[i] >> 4];
        szBuffer[2 * i + 1] = HEX_DIGITS[aDigest[i] & 0x0F];
    }
    szBuffer[2 * uiSize] = '\0';
    return szBuffer;
}

} // namespace

char* SHA1_EndHex(EVP_MD_CTX* pContext, char* szBuffer)
{
    return DigestEndHex(pContext, szBuffer, 20);
}

char* SHA256_EndHex(EVP_MD_CTX* pContext, char* szBuffer)
{
    return DigestEndHex(pContext, szBuffer, 32);
}

char* SHA384_EndHex(EVP_MD_CTX* pContext, char* szBuffer)
{
    return DigestEndHex(pContext, szBuffer, 48);
}

char* SHA512_EndHex(EVP_MD_CTX* pContext, char* szBuffer)
{
    return DigestEndHex(pContext, szBuffer, 64);
}

CSHA256Hasher::CSHA256Hasher() = default;

CSHA256Hasher::~CSHA256Hasher()
{
    KR_CALL_FAILED(FinishHashing());
}

bool CSHA256Hasher::StartHashing()
{
    if (KR_IS_FALSE(m_pOper == 0))
        return false;
    // The context is moved into m_pOper only after it was initialised. On failure the unique_ptr
    // frees it and no digest counts as running.
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> spOper(EVP_MD_CTX_new());
    if (KR_CREATION_FAILED(spOper.get()))
        return false;
    if (KR_CALL_FAILED(EVP_DigestInit_ex(spOper.get(), EVP_sha256(), nullptr) == 1))
        return false;
    m_pOper = std::move(spOper);
    return true;
}

bool CSHA256Hasher::ConsumeData(const void* pvData, std::uint32_t byteCount)
{
    // An empty piece succeeds even when no digest runs.
    if (byteCount == 0)
        return true;
    if (KR_IS_NULL(m_pOper) || KR_HANDED_IN_NULL(pvData) || KR_IS_FALSE(!IsConsumerBufferLocked()))
        return false;
    if (KR_CALL_FAILED(EVP_DigestUpdate(m_pOper.get(), pvData, byteCount) == 1))
        return false;
    m_uiBytesConsumed += byteCount;
    return true;
}

bool CSHA256Hasher::FinishHashing()
{
    if (!m_pOper)
        return true;
    if (KR_IS_FALSE(!IsConsumerBufferLocked()))
        return false;
    char szHash[2 * 32 + 1];
    const bool bFinished = SHA256_EndHex(m_pOper.get(), szHash) != nullptr;
    // The context is dropped whether or not finishing worked, so StartHashing can run again. On
    // failure m_strHash keeps the text of the previous digest.
    m_pOper.reset();
    if (KR_IS_FALSE(bFinished))
        return false;
    m_strHash = szHash;
    return true;
}

bool CSHA256Hasher::HashFile(const CKRString& rStrFilename, CKRString& rStrHash)
{
    CSHA256Hasher hasher;
    if (KR_CALL_FAILED(hasher.StartHashing()))
        return false;
    if (KR_CALL_FAILED(hasher.ConsumeFile(rStrFilename)))
        return false;
    if (KR_CALL_FAILED(hasher.FinishHashing()))
        return false;
    rStrHash = hasher.GetHash();
    return true;
}
