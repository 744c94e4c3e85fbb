#pragma once
// The running executable, as /proc/self/exe names it.
#include <QString>

namespace zeq {

QString ExecutableFilePath();    // full path
QString ExecutableDirectory();   // its folder, without a trailing separator
QString ExecutableBaseName();    // file name without folder and extension

// Where the program's data files lie: the installed share folder when the
// executable sits in an installed bin folder, else the executable's own
// folder (the build tree, where the files are copied beside every program).
QString ProgramDataDirectory();
QString ProgramDataDirectoryFor(const QString& aExecutableDirectory);

// Joins with exactly one "/" between the parts; an empty folder gives the name.
QString IncludeTrailingPathDelimiter(const QString& folder);
QString JoinPath(const QString& folder, const QString& name);

}  // namespace zeq
