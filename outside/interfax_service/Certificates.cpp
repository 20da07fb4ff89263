#include "outside/interfax_service/InterfaxService.h"

#include <QDir>
#include <QFile>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace interfax_service {
namespace {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

// P-256: made in microseconds, where an RSA key took a quarter of a second, twice in every
// set-up of a root.
KeyPtr NewKey()
{
    return KeyPtr(EVP_EC_gen("P-256"));
}

bool AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

CertPtr NewCert(EVP_PKEY* key, const char* commonName, long serial, long fromDays, long toDays)
{
    CertPtr cert(X509_new());
    if (!cert)
        return nullptr;
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), fromDays * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), toDays * 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    return cert;
}

bool WritePem(const QString& path, X509* cert, EVP_PKEY* key)
{
    FILE* f = fopen(QFile::encodeName(path).constData(), "w");
    if (!f)
        return false;
    const bool ok = cert ? PEM_write_X509(f, cert) == 1
                         : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    return fclose(f) == 0 && ok;
}

} // namespace

std::expected<void, QString> MakeCertificates(
    const QString& folder, int notBeforeDays, int notAfterDays)
{
    if (!QDir().mkpath(folder))
        return std::unexpected(QStringLiteral("cannot create the folder %1").arg(folder));
    KeyPtr caKey = NewKey();
    KeyPtr serverKey = NewKey();
    if (!caKey || !serverKey)
        return std::unexpected(QStringLiteral("cannot make a key"));
    // A fresh serial per run, so a client never mixes up two authorities made in one second.
    const long serial = long(QDateTime::currentMSecsSinceEpoch() % 1000000000);
    CertPtr ca = NewCert(caKey.get(), "QvilOffice test authority", serial, -1, 3650);
    CertPtr server = NewCert(serverKey.get(), "127.0.0.1", serial + 1, notBeforeDays, notAfterDays);
    if (!ca || !server)
        return std::unexpected(QStringLiteral("cannot make a certificate"));
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
    const bool extensions
        = AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE")
        && AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign")
        && AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash")
        && AddExtension(server.get(), ca.get(), NID_basic_constraints, "CA:FALSE")
        && AddExtension(server.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost")
        && AddExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth")
        && AddExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    if (!extensions || X509_sign(ca.get(), caKey.get(), EVP_sha256()) == 0
        || X509_sign(server.get(), caKey.get(), EVP_sha256()) == 0)
        return std::unexpected(QStringLiteral("cannot sign the certificates"));
    const QString dir = folder + QLatin1Char('/');
    if (!WritePem(dir + QStringLiteral("ca.pem"), ca.get(), nullptr)
        || !WritePem(dir + QStringLiteral("server.pem"), server.get(), nullptr)
        || !WritePem(dir + QStringLiteral("server.key"), nullptr, serverKey.get()))
        return std::unexpected(QStringLiteral("cannot write the certificates into %1").arg(folder));
    QFile::setPermissions(dir + QStringLiteral("server.key"), QFile::ReadOwner | QFile::WriteOwner);
    return {};
}

} // namespace interfax_service
