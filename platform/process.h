#pragma once
// The running executable, as /proc/self/exe names it.
#include <QString>

namespace zeq {

QString ExecutableFilePath();    // full path
QString ExecutableDirectory();   // its folder, without a trailing separator
QString ExecutableBaseName();    // file name without folder and extension

// Joins with exactly one "/" between the parts; an empty folder gives the name.
QString IncludeTrailingPathDelimiter(const QString& folder);
QString JoinPath(const QString& folder, const QString& name);

}  // namespace zeq
