#pragma once
// Ending a program the tests started, as a session manager would.
#include <QProcess>
#include <gtest/gtest.h>
#include <csignal>

namespace zeq::test {

// Sends SIGTERM to the running program and expects it to end cleanly with
// exit code 0 within ten seconds.
inline void ExpectCleanQuit(QProcess& process)
{
    ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

}  // namespace zeq::test
