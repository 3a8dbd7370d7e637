#pragma once
// A test certificate authority and server certificates, made with OpenSSL's library at test
// time (never files checked in): valid for 127.0.0.1, expired, for another host name, or
// signed by another authority.

#include <filesystem>
#include <string>

struct PemPair
{
    std::string strCert;
    std::string strKey;
};

class TestCerts
{
public:
    enum Kind
    {
        CERT_VALID = 0,
        CERT_EXPIRED = 1,
        CERT_OTHER_HOST = 2,
        CERT_OTHER_CA = 3,
    };

    TestCerts();
    const std::string& CACert() const { return m_ca.strCert; }
    // A server certificate of the kind (key included).
    PemPair Server(Kind eKind) const;
    // Writes <name>.crt / <name>.key for every kind and "ca-cert.pem" into the folder.
    void WriteAll(const std::filesystem::path& pathFolder) const;
    static const char* KindName(Kind eKind);

private:
    PemPair m_ca;
    PemPair m_otherCa;
};
