/*
 * Keeps one destination's ship cursors in memory, keyed by file name, and reads and writes them as
 * a JSON file named from a hash of the destination. Load replaces the whole map from disk, Find
 * and Set work only on the map, and only Save makes changes last.
 */
#include "tools/zeqlog/shipcursor.h"

#include "platform/errors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <nlohmann/json.hpp>

namespace zeq {

namespace {

// Always 16 lowercase digits, zero-padded, so FromHex's length check accepts what this writes; the
// 17th byte holds snprintf's NUL.
std::string Hex(std::uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::uint64_t FromHex(const std::string& text)
{
    bool ok = false;
    const std::uint64_t value = QString::fromStdString(text).toULongLong(&ok, 16);
    // Short forms such as "ff" parse but are rejected; the message shows at most 40 characters of
    // the text.
    if (!ok || text.size() != 16)
        throw std::invalid_argument("not a 16-digit hexadecimal number: " + text.substr(0, 40));
    return value;
}

}  // namespace

QString TShipCursorStore::Folder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is ignored like an unset one, so the folder does not depend on the
    // working directory.
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/zeq/ship");
}

TShipCursorStore::TShipCursorStore(const QString& destination) : FDestination(destination)
{
    const QByteArray digest = QCryptographicHash::hash(destination.toUtf8(), QCryptographicHash::Sha256);
    // The file name is the first 16 hex digits (8 bytes) of the SHA-256 of the destination's UTF-8
    // text.
    FPath = Folder() + QLatin1Char('/') + QString::fromLatin1(digest.toHex().left(16)) + QStringLiteral(".json");
}

QString TShipCursorStore::Load()
{
    FCursors.clear();
    QFile file(FPath);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("%1: %2").arg(FPath, file.errorString());
    // Reading one byte past the limit tells an oversized file from one of exactly kMaxFileBytes.
    const QByteArray text = file.read(kMaxFileBytes + 1);
    if (text.size() > kMaxFileBytes)
        return QStringLiteral("%1: larger than %2 bytes").arg(FPath).arg(kMaxFileBytes);
    try {
        // Exceptions are on and comments are refused; a missing key, a wrong type, bad hex or a
        // negative rowid all throw into the catch below.
        const auto json = nlohmann::json::parse(text.constData(), text.constData() + text.size(), nullptr, true,
                                                false);
        for (const auto& [name, c] : json.at("files").items()) {
            TShipCursor cursor;
            cursor.FileId = FromHex(c.at("file_id").get<std::string>());
            cursor.Rowid = c.at("rowid").get<std::int64_t>();
            cursor.RowHash = FromHex(c.at("row_hash").get<std::string>());
            if (cursor.Rowid < 0)
                throw std::invalid_argument("a negative rowid");
            FCursors.insert(QString::fromStdString(name), cursor);
        }
    } catch (const std::exception& e) {
        // Drops the cursors already inserted, so a bad file leaves an empty store, not part of
        // one.
        FCursors.clear();
        return QStringLiteral("%1: %2").arg(FPath, QString::fromUtf8(e.what()));
    }
    return {};
}

std::optional<TShipCursor> TShipCursorStore::Find(const QString& file) const
{
    const auto it = FCursors.constFind(file);
    if (it == FCursors.constEnd())
        return std::nullopt;
    return *it;
}

void TShipCursorStore::Set(const QString& file, const TShipCursor& cursor)
{
    FCursors.insert(file, cursor);
}

void TShipCursorStore::Save() const
{
    nlohmann::ordered_json json;
    json["destination"] = FDestination.toStdString();
    // Without this, a store with no cursors would write no "files" key, and Load's at("files")
    // would refuse the file.
    json["files"] = nlohmann::ordered_json::object();
    for (auto it = FCursors.constBegin(); it != FCursors.constEnd(); ++it)
        json["files"][it.key().toStdString()] = {
            {"file_id", Hex(it->FileId)}, {"rowid", it->Rowid}, {"row_hash", Hex(it->RowHash)}};
    // Indented by one space; invalid UTF-8 in a name is replaced instead of making dump throw.
    const std::string text = json.dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    if (!QDir().mkpath(QFileInfo(FPath).absolutePath()))
        throw EInOutError(QStringLiteral("%1: cannot make the folder").arg(QFileInfo(FPath).absolutePath()));
    // QSaveFile writes beside the file, flushes it to disk and renames it
    // over the old one: a crash leaves the old cursor or the new, never half.
    QSaveFile file(FPath);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.commit())
        throw EInOutError(QStringLiteral("%1: cannot be written: %2").arg(FPath, file.errorString()));
}

}  // namespace zeq
