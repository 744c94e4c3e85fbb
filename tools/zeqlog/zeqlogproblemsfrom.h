#pragma once
// zeqlog problems --from: the same report asked of the ClickHouse table that
// zeqlog ship fills, with one SQL query, plus the machines of each problem.
#include "tools/zeqlog/zeqlogoptions.h"

#include <ostream>

namespace zeq {

// Raises our errors when the server cannot answer or refuses the query.
void PrintProblemsFromServer(const TZeqlogOptions& options, std::ostream& out);

}  // namespace zeq
