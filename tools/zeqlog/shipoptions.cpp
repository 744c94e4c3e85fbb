#include "tools/zeqlog/shipoptions.h"

#include "tools/zeqlog/shipschema.h"

#include <QFile>
#include <QUrl>

namespace zeq {

namespace {

// A password file holds one line; anything longer is not one.
constexpr qint64 kMaxPasswordFileBytes = 4096;

QString ReadPasswordFile(const QString& path, QString& password)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("--password-file: %1: %2").arg(path, file.errorString());
    const QByteArray text = file.read(kMaxPasswordFileBytes + 1);
    if (text.size() > kMaxPasswordFileBytes)
        return QStringLiteral("--password-file: %1: longer than %2 bytes").arg(path).arg(kMaxPasswordFileBytes);
    QByteArray line = text.left(text.indexOf('\n') < 0 ? text.size() : text.indexOf('\n'));
    if (line.endsWith('\r'))
        line.chop(1);
    password = QString::fromUtf8(line);
    return {};
}

}  // namespace

TShipCommandLine::TShipCommandLine()
    : FTo(QStringLiteral("to"), {}, QStringLiteral("URL")),
      FFrom(QStringLiteral("from"), {}, QStringLiteral("URL")),
      FDatabase(QStringLiteral("database"), {}, QStringLiteral("NAME")),
      FTable(QStringLiteral("table"), {}, QStringLiteral("NAME")),
      FOnce(QStringLiteral("once")),
      FUser(QStringLiteral("user"), {}, QStringLiteral("NAME")),
      FPasswordFile(QStringLiteral("password-file"), {}, QStringLiteral("FILE")),
      FPrintSchema(QStringLiteral("print-schema")),
      FCreate(QStringLiteral("create"))
{
}

QList<QCommandLineOption> TShipCommandLine::Options() const
{
    return {FTo, FFrom, FDatabase, FTable, FOnce, FUser, FPasswordFile, FPrintSchema, FCreate};
}

QString TShipCommandLine::ParseServer(const QCommandLineParser& parser, const QCommandLineOption& option,
                                      TShipOptions& o) const
{
    const QString name = option.names().first();
    QUrl url(parser.value(option), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) ||
        url.host().isEmpty() || url.hasQuery() || url.hasFragment())
        return QStringLiteral("--%1: '%2' is not an http:// or https:// address without a query")
            .arg(name, url.toDisplayString(QUrl::RemovePassword));
    o.User = url.userName();
    o.Password = url.password();
    url.setUserInfo({});
    o.To = url.toString();
    if (parser.isSet(FUser))
        o.User = parser.value(FUser);
    if (parser.isSet(FPasswordFile)) {
        if (const QString error = ReadPasswordFile(parser.value(FPasswordFile), o.Password); !error.isEmpty())
            return error;
    }
    if (parser.isSet(FDatabase))
        o.Database = parser.value(FDatabase);
    if (parser.isSet(FTable))
        o.Table = parser.value(FTable);
    for (const QString& n : {o.Database, o.Table})
        if (!IsPlainClickHouseName(n))
            return QStringLiteral("'%1' is not a database or table name (letters, digits and _, "
                                  "not starting with a digit)")
                .arg(n);
    return {};
}

QString TShipCommandLine::Parse(const QCommandLineParser& parser, const QString& command, bool havePaths,
                                TShipOptions& o) const
{
    if (command == QLatin1String("problems") && parser.isSet(FFrom)) {
        for (const QCommandLineOption& option : {FTo, FOnce, FPrintSchema, FCreate})
            if (parser.isSet(option))
                return QStringLiteral("--%1: not an option of problems --from").arg(option.names().first());
        if (havePaths)
            return QStringLiteral("problems: either PATH... or --from URL, not both");
        o.FromServer = true;
        if (const QString error = ParseServer(parser, FFrom, o); !error.isEmpty())
            return QStringLiteral("problems: ") + error;
        return {};
    }
    if (command != QLatin1String("ship")) {
        for (const QCommandLineOption& option : Options())
            if (parser.isSet(option))
                return QStringLiteral("--%1: not an option of %2").arg(option.names().first(), command);
        return {};
    }
    if (parser.isSet(FFrom))
        return QStringLiteral("--from: not an option of ship (it sends --to)");
    o.Once = parser.isSet(FOnce);
    o.PrintSchema = parser.isSet(FPrintSchema);
    o.Create = parser.isSet(FCreate);
    if (o.PrintSchema) {
        if (havePaths || parser.isSet(FTo) || o.Create || o.Once)
            return QStringLiteral("ship: --print-schema takes only --database and --table");
        if (parser.isSet(FDatabase))
            o.Database = parser.value(FDatabase);
        if (parser.isSet(FTable))
            o.Table = parser.value(FTable);
        for (const QString& name : {o.Database, o.Table})
            if (!IsPlainClickHouseName(name))
                return QStringLiteral("ship: '%1' is not a database or table name (letters, digits and _, "
                                      "not starting with a digit)")
                    .arg(name);
        return {};
    }
    if (!parser.isSet(FTo))
        return QStringLiteral("ship: --to URL is needed (the server's HTTP address, e.g. http://127.0.0.1:8123/)");
    if (const QString error = ParseServer(parser, FTo, o); !error.isEmpty())
        return QStringLiteral("ship: ") + error;
    if (!havePaths && !o.Create)
        return QStringLiteral("ship: no log file or folder given");
    return {};
}

QString ShipHelp()
{
    return QStringLiteral(
        "Usage: zeqlog ship --to URL [--database D] [--table T] [--once] [--interval SECONDS]\n"
        "                   [--user NAME] [--password-file FILE] [--create] [--] PATH...\n"
        "       zeqlog ship --print-schema [--database D] [--table T]\n"
        "Sends every event of the logs to a ClickHouse server over its HTTP interface,\n"
        "each exactly once: every row carries the machine, the file and its rowid, and\n"
        "the table keeps one row per key. Folders are looked at again at every poll, so\n"
        "a new month's file is picked up. What the server has acknowledged is kept per\n"
        "file under $XDG_STATE_HOME/zeq/ship/, so a restart goes on where it stopped.\n"
        "  --to URL             the server, e.g. http://127.0.0.1:8123/; user and password\n"
        "                       may be in it (http://user:password@host:8123/)\n"
        "  --database NAME      default zeq\n"
        "  --table NAME         default events\n"
        "  --user NAME          the server's user (default: the URL's, or the server's default)\n"
        "  --password-file FILE the user's password, first line of FILE\n"
        "  --once               send what the logs hold now, then end (exit 0; 1 when a\n"
        "                       file could not be read)\n"
        "  --interval SECONDS   how often to look for new events (default 1)\n"
        "  --create             create the database and table when missing\n"
        "  --print-schema       print the statements that create them, and end\n"
        "Without --once, ship runs until SIGINT or SIGTERM and ends after the batch it is\n"
        "sending. A batch the server refuses (a table that does not match, a wrong\n"
        "password) ends ship with exit 1, sending nothing more; when the server cannot\n"
        "be reached or is in trouble, the batch is sent again after a growing pause.\n");
}

}  // namespace zeq
