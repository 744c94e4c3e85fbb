/*
 * Checks that a thrown EConvertError records a stack trace naming its thrower, that copies share
 * one trace object, and that DescribeException reports its class, message and trace.
 */
#include "platform/errors.h"

#include <gtest/gtest.h>

using namespace zeq;

namespace {
// noinline keeps this function a frame of its own, so its name can show up in the captured trace.
[[gnu::noinline]] void FailDeepInsideTheReader()
{
    throw EConvertError("not a date");
}
}  // namespace

TEST(Errors, StackTraceNamesTheThrowerAndIsSharedByCopies)
{
    try {
        FailDeepInsideTheReader();
        FAIL() << "nothing thrown";
    } catch (const EZeqError& e) {
        const EZeqError copy = e;
        EXPECT_NE(e.StackTrace().find("FailDeepInsideTheReader"), std::string::npos) << e.StackTrace();
        EXPECT_EQ(&copy.StackTrace(), &e.StackTrace());
        const ExceptionInfo info = DescribeException(e);
        EXPECT_EQ(info.ClassName, "EConvertError");
        EXPECT_EQ(info.Message, "not a date");
        EXPECT_EQ(info.StackTrace, e.StackTrace());
    }
}
