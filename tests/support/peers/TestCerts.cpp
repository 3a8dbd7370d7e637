/*
 * Builds a throwaway certificate authority and server certificates in memory with OpenSSL, passing
 * every key and certificate between helpers as PEM text in a PemPair. MakeCert makes a fresh P-256
 * key, fills a version 3 certificate with a serial, a validity window relative to now, a subject
 * CN and extensions, then signs it with its own key or with the issuer's key read back from PEM.
 * The constructor makes two independent authorities. Server signs a new leaf on each call, so
 * repeated calls give different keys and serials, and WriteAll writes the authority and one leaf
 * per kind to files. Any failing OpenSSL step throws std::runtime_error through Require.
 */
#include "support/peers/TestCerts.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <memory>
#include <stdexcept>

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// Turns an OpenSSL failure into an exception naming the step, so a broken setup stops the test
// instead of producing partial PEM.
void Require(bool bOk, const char* szWhat)
{
    if (!bOk)
        throw std::runtime_error(std::string("test certificates: ") + szWhat + " failed");
}

KeyPtr NewKey()
{
    KeyPtr spKey(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    Require(spKey != nullptr, "EVP_EC_gen");
    return spKey;
}

// The PEM text that the writer puts into a memory BIO.
template <class Writer>
std::string ToPem(Writer writer, const char* szWhat)
{
    BIO* pBio = BIO_new(BIO_s_mem());
    Require(writer(pBio) == 1, szWhat);
    char* pData = nullptr;
    // BIO_get_mem_data points pData into the BIO's own buffer, so the copy into the string must
    // happen before BIO_free releases it.
    const long nLen = BIO_get_mem_data(pBio, &pData);
    std::string strPem(pData, static_cast<std::size_t>(nLen));
    BIO_free(pBio);
    return strPem;
}

std::string KeyPem(EVP_PKEY* pKey)
{
    return ToPem([pKey](BIO* pBio) { return PEM_write_bio_PrivateKey(pBio, pKey, nullptr, nullptr, 0, nullptr, nullptr); },
                 "key PEM");
}

std::string CertPem(X509* pCert)
{
    return ToPem([pCert](BIO* pBio) { return PEM_write_bio_X509(pBio, pCert); }, "certificate PEM");
}

KeyPtr ReadKey(const std::string& strPem)
{
    // The issuer's key is kept only as PEM text in PemPair, so it is parsed again for every
    // certificate it signs.
    BIO* pBio = BIO_new_mem_buf(strPem.data(), static_cast<int>(strPem.size()));
    KeyPtr spKey(PEM_read_bio_PrivateKey(pBio, nullptr, nullptr, nullptr), &EVP_PKEY_free);
    BIO_free(pBio);
    Require(spKey != nullptr, "reading a key");
    return spKey;
}

CertPtr ReadCert(const std::string& strPem)
{
    BIO* pBio = BIO_new_mem_buf(strPem.data(), static_cast<int>(strPem.size()));
    CertPtr spCert(PEM_read_bio_X509(pBio, nullptr, nullptr, nullptr), &X509_free);
    BIO_free(pBio);
    Require(spCert != nullptr, "reading a certificate");
    return spCert;
}

void AddExtension(X509* pCert, X509* pIssuer, int nNid, const char* szValue)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Gives the extension builder both issuer and subject; the "hash" key identifier uses the
    // subject's public key, which is why MakeCert sets the public key before adding extensions.
    X509V3_set_ctx(&ctx, pIssuer, pCert, nullptr, nullptr, 0);
    X509_EXTENSION* pExt = X509V3_EXT_conf_nid(nullptr, &ctx, nNid, szValue);
    Require(pExt != nullptr, "certificate extension");
    // Index -1 appends the extension after any already present.
    X509_add_ext(pCert, pExt, -1);
    X509_EXTENSION_free(pExt);
}

// Signs a new certificate for the subject name with the issuer's key; a null issuer makes it
// self-signed (an authority).
PemPair MakeCert(const std::string& strCommonName, const char* szAltNames, long nFromSeconds, long nToSeconds,
                 const PemPair* pIssuer)
{
    // Shared by every certificate made in the process, so serials are distinct: the authority gets
    // 1, the other authority 2, and the first Server call 3.
    static long s_nSerial = 1;
    KeyPtr spKey = NewKey();
    CertPtr spCert(X509_new(), &X509_free);
    // The value 2 means X.509 version 3, the version that carries extensions.
    X509_set_version(spCert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(spCert.get()), s_nSerial++);
    // Offsets in seconds from now: -DAY to 30 * DAY gives a certificate valid from a day ago until
    // thirty days ahead.
    X509_gmtime_adj(X509_getm_notBefore(spCert.get()), nFromSeconds);
    X509_gmtime_adj(X509_getm_notAfter(spCert.get()), nToSeconds);
    X509_set_pubkey(spCert.get(), spKey.get());
    X509_NAME* pName = X509_get_subject_name(spCert.get());
    X509_NAME_add_entry_by_txt(pName, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(strCommonName.c_str()),
                               -1, -1, 0);
    KeyPtr spSignKey(nullptr, &EVP_PKEY_free);
    CertPtr spIssuerCert(nullptr, &X509_free);
    if (pIssuer)
    {
        spSignKey = ReadKey(pIssuer->strKey);
        spIssuerCert = ReadCert(pIssuer->strCert);
        X509_set_issuer_name(spCert.get(), X509_get_subject_name(spIssuerCert.get()));
        AddExtension(spCert.get(), spIssuerCert.get(), NID_basic_constraints, "critical,CA:FALSE");
        // On the leaf path szAltNames supplies the subject alternative names.
        AddExtension(spCert.get(), spIssuerCert.get(), NID_subject_alt_name, szAltNames);
    }
    else
    {
        X509_set_issuer_name(spCert.get(), pName);
        AddExtension(spCert.get(), spCert.get(), NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(spCert.get(), spCert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
        AddExtension(spCert.get(), spCert.get(), NID_subject_key_identifier, "hash");
    }
    // A leaf is signed with the issuer's key but returned with its own new key, which the server
    // needs for its handshake.
    Require(X509_sign(spCert.get(), pIssuer ? spSignKey.get() : spKey.get(), EVP_sha256()) > 0, "X509_sign");
    return PemPair {CertPem(spCert.get()), KeyPem(spKey.get())};
}

// 86400 seconds.
constexpr long DAY = 24 * 3600;

} // namespace

TestCerts::TestCerts()
    : m_ca(MakeCert("Quillmoor Test CA", nullptr, -DAY, 30 * DAY, nullptr)),
      m_otherCa(MakeCert("Other Test CA", nullptr, -DAY, 30 * DAY, nullptr))
{
}

PemPair TestCerts::Server(Kind eKind) const
{
    switch (eKind)
    {
    case CERT_VALID:
        return MakeCert("127.0.0.1", "IP:127.0.0.1,DNS:localhost", -DAY, 30 * DAY, &m_ca);
    case CERT_EXPIRED:
        // Validity ran from thirty days ago until yesterday, so it is already expired.
        return MakeCert("127.0.0.1", "IP:127.0.0.1,DNS:localhost", -30 * DAY, -DAY, &m_ca);
    case CERT_OTHER_HOST:
        return MakeCert("chunks.example.invalid", "DNS:chunks.example.invalid", -DAY, 30 * DAY, &m_ca);
    case CERT_OTHER_CA:
        return MakeCert("127.0.0.1", "IP:127.0.0.1,DNS:localhost", -DAY, 30 * DAY, &m_otherCa);
    }
    // Reached only for a value outside the enum.
    throw std::runtime_error("test certificates: unknown kind");
}

const char* TestCerts::KindName(Kind eKind)
{
    // Indexed directly by the enum, so the order must follow the values 0 to 3; the names become
    // file stems such as "otherhost.crt".
    static const char* const s_aszNames[] = {"valid", "expired", "otherhost", "otherca"};
    return s_aszNames[eKind];
}

void TestCerts::WriteAll(const std::filesystem::path& pathFolder) const
{
    std::filesystem::create_directories(pathFolder);
    const auto Write = [](const std::filesystem::path& path, const std::string& strText) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << strText;
    };
    Write(pathFolder / "ca-cert.pem", m_ca.strCert);
    // Each Server call makes a new leaf, so the files hold certificates unrelated to any earlier
    // Server result, all signed by the same authorities.
    for (Kind eKind : {CERT_VALID, CERT_EXPIRED, CERT_OTHER_HOST, CERT_OTHER_CA})
    {
        const PemPair pair = Server(eKind);
        Write(pathFolder / (std::string(KindName(eKind)) + ".crt"), pair.strCert);
        Write(pathFolder / (std::string(KindName(eKind)) + ".key"), pair.strKey);
    }
}
