// The subcommands; each returns nothing and leaves its outcome in the
// session's report.
#pragma once

#include "qxf/session.h"

namespace briskout::qxf {

void RunList(Session& session);
void RunExtract(Session& session);
void RunTest(Session& session);
void RunCat(Session& session);
void RunMount(Session& session);
void RunScan(Session& session);

}  // namespace briskout::qxf
