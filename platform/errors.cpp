/*
 * Captures stacks for errors and renders any exception for reports. EZeqError records the raw
 * frame addresses when it is made and turns them into text only on the first StackTrace call, once
 * for each captured stack, even across copies and threads. DescribeException uses that text for
 * the system's own errors, and for other exceptions a demangled type name with no stack.
 */
#include "platform/errors.h"

#include <boost/stacktrace.hpp>
#include <sstream>
#include <typeinfo>
#include <cxxabi.h>
#include <memory>
#include <mutex>

namespace zeq {

std::string CurrentStackTrace(int skipFrames)
{
    std::ostringstream out;
    // The +1 also drops this function's own frame; the maximum count keeps every frame that
    // remains.
    out << boost::stacktrace::stacktrace(static_cast<std::size_t>(skipFrames) + 1, static_cast<std::size_t>(-1));
    return out.str();
}

struct EZeqError::TCapturedStack {
    boost::stacktrace::stacktrace Frames;
    std::once_flag Named;
    std::string Text;
};

EZeqError::EZeqError(const QString& message)
    : FMessage(message), FWhat(message.toStdString()), FStack(std::make_shared<TCapturedStack>())
{
    // Skipping one frame drops the constructor itself.
    FStack->Frames = boost::stacktrace::stacktrace(1, static_cast<std::size_t>(-1));
}

const std::string& EZeqError::StackTrace() const noexcept
{
    // call_once makes the naming thread-safe and done once; because the lambda catches everything,
    // a failure still counts as done and leaves the text empty.
    std::call_once(FStack->Named, [this] {
        try {
            std::ostringstream out;
            out << FStack->Frames;
            FStack->Text = out.str();
        } catch (...) {
            FStack->Text.clear();  // no trace rather than no report
        }
    });
    return FStack->Text;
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
    // Falls back to the mangled name when demangling fails.
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(name);
}

ExceptionInfo DescribeException(const std::exception& e)
{
    if (auto* own = dynamic_cast<const EZeqError*>(&e))
        return {own->ClassName(), own->what(), own->StackTrace()};
    return {Demangle(typeid(e).name()), e.what(), {}};
}

}  // namespace zeq
