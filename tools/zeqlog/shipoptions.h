#pragma once
// The options of zeqlog ship, parsed beside zeqlog's others.
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>

namespace zeq {

struct TShipOptions {
    QString To;        // the server's HTTP(S) address, without user and password
    QString User;      // empty: the server's default user
    QString Password;  // from the address or --password-file, never from the command line
    QString Database = QStringLiteral("zeq");
    QString Table = QStringLiteral("events");
    bool Once = false;
    bool PrintSchema = false;
    bool Create = false;
    bool FromServer = false;  // problems --from: the report asked of the server
};

// The options ship adds to zeqlog's parser (and problems --from, which reads
// what ship sends).
class TShipCommandLine {
public:
    TShipCommandLine();
    QList<QCommandLineOption> Options() const;
    // Fills `options` from a parsed command line; an error text for wrong
    // usage, empty when all is well. For other commands, refuses ship's options.
    QString Parse(const QCommandLineParser& parser, const QString& command, bool havePaths,
                  TShipOptions& options) const;

private:
    QString ParseServer(const QCommandLineParser& parser, const QCommandLineOption& option, TShipOptions& o) const;

    QCommandLineOption FTo, FFrom, FDatabase, FTable, FOnce, FUser, FPasswordFile, FPrintSchema, FCreate;
};

// ship's part of zeqlog's help.
QString ShipHelp();

}  // namespace zeq
