#pragma once
// Error classes of the system. Everything we raise derives from EZeqError,
// which records the stack where it was thrown; failures of libraries
// (SQLite, curl, file I/O) are turned into one of these at the layer boundary.
#include <QByteArray>
#include <QString>
#include <exception>
#include <memory>
#include <string>

namespace zeq {

class EZeqError : public std::exception {
public:
    explicit EZeqError(const QString& message);
    const char* what() const noexcept override { return FWhat.c_str(); }
    const QString& Message() const noexcept { return FMessage; }
    // Class name as shown by the crash reporter.
    virtual const char* ClassName() const noexcept { return "EZeqError"; }
    // Stack at the point of construction, one frame per line. Only the frame
    // addresses are taken when the error is made; naming them reads debug
    // information (a large cost on each new thread), so it waits until asked.
    const std::string& StackTrace() const noexcept;

private:
    struct TCapturedStack;
    QString FMessage;
    std::string FWhat;
    std::shared_ptr<TCapturedStack> FStack;  // shared by copies of the error
};

#define ZEQ_DECLARE_ERROR(Name, Base)                                               \
    class Name : public Base {                                                      \
    public:                                                                         \
        using Base::Base;                                                           \
        const char* ClassName() const noexcept override { return #Name; }          \
    }

ZEQ_DECLARE_ERROR(EConvertError, EZeqError);        // text that is not a value of the wanted type
ZEQ_DECLARE_ERROR(EInOutError, EZeqError);          // files and folders
ZEQ_DECLARE_ERROR(EInvalidPathError, EInOutError);  // characters a path may not hold
ZEQ_DECLARE_ERROR(EDatabaseError, EZeqError);       // SQLite
ZEQ_DECLARE_ERROR(ERegistryError, EZeqError);       // per-user settings store
ZEQ_DECLARE_ERROR(EIniFileError, EZeqError);        // INI files
ZEQ_DECLARE_ERROR(ESocketError, EZeqError);         // socket-level network failure
ZEQ_DECLARE_ERROR(EHttpError, EZeqError);           // other HTTP failures (time-outs, TLS)
ZEQ_DECLARE_ERROR(EInvalidCast, EZeqError);         // a value of another kind than the one asked for

// A status the HTTP client does not accept. The message is the status line
// ("HTTP/1.1 404 Not Found"); the body is what the server sent with it.
class EHttpProtocolError : public EZeqError {
public:
    EHttpProtocolError(const QString& statusLine, int statusCode, const QString& reasonPhrase,
                       const QByteArray& body);
    const char* ClassName() const noexcept override { return "EHttpProtocolError"; }
    int StatusCode() const noexcept { return FStatusCode; }
    const QString& ReasonPhrase() const noexcept { return FReasonPhrase; }
    const QByteArray& Body() const noexcept { return FBody; }
    // The body as text (UTF-8).
    QString ErrorMessage() const { return QString::fromUtf8(FBody); }

private:
    int FStatusCode;
    QString FReasonPhrase;
    QByteArray FBody;
};

// Rendering of any exception for reports: class name and message.
struct ExceptionInfo {
    std::string ClassName;
    std::string Message;
    std::string StackTrace;  // empty when the exception did not record one
};
ExceptionInfo DescribeException(const std::exception& e);

// Current stack as text, for reports of failures that carry none.
std::string CurrentStackTrace(int skipFrames = 0);

}  // namespace zeq
