#pragma once
// A small HTTPS server for tests: loopback only, ephemeral port, certificates
// from a CA made for the test run. Each test sets the routes it needs.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zeq::test {

// A CA with a leaf certificate for 127.0.0.1, plus the bad certificates, as PEM files.
class TTestPki {
public:
    explicit TTestPki(const QString& folder);
    QString CaFile() const { return FFolder + "/ca.pem"; }
    enum class TCert { Good, SelfSigned, Expired, WrongName };
    QString CertFile(TCert cert) const;
    QString KeyFile() const { return FFolder + "/leaf-key.pem"; }

private:
    QString FFolder;
};

struct TRoute {
    enum class TMode {
        Answer,    // status, headers and body at once
        Hang,      // read the request and never answer
        Drip,      // announce a large body and send one byte every 200 ms (DelayMs when set)
        Endless,   // send body bytes as fast as the client takes them
    };
    TMode Mode = TMode::Answer;
    int Status = 200;
    QByteArray Body;
    QList<QPair<QByteArray, QByteArray>> Headers;
    int DelayMs = 0;  // Answer: wait this long first
};

class THttpsServer {
public:
    THttpsServer(const TTestPki& pki, TTestPki::TCert cert = TTestPki::TCert::Good);
    ~THttpsServer();
    THttpsServer(const THttpsServer&) = delete;
    THttpsServer& operator=(const THttpsServer&) = delete;

    void SetRoute(const QByteArray& path, const TRoute& route);
    // Accept TCP connections but never take part in the TLS handshake.
    void SetStallHandshake(bool stall) { FStallHandshake = stall; }

    int Port() const { return FPort; }
    QString Url(const QByteArray& path) const;
    // Paths of the requests received so far, in arrival order.
    QList<QByteArray> Requests() const;
    int RequestCount(const QByteArray& path) const;
    // Bodies of the requests received so far.
    QList<QByteArray> RequestBodies() const;
    QList<QByteArray> RequestHeaders() const;  // raw header blocks
    // Requests that have been left unanswered by a Hang route so far.
    int HangsStarted() const { return FHangsStarted.load(); }

private:
    void AcceptLoop();
    void Serve(int fd);
    bool Stopping() const { return FStop.load(); }
    bool WaitForStop(int milliseconds);

    struct TSslCtxDeleter { void operator()(void* ctx) const; };
    std::unique_ptr<void, TSslCtxDeleter> FCtx;  // SSL_CTX
    int FListen = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FStallHandshake{false};
    std::atomic<int> FHangsStarted{0};
    std::thread FAcceptThread;

    mutable std::mutex FMutex;
    std::condition_variable FStopped;
    std::map<QByteArray, TRoute> FRoutes;
    QList<QByteArray> FRequests;
    QList<QByteArray> FBodies;
    QList<QByteArray> FHeaderBlocks;
    std::vector<std::thread> FConnections;
    std::vector<int> FOpenSockets;
};

// A loopback port with nothing listening on it.
int ClosedPort();

// `data` as a gzip stream, for answers sent with "Content-Encoding: gzip".
QByteArray Gzip(const QByteArray& data);

}  // namespace zeq::test
