// What every qxf command works with: the host platform, the library's
// watched view of it, the work area of the decoder, the options and the
// report.
#pragma once

#include "archive/expansion_memory.h"
#include "archive/watched_dos.h"
#include "platform/host_dos.h"
#include "qxf/options.h"
#include "qxf/report.h"

namespace briskout::qxf {

struct Session {
  explicit Session(Options commandOptions) : options(std::move(commandOptions)) {}

  Options options;
  platform::HostDos dos;
  // No critical-error handler is installed: host errors fail the operation
  // and leave their errno, so the record stays clear.
  archive::CriticalErrorRecord record;
  archive::WatchedDos watched{dos, record};
  Report report;
  // The decoder's work area and dictionary, made when first needed.
  archive::ExpansionMemory memory;
};

}  // namespace briskout::qxf
