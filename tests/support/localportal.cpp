/*
 * Runs an HTTPS test server whose certificates live in a temporary folder. It answers "/" as the
 * probe and the product-check route, and exports the CA file and server URLs into a child's
 * environment.
 */
#include "localportal.h"

namespace zeq::test {

TLocalPortal::TLocalPortal() : FPki(FPkiDir.path()), FServer(std::make_unique<THttpsServer>(FPki))
{
    FServer->SetRoute("/", {TRoute::TMode::Answer, 200, "up", {}});
    SetAnswer(200, R"({"ok":true})");
}

void TLocalPortal::SetAnswer(int status, const QByteArray& body)
{
    FServer->SetRoute(kProductCheckPath, {TRoute::TMode::Answer, status, body, {{"Content-Type", "application/json"}}});
}

void TLocalPortal::AddTo(QProcessEnvironment& environment) const
{
    // SSL_CERT_FILE makes OpenSSL-based clients in the child trust the test CA.
    environment.insert(QStringLiteral("SSL_CERT_FILE"), FPki.CaFile());
    environment.insert(QStringLiteral("ZEQ_PROBE_URL"), FServer->Url("/"));
    environment.insert(QStringLiteral("ZEQ_PORTAL_ROOT_URL"), FServer->Url("/"));
    environment.insert(QStringLiteral("ZEQ_PORTAL_API_URL"), FServer->Url("/api/"));
    environment.insert(QStringLiteral("ZEQ_TEST_PORTAL_API_URL"), FServer->Url("/api/"));
}

}  // namespace zeq::test
