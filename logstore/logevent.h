#pragma once
// One event in memory.
#include "logstore/eventlogtype.h"
#include "platform/datetime.h"

#include <QByteArray>
#include <QString>

namespace zeq {

class TLogEvent {
public:
    const QString& Title() const { return FTitle; }
    void SetTitle(const QString& value) { FTitle = value; }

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

private:
    QByteArray FDetail;
    TDateTime FEventDate = 0.0;
    TZEQ_EventLogType FZEQ_EventLogType = eltInformation;
    QString FTitle;
};

}  // namespace zeq
