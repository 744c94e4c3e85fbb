#pragma once
// zeqlog problems --from: the same report asked of the ClickHouse table that
// zeqlog ship fills, with one SQL query, plus the machines of each problem.
#include "tools/zeqlog/zeqlogoptions.h"

#include <ostream>

namespace zeq {

// Why the server cannot decide `filter` as the files' reading would, for the
// usage error; empty when it can.
QString ServerFilterRefusal(const TEventFilter& filter);

// The shared filters are decided by the server, in the query.
// Raises our errors when the server cannot answer or refuses the query.
void PrintProblemsFromServer(const TZeqlogOptions& options, std::ostream& out);

}  // namespace zeq
