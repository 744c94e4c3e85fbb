#include "platform/errors.h"

#include <boost/stacktrace.hpp>
#include <sstream>
#include <typeinfo>
#include <cxxabi.h>
#include <memory>

namespace zeq {

std::string CurrentStackTrace(int skipFrames)
{
    std::ostringstream out;
    out << boost::stacktrace::stacktrace(static_cast<std::size_t>(skipFrames) + 1, static_cast<std::size_t>(-1));
    return out.str();
}

EZeqError::EZeqError(const QString& message)
    : FMessage(message), FWhat(message.toStdString()), FStackTrace(CurrentStackTrace(1))
{
}

EHttpProtocolError::EHttpProtocolError(const QString& statusLine, int statusCode, const QString& reasonPhrase,
                                       const QByteArray& body)
    : EZeqError(statusLine), FStatusCode(statusCode), FReasonPhrase(reasonPhrase), FBody(body)
{
}

static std::string Demangle(const char* name)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(name);
}

ExceptionInfo DescribeException(const std::exception& e)
{
    if (auto* own = dynamic_cast<const EZeqError*>(&e))
        return {own->ClassName(), own->what(), own->StackTrace()};
    return {Demangle(typeid(e).name()), e.what(), {}};
}

}  // namespace zeq
