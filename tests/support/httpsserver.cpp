/*
 * Creates a throwaway PKI with OpenSSL and serves HTTPS on a loopback port for tests. TTestPki
 * generates a P-256 CA key and one leaf key, signs a good leaf plus self-signed, expired and
 * wrong-name variants, and writes them as PEM files. THttpsServer loads one of those into its
 * SSL_CTX, binds an ephemeral port and starts AcceptLoop, which starts a Serve thread for each
 * connection. Serve reads one request, records its path, body and header block under FMutex, then
 * answers according to the matching route. The destructor sets FStop, shuts down open sockets and
 * wakes waiters so every thread can be joined.
 */
#include "httpsserver.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <zlib.h>

#include <QDir>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace zeq::test {

namespace {

// Throws with the oldest queued OpenSSL error appended; detail is zero-filled and
// ERR_error_string_n truncates to its size, so it is always a terminated string.
[[noreturn]] void Fail(const char* what)
{
    char detail[256] = {};
    ERR_error_string_n(ERR_get_error(), detail, sizeof detail);
    throw std::runtime_error(std::string(what) + ": " + detail);
}

// The key is generated in the member initializer and the constructor throws if that failed; a
// throwing constructor runs no destructor, so EVP_PKEY_free only ever receives a generated key.
struct TKey {
    EVP_PKEY* Key = EVP_EC_gen("P-256");
    TKey() { if (!Key) Fail("key generation"); }
    ~TKey() { EVP_PKEY_free(Key); }
};

// Owns an empty X509 that MakeCertificate fills in; the certificate is freed with this object,
// after it has been written out.
struct TCertificate {
    X509* Cert = X509_new();
    ~TCertificate() { X509_free(Cert); }
};

// Setting issuer and subject in the context lets values such as "hash" for the subject key
// identifier be computed from cert. X509_add_ext stores its own copy, so the local extension is
// freed afterwards.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext || !X509_add_ext(cert, ext, -1))
        Fail("certificate extension");
    X509_EXTENSION_free(ext);
}

// Validity is given in seconds relative to now.
void MakeCertificate(TCertificate& out, EVP_PKEY* key, const char* commonName, X509* issuer,
                     EVP_PKEY* issuerKey, long notBefore, long notAfter, const char* altName)
{
    // Shared by every call, so each certificate made in one test run gets a distinct serial
    // number.
    static long serial = 1;
    X509* c = out.Cert;
    // The version field is zero-based, so 2 means X.509 v3, the version that allows the extensions
    // added below.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), serial++);
    // Offsets are in seconds from now; for example, -kDay and 30 * kDay give a window from one day
    // ago to thirty days ahead.
    X509_gmtime_adj(X509_getm_notBefore(c), notBefore);
    X509_gmtime_adj(X509_getm_notAfter(c), notAfter);
    X509_set_pubkey(c, key);
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // Without an issuer, the issuer name is the certificate's own subject, which makes it
    // self-signed.
    X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : c;
    // A null altName selects a CA certificate that may sign others. Otherwise it selects a server
    // leaf that is limited to serverAuth and the given subject alternative names.
    if (!altName) {
        AddExtension(c, signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(c, signer, NID_basic_constraints, "CA:FALSE");
        AddExtension(c, signer, NID_ext_key_usage, "serverAuth");
        AddExtension(c, signer, NID_subject_alt_name, altName);
    }
    AddExtension(c, signer, NID_subject_key_identifier, "hash");
    // Signs with issuerKey when one is given, and otherwise with the certificate's own key.
    if (!X509_sign(c, issuerKey ? issuerKey : key, EVP_sha256()))
        Fail("certificate signing");
}

// Writes the certificate when cert is non-null, and otherwise writes the private key with no
// cipher, unencrypted. The file is closed before any failure is reported.
void WritePem(const QString& file, X509* cert, EVP_PKEY* key)
{
    FILE* f = std::fopen(file.toLocal8Bit().constData(), "w");
    if (!f)
        throw std::runtime_error("cannot write " + file.toStdString());
    const bool ok = cert ? PEM_write_X509(f, cert) : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    if (!ok)
        Fail("PEM output");
}

constexpr long kDay = 24 * 60 * 60;

}  // namespace

TTestPki::TTestPki(const QString& folder) : FFolder(folder)
{
    // The mkpath result is ignored; a folder that cannot be created shows up as a WritePem
    // failure.
    QDir().mkpath(folder);
    TKey caKey, leafKey;
    TCertificate ca, good, selfSigned, expired, wrongName;
    MakeCertificate(ca, caKey.Key, "ZEQ Test CA", nullptr, nullptr, -kDay, 30 * kDay, nullptr);
    MakeCertificate(good, leafKey.Key, "127.0.0.1", ca.Cert, caKey.Key, -kDay, 30 * kDay, "IP:127.0.0.1,DNS:localhost");
    MakeCertificate(selfSigned, leafKey.Key, "127.0.0.1", nullptr, leafKey.Key, -kDay, 30 * kDay, "IP:127.0.0.1");
    MakeCertificate(expired, leafKey.Key, "127.0.0.1", ca.Cert, caKey.Key, -3 * kDay, -kDay, "IP:127.0.0.1");
    MakeCertificate(wrongName, leafKey.Key, "wrong.example", ca.Cert, caKey.Key, -kDay, 30 * kDay, "DNS:wrong.example");
    WritePem(CaFile(), ca.Cert, nullptr);
    WritePem(CertFile(TCert::Good), good.Cert, nullptr);
    WritePem(CertFile(TCert::SelfSigned), selfSigned.Cert, nullptr);
    WritePem(CertFile(TCert::Expired), expired.Cert, nullptr);
    WritePem(CertFile(TCert::WrongName), wrongName.Cert, nullptr);
    WritePem(KeyFile(), nullptr, leafKey.Key);
}

QString TTestPki::CertFile(TCert cert) const
{
    switch (cert) {
    case TCert::Good: return FFolder + "/good.pem";
    case TCert::SelfSigned: return FFolder + "/selfsigned.pem";
    case TCert::Expired: return FFolder + "/expired.pem";
    case TCert::WrongName: return FFolder + "/wrongname.pem";
    }
    // Reached only for a value outside the enumerators, since every enumerator returns above.
    return {};
}

// FCtx holds the SSL_CTX as void*, so it is cast back before freeing.
void THttpsServer::TSslCtxDeleter::operator()(void* ctx) const
{
    SSL_CTX_free(static_cast<SSL_CTX*>(ctx));
}

THttpsServer::THttpsServer(const TTestPki& pki, TTestPki::TCert cert)
{
    std::signal(SIGPIPE, SIG_IGN);  // a client hanging up must not end the test run
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx)
        Fail("SSL_CTX_new");
    // Ownership passes to FCtx at once, so the context is still freed if a later Fail throws out
    // of the constructor.
    FCtx.reset(ctx);
    if (SSL_CTX_use_certificate_file(ctx, pki.CertFile(cert).toLocal8Bit().constData(), SSL_FILETYPE_PEM) != 1
        || SSL_CTX_use_PrivateKey_file(ctx, pki.KeyFile().toLocal8Bit().constData(), SSL_FILETYPE_PEM) != 1)
        Fail("server certificate");

    // Port 0 lets the kernel pick a free port; getsockname then reads back the chosen one, for
    // example 40123, into FPort.
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::listen(FListen, 64) != 0 || ::getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("test server cannot listen");
    FPort = ntohs(addr.sin_port);
    // The thread starts last, once FCtx, FListen and FPort are ready for it to use.
    FAcceptThread = std::thread(&THttpsServer::AcceptLoop, this);
}

// FStop is set and the sockets are shut down under FMutex, so AcceptLoop cannot register a socket
// after this pass. Shutdown makes blocked SSL reads and writes return, and notify_all wakes Hang,
// Drip, stall and delay waits. The accept thread is joined first, so FConnections no longer grows
// while it is being joined.
THttpsServer::~THttpsServer()
{
    {
        std::lock_guard lock(FMutex);
        FStop = true;
        for (int fd : FOpenSockets)
            ::shutdown(fd, SHUT_RDWR);
    }
    FStopped.notify_all();
    FAcceptThread.join();
    for (std::thread& t : FConnections)
        t.join();
    ::close(FListen);
}

// Replaces any route already set for the path; it may be called while the server runs, and later
// requests see the new route.
void THttpsServer::SetRoute(const QByteArray& path, const TRoute& route)
{
    std::lock_guard lock(FMutex);
    FRoutes[path] = route;
}

QString THttpsServer::Url(const QByteArray& path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(FPort).arg(QString::fromLatin1(path));
}

QList<QByteArray> THttpsServer::Requests() const
{
    std::lock_guard lock(FMutex);
    return FRequests;
}

int THttpsServer::RequestCount(const QByteArray& path) const
{
    std::lock_guard lock(FMutex);
    return static_cast<int>(FRequests.count(path));
}

QList<QByteArray> THttpsServer::RequestBodies() const
{
    std::lock_guard lock(FMutex);
    return FBodies;
}

QList<QByteArray> THttpsServer::RequestHeaders() const
{
    std::lock_guard lock(FMutex);
    return FHeaderBlocks;
}

// A negative time waits until the server stops. Otherwise it returns true if the stop came within
// the time and false on timeout. The predicate guards against spurious wakeups.
bool THttpsServer::WaitForStop(int milliseconds)
{
    std::unique_lock lock(FMutex);
    if (milliseconds < 0) {
        FStopped.wait(lock, [this] { return Stopping(); });
        return true;
    }
    return FStopped.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return Stopping(); });
}

void THttpsServer::AcceptLoop()
{
    while (!Stopping()) {
        pollfd p{FListen, POLLIN, 0};
        // The 50 ms poll timeout makes the loop recheck Stopping even when no client connects.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        timeval limit{10, 0};  // no test connection outlives this silence
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        // Stopping is checked again under the lock the destructor uses. A connection accepted
        // during shutdown is closed here instead of being added after the destructor's shutdown
        // pass.
        std::lock_guard lock(FMutex);
        if (Stopping()) {
            ::close(fd);
            break;
        }
        FOpenSockets.push_back(fd);
        FConnections.emplace_back(&THttpsServer::Serve, this, fd);
    }
}

void THttpsServer::Serve(int fd)
{
    // fd is removed from FOpenSockets before it is closed, so the destructor never shuts down a
    // closed descriptor number.
    auto closeSocket = [&] {
        std::lock_guard lock(FMutex);
        std::erase(FOpenSockets, fd);
        ::close(fd);
    };
    // Holds the TCP connection open without reading from it until the server stops.
    if (FStallHandshake) {
        WaitForStop(-1);
        closeSocket();
        return;
    }
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(FCtx.get()));
    SSL_set_fd(ssl, fd);
    auto finish = [&] {
        SSL_shutdown(ssl);
        SSL_free(ssl);
        closeSocket();
    };
    // A failed handshake, for example one where the client rejects the certificate, leaves no
    // session, so SSL_shutdown is skipped.
    if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        closeSocket();
        return;
    }

    QByteArray received;
    char buffer[16384];
    qsizetype headerEnd = -1;
    // Reads until the blank line that ends the headers. If 64 KiB arrive without one, the
    // connection ends unanswered.
    while ((headerEnd = received.indexOf("\r\n\r\n")) < 0 && received.size() < 65536) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0)
            return finish();
        received.append(buffer, n);
    }
    if (headerEnd < 0)
        return finish();
    const QByteArray head = received.left(headerEnd);
    QByteArray body = received.mid(headerEnd + 4);
    const QList<QByteArray> lines = head.split('\n');
    // Lines keep their trailing \r, hence trimmed. For "POST /api/x?y=1 HTTP/1.1", the path
    // becomes "/api/x".
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    QByteArray path = requestLine.value(1);
    if (const qsizetype q = path.indexOf('?'); q >= 0)
        path.truncate(q);
    qsizetype contentLength = 0;
    // Header names match case-insensitively and mid(15) skips "content-length:". The last such
    // header wins, and a missing or unparsable value gives 0.
    for (const QByteArray& line : lines)
        if (line.toLower().startsWith("content-length:"))
            contentLength = line.mid(15).trimmed().toLongLong();
    // Stops early if the peer closes or times out, which keeps a partial body.
    while (body.size() < contentLength) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0)
            break;
        body.append(buffer, n);
    }

    // The request is recorded before any answer, so Hang requests are listed too. The route is
    // copied, so a concurrent SetRoute cannot change it mid-answer. An unknown path gets a 404
    // with "no such route".
    TRoute route;
    {
        std::lock_guard lock(FMutex);
        FRequests.append(path);
        FBodies.append(body);
        FHeaderBlocks.append(head);
        auto it = FRoutes.find(path);
        if (it != FRoutes.end())
            route = it->second;
        else
            route = TRoute{TRoute::TMode::Answer, 404, "no such route", {}};
    }

    auto send = [&](const QByteArray& data) {
        return SSL_write(ssl, data.constData(), static_cast<int>(data.size())) > 0;
    };
    // A reason phrase is given only for 200, 302 and 404; any other status gets "Status".
    QByteArray response = "HTTP/1.1 " + QByteArray::number(route.Status) + ' '
        + (route.Status == 200 ? "OK" : route.Status == 302 ? "Found" : route.Status == 404 ? "Not Found" : "Status")
        + "\r\nConnection: close\r\n";
    for (const auto& [name, value] : route.Headers)
        response += name + ": " + value + "\r\n";

    switch (route.Mode) {
    case TRoute::TMode::Answer:
        // The delay uses WaitForStop, so stopping the server cuts it short and nothing is sent.
        if (route.DelayMs > 0 && WaitForStop(route.DelayMs))
            break;
        send(response + "Content-Length: " + QByteArray::number(route.Body.size()) + "\r\n\r\n" + route.Body);
        break;
    case TRoute::TMode::Hang:
        ++FHangsStarted;
        WaitForStop(-1);
        break;
    // Announces 100000 bytes but sends one 'x' per interval until a send fails or the server
    // stops, so the body never completes.
    case TRoute::TMode::Drip:
        if (send(response + "Content-Length: 100000\r\n\r\n"))
            while (send("x") && !WaitForStop(route.DelayMs > 0 ? route.DelayMs : 200)) {}
        break;
    // Sends at most 16384 chunks of 64 KiB, which is 1 GiB, ending early on stop or on a failed
    // send.
    case TRoute::TMode::Endless: {
        const QByteArray chunk(65536, 'x');
        if (send(response + "\r\n"))  // length given by closing the connection
            for (int i = 0; i < 16384 && !Stopping() && send(chunk); ++i) {}
        break;
    }
    }
    finish();
}

// windowBits 15 + 16 selects the gzip wrapper. Output sized by deflateBound lets a single Z_FINISH
// call finish the stream. An init failure or an unfinished stream gives an empty array.
QByteArray Gzip(const QByteArray& data)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    out.truncate(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return rc == Z_STREAM_END ? out : QByteArray();
}

// Binds port 0 to get a free port, then closes it; connections to that port are refused until
// something else takes it.
int ClosedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace zeq::test
