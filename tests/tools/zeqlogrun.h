#pragma once
// Runs the real zeqlog (or another built program) and collects what it printed.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <string>

namespace zeq::test {

struct Result {
    int Status;  // -1 when the program did not end normally
    std::string Out;
    std::string Err;
};

// `outputFile`, when given, takes standard output instead (e.g. /dev/full).
inline Result RunProgram(const QString& program, const QStringList& args, const QString& outputFile = {})
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    if (!outputFile.isEmpty())
        p.setStandardOutputFile(outputFile);
    p.start(program, args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput().toStdString(),
            p.readAllStandardError().toStdString()};
}

inline Result Zeqlog(const QStringList& args, const QString& outputFile = {})
{
    return RunProgram(QStringLiteral(ZEQLOG_PATH), args, outputFile);
}

}  // namespace zeq::test
