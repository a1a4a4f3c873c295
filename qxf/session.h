// What every qxf command works with: the host platform, the library's
// watched view of it, the work area of the decoder, the options and the
// report.
#pragma once

#include <memory>

#include "archive/lzw_state.h"
#include "archive/watched_dos.h"
#include "archive/work_area.h"
#include "platform/host_dos.h"
#include "qxf/options.h"
#include "qxf/report.h"

namespace briskout::qxf {

struct Session {
  explicit Session(Options commandOptions) : options(std::move(commandOptions)) {}

  // The decoder's work area and dictionary, made when first needed.
  archive::WorkArea& Area() {
    if (!area) area = std::make_unique_for_overwrite<archive::WorkArea>();
    return *area;
  }
  archive::LzwState& Lzw() {
    if (!lzw) lzw = std::make_unique<archive::LzwState>();
    return *lzw;
  }

  Options options;
  platform::HostDos dos;
  // No critical-error handler is installed: host errors fail the operation
  // and leave their errno, so the record stays clear.
  archive::CriticalErrorRecord record;
  archive::WatchedDos watched{dos, record};
  Report report;
  std::unique_ptr<archive::WorkArea> area;
  std::unique_ptr<archive::LzwState> lzw;
};

}  // namespace briskout::qxf
