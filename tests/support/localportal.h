#pragma once
// A portal on the loopback for runs of the real program: the internet probe
// answers, and the product check gets {"ok":true} unless a test sets another
// answer. AddTo puts its CA and addresses into a child's environment.
#include "httpsserver.h"

#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <memory>

namespace zeq::test {

class TLocalPortal {
public:
    TLocalPortal();

    THttpsServer& Server() { return *FServer; }
    void SetAnswer(int status, const QByteArray& body);
    void AddTo(QProcessEnvironment& environment) const;

    static constexpr const char* kProductCheckPath = "/api/productcheck";

private:
    QTemporaryDir FPkiDir;
    TTestPki FPki;
    std::unique_ptr<THttpsServer> FServer;
};

}  // namespace zeq::test
