/*
 * Checks CSHA256Hasher against known SHA-256 digests and OpenSSL's own EVP results: text fed in
 * pieces, bytes written into a locked consumer buffer, the start, consume and finish order with
 * its error logs, whole-file hashing, and the SHA-1/256/384/512 hex helpers. A hasher must be
 * started before data is consumed, holds its last finished hash as lowercase hex, and keeps
 * counting consumed bytes across digests.
 */
#include "krcommon/CSHA256Hasher.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Standard SHA-256 digests of the empty input and of "abc", used as references below.
const char* const SHA256_EMPTY = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const char* const SHA256_ABC = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Each piece goes through ConsumeRawUTF8String in order, so the result must match hashing the
// concatenation.
std::string HashOf(const std::vector<CKRString>& vecPieces)
{
    CSHA256Hasher hasher;
    EXPECT_TRUE(hasher.StartHashing());
    for (const CKRString& strPiece : vecPieces)
        EXPECT_TRUE(hasher.ConsumeRawUTF8String(strPiece));
    EXPECT_TRUE(hasher.FinishHashing());
    return hasher.GetHash().ToStdString();
}

// One-shot OpenSSL digest, rendered as two lowercase hex characters per byte (64 for SHA-256), as
// a reference independent of the hasher.
std::string EvpHexOf(const std::string& strBytes)
{
    unsigned char aDigest[32];
    unsigned int uiSize = 0;
    EVP_Digest(strBytes.data(), strBytes.size(), aDigest, &uiSize, EVP_sha256(), nullptr);
    std::string strHex;
    for (unsigned int i = 0; i < uiSize; ++i)
        strHex += CKRString::FormatString("%02x", aDigest[i]).ToStdString();
    return strHex;
}

} // namespace

TEST(CSHA256Hasher, HashesTextAsLowercaseHex)
{
    EXPECT_EQ(HashOf({}), SHA256_EMPTY);
    EXPECT_EQ(HashOf({"abc"}), SHA256_ABC);
    // Splitting the input, even with empty pieces, must not change the digest.
    EXPECT_EQ(HashOf({"a", "bc"}), SHA256_ABC);
    EXPECT_EQ(HashOf({"a", "", "b", "c"}), SHA256_ABC);
    // This 56-byte input needs a second 64-byte block, since 56 bytes plus the 0x80 pad byte and
    // the 8-byte length exceed 64.
    EXPECT_EQ(HashOf({"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"}),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(CSHA256Hasher, LockedBufferIsHashedAtUnlock)
{
    CSHA256Hasher hasher;
    ASSERT_TRUE(hasher.StartHashing());
    // Room for 10 bytes is handed out; the unlock below reports that only 3 were used.
    void* pvRoom = hasher.LockConsumerBuffer(10);
    ASSERT_NE(pvRoom, nullptr);
    std::memcpy(pvRoom, "abcXXXXXXX", 10);
    LogCapture capture;
    // While the buffer is locked, both ConsumeData and FinishHashing refuse and log, two lines in
    // all.
    EXPECT_FALSE(hasher.ConsumeData("x", 1));
    EXPECT_FALSE(hasher.FinishHashing());
    EXPECT_EQ(capture.Lines().size(), 2u);
    EXPECT_TRUE(capture.Has("!IsConsumerBufferLocked() is false"));
    // Only the first three bytes, "abc", are hashed; the seven X bytes are ignored.
    EXPECT_TRUE(hasher.UnlockConsumerBuffer(3));
    EXPECT_TRUE(hasher.FinishHashing());
    EXPECT_EQ(hasher.GetHash(), SHA256_ABC);
    EXPECT_EQ(hasher.GetBytesConsumed(), 3u);
}

TEST(CSHA256Hasher, LifecycleRules)
{
    CSHA256Hasher hasher;
    LogCapture capture;
    // Finishing without a start is harmless and leaves no hash.
    EXPECT_TRUE(hasher.FinishHashing());
    EXPECT_TRUE(hasher.GetHash().empty());
    // Data without a started digest is refused and logged, while zero bytes with a null pointer
    // are accepted.
    EXPECT_FALSE(hasher.ConsumeData("abc", 3));
    EXPECT_TRUE(capture.Has("m_pOper is NULL"));
    EXPECT_TRUE(hasher.ConsumeData(nullptr, 0));

    ASSERT_TRUE(hasher.StartHashing());
    // A second start while a digest is running fails and keeps the running digest, which still
    // yields the hash of "abc".
    EXPECT_FALSE(hasher.StartHashing());
    EXPECT_TRUE(capture.Has("m_pOper == 0 is false"));
    // A null pointer with a nonzero length is refused.
    EXPECT_FALSE(hasher.ConsumeData(nullptr, 2));
    EXPECT_TRUE(capture.Has("Handed in NULL pvData"));
    EXPECT_TRUE(hasher.ConsumeRawUTF8String("abc"));
    EXPECT_TRUE(hasher.FinishHashing());
    // Finishing twice is accepted and keeps the hash.
    EXPECT_TRUE(hasher.FinishHashing());
    EXPECT_EQ(hasher.GetHash(), SHA256_ABC);

    // A second digest replaces the hash; the counter keeps counting.
    ASSERT_TRUE(hasher.StartHashing());
    // Starting does not clear the previous hash; it is replaced only at the next finish.
    EXPECT_EQ(hasher.GetHash(), SHA256_ABC);
    EXPECT_TRUE(hasher.FinishHashing());
    EXPECT_EQ(hasher.GetHash(), SHA256_EMPTY);
    // Nothing was consumed in the second digest, so the running total stays at 3.
    EXPECT_EQ(hasher.GetBytesConsumed(), 3u);
}

TEST(CSHA256Hasher, HashFileMatchesTheWholeContent)
{
    TempDir dir;
    // An empty file, a three-byte file and one of 3 MiB plus 5 bytes.
    for (std::size_t nSize : {std::size_t(0), std::size_t(3), std::size_t(3 * 1024 * 1024 + 5)})
    {
        std::string strContent(nSize, '\0');
        for (std::size_t i = 0; i < nSize; ++i)
            strContent[i] = static_cast<char>((i * 131) ^ (i >> 9));
        const auto path = dir.WriteFile("f" + std::to_string(nSize), strContent);
        CKRString strHash;
        ASSERT_TRUE(CSHA256Hasher::HashFile(CKRString(path.native()), strHash)) << nSize;
        EXPECT_EQ(strHash.ToStdString(), EvpHexOf(strContent)) << nSize;
    }
}

TEST(CSHA256Hasher, HashFileOfAMissingFileFails)
{
    TempDir dir;
    CKRString strHash = "unchanged";
    LogCapture capture;
    // On failure the output string is left as it was.
    EXPECT_FALSE(CSHA256Hasher::HashFile(CKRString((dir / "missing").native()), strHash));
    EXPECT_EQ(strHash, "unchanged");
    EXPECT_TRUE(capture.Has("Call hasher.ConsumeFile(rStrFilename) failed")) << capture.Dump();
}

TEST(CSHA256Hasher, DigestTextHelpers)
{
    struct Case
    {
        const EVP_MD* pMd;
        char* (*pEnd)(EVP_MD_CTX*, char*);
        const char* szExpected;
    };
    const Case aCases[] = {
        {EVP_sha1(), &SHA1_EndHex, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {EVP_sha256(), &SHA256_EndHex, SHA256_ABC},
        {EVP_sha384(), &SHA384_EndHex,
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {EVP_sha512(), &SHA512_EndHex,
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d44236"
         "43ce80e2a9ac94fa54ca49f"},
    };
    for (const Case& c : aCases)
    {
        EVP_MD_CTX* pContext = EVP_MD_CTX_new();
        ASSERT_EQ(EVP_DigestInit_ex(pContext, c.pMd, nullptr), 1);
        EVP_DigestUpdate(pContext, "abc", 3);
        // Room for the 128 hex digits of SHA-512 plus a terminator, with 8 spare bytes; the 'Z'
        // fill makes a missing terminator show up as a mismatch.
        char szBuffer[129 + 8];
        std::memset(szBuffer, 'Z', sizeof(szBuffer));
        EXPECT_EQ(c.pEnd(pContext, szBuffer), szBuffer);
        EXPECT_STREQ(szBuffer, c.szExpected);
        // A null output buffer yields null.
        EXPECT_EQ(c.pEnd(pContext, nullptr), nullptr);
        EVP_MD_CTX_free(pContext);
    }
}
