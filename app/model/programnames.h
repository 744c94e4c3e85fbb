#pragma once
// Which program wrote a session: the log file's name without its month.
// Sessions keep a small number for it, as a month may hold a million of them.
#include <QString>
#include <cstdint>

namespace zeq {

// The program a log file belongs to: its base name without the "_YYYYMM"
// month ("Exe_202502.zeqlog" -> "Exe"); a name without a month as it is.
QString ProgramOfLogFile(const QString& fileName);

// A number that stands for `program` for the rest of the process (0 for the
// empty text). Names are few, one per program whose files were read; past
// 65535 distinct names the number is 0 (unknown). Safe on any thread.
std::uint16_t ProgramId(const QString& program);
// The name ProgramId gave `id`; empty for 0 or a number never given.
QString ProgramName(std::uint16_t id);

}  // namespace zeq
