#pragma once
// One event in memory.
#include "logstore/eventlogtype.h"
#include "logstore/objectpool.h"
#include "platform/datetime.h"

#include <QByteArray>
#include <QExplicitlySharedDataPointer>
#include <QSharedData>
#include <QString>
#include <cstdint>
#include <utility>

namespace zeq {

// A title's text, shared by the events that carry it: a log's titles come
// from a small set, and a pointer in the event costs a third of a QString.
// Never changed once made.
struct TEventTitleText : QSharedData {
    explicit TEventTitleText(QString text) : Text(std::move(text)) {}
    QString Text;
};
using TEventTitle = QExplicitlySharedDataPointer<TEventTitleText>;

// A month is a million events: they come from a pool of their size.
class TLogEvent : public TPooled<TLogEvent> {
public:
    const QString& Title() const { return FTitle ? FTitle->Text : NoTitle(); }
    void SetTitle(const QString& value)
    {
        FTitle = value.isEmpty() ? TEventTitle() : TEventTitle(new TEventTitleText(value));
    }
    void SetTitle(TEventTitle value) { FTitle = std::move(value); }

    // The detail is kept as UTF-8: a month of events is held in memory at
    // once and details are read only when an event is clicked.
    QString Detail() const { return QString::fromUtf8(FDetail); }
    void SetDetail(const QString& value) { FDetail = value.toUtf8(); }
    const QByteArray& DetailUtf8() const { return FDetail; }
    void SetDetailUtf8(QByteArray value) { FDetail = std::move(value); }

    TDateTime EventDate() const { return FEventDate; }
    void SetEventDate(TDateTime value) { FEventDate = value; }

    TZEQ_EventLogType ZEQ_EventLogType() const { return FZEQ_EventLogType; }
    void SetZEQ_EventLogType(TZEQ_EventLogType value) { FZEQ_EventLogType = value; }

    // Where the event was read from, for a reader that goes back to the
    // row: a number the reader gives the file (0: not known) and the row's
    // rowid. Held in what would be padding; rowids from 1 to 2^40 - 1 only.
    static constexpr std::int64_t kMaxRowid = (std::int64_t{1} << 40) - 1;
    bool SetRowSource(std::uint16_t file, std::int64_t rowid)
    {
        if (file == 0 || rowid < 1 || rowid > kMaxRowid) {
            FRowFile = 0;
            return false;
        }
        FRowFile = file;
        FRowidHigh = static_cast<std::uint8_t>(rowid >> 32);
        FRowidLow = static_cast<std::uint32_t>(rowid);
        return true;
    }
    std::uint16_t RowFile() const { return FRowFile; }
    std::int64_t Rowid() const
    {
        return FRowFile ? (static_cast<std::int64_t>(FRowidHigh) << 32) | FRowidLow : 0;
    }

private:
    static const QString& NoTitle()
    {
        static const QString none;
        return none;
    }

    QByteArray FDetail;
    TDateTime FEventDate = 0.0;
    TZEQ_EventLogType FZEQ_EventLogType = eltInformation;
    std::uint8_t FRowidHigh = 0;
    std::uint16_t FRowFile = 0;
    std::uint32_t FRowidLow = 0;
    TEventTitle FTitle;
};

// A month of events is held at once: the row source must not make them larger.
static_assert(sizeof(TLogEvent) == sizeof(QByteArray) + sizeof(TDateTime) + 8 + sizeof(void*));

}  // namespace zeq
