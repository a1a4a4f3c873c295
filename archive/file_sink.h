// The output file of one member: created by the caller, filled through
// watched writes, and at the end dated and closed.
#pragma once

#include "archive/output_sink.h"
#include "archive/watched_dos.h"

namespace briskout::archive {

class FileSink : public OutputSink {
 public:
  // `handle` is the caller's handle of the file just created; it is set
  // back to 0 once the file is closed, so that the caller's clean-up does not
  // close it again. After a failure the file stays open for the caller.
  FileSink(WatchedDos& dos, platform::Handle& handle) : dos_(dos), handle_(handle) {}

  // The platform may hold the bytes back and write them with later ones:
  // the file is written in fewer and larger pieces. A failure to write them
  // is that of the Write, Flush or Finish that meets it.
  StatusCode Write(const std::uint8_t* bytes, std::uint32_t count) override;
  // The bytes held back are written first; once they are, neither the
  // dating nor the closing is watched: a critical error during them still
  // counts at the end of the library call.
  StatusCode Finish(platform::DosDateTime stamp) override;
  StatusCode Flush() override;
  platform::Handle File() const override { return handle_; }

 private:
  WatchedDos& dos_;
  platform::Handle& handle_;
};

}  // namespace briskout::archive
