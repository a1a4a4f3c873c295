// Where qxf sends a member's bytes, beyond the file that the library's own
// sink writes: standard output, nowhere, through the text conversion, and a
// watch that counts what passes for the progress bar and the messages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "archive/output_sink.h"
#include "platform/host_dos.h"
#include "platform/staged_file.h"
#include "qxf/text_conversion.h"

namespace briskout::qxf {

// cat: the bytes go to standard output; there is no date to set.
class StandardOutputSink : public archive::OutputSink {
 public:
  explicit StandardOutputSink(platform::HostDos& dos) : dos_(dos) {}
  archive::StatusCode Write(const std::uint8_t* bytes, std::uint32_t count) override;
  archive::StatusCode Finish(platform::DosDateTime) override { return archive::kSuccess; }

 private:
  platform::HostDos& dos_;
};

// extract: the bytes go into the file aside that becomes the member's file
// once whole; a failed write keeps its errno. With `dos`, a large stored
// member may be copied into the file by that platform, straight from the
// archive, when nothing between the two needs its bytes.
class StagedSink : public archive::OutputSink {
 public:
  explicit StagedSink(platform::StagedFile& file, platform::HostDos* dos = nullptr);
  ~StagedSink() override;
  StagedSink(const StagedSink&) = delete;
  StagedSink& operator=(const StagedSink&) = delete;
  archive::StatusCode Write(const std::uint8_t* bytes, std::uint32_t count) override;
  archive::StatusCode Finish(platform::DosDateTime stamp) override;
  platform::Handle File() const override;
  archive::StatusCode Copied(std::uint32_t bytes) override;
  // The errno of the write or dating that failed; 0 when none did.
  int Error() const { return error_; }

 private:
  archive::StatusCode Failure() const;

  platform::StagedFile& file_;
  platform::HostDos* dos_;
  platform::Handle handle_ = 0;  // dos_'s handle on the file
  int error_ = 0;
};

// Passes the bytes on to `inner` and sums them up (FNV-1a), so that two
// members' contents can be told apart without keeping either; with
// `hashing` false (no other archive to compare with) it only passes them
// on, at no cost.
class HashSink : public archive::OutputSink {
 public:
  explicit HashSink(archive::OutputSink& inner, bool hashing = true)
      : inner_(inner), hashing_(hashing) {}
  archive::StatusCode Write(const std::uint8_t* bytes, std::uint32_t count) override;
  archive::StatusCode Finish(platform::DosDateTime stamp) override { return inner_.Finish(stamp); }
  // Bytes to be summed cannot bypass it.
  platform::Handle File() const override { return hashing_ ? 0 : inner_.File(); }
  archive::StatusCode Copied(std::uint32_t bytes) override;
  std::uint64_t Hash() const { return hash_; }
  std::uint64_t Bytes() const { return bytes_; }

 private:
  archive::OutputSink& inner_;
  bool hashing_;
  std::uint64_t hash_ = 0xcbf29ce484222325u;
  std::uint64_t bytes_ = 0;
};

// cat from a pipe: the bytes are kept in memory for later, up to `room`
// bytes in all (taken from as they come); past it they are dropped and
// Overflowed() says so. With `inner`, every byte goes on to it as well.
class HoldingSink : public archive::OutputSink {
 public:
  HoldingSink(std::string& bytes, std::size_t& room, archive::OutputSink* inner)
      : bytes_(bytes), room_(room), inner_(inner) {}
  archive::StatusCode Write(const std::uint8_t* bytes, std::uint32_t count) override {
    if (!overflowed_ && count <= room_) {
      bytes_.append(reinterpret_cast<const char*>(bytes), count);
      room_ -= count;
    } else {
      overflowed_ = true;
    }
    return inner_ != nullptr ? inner_->Write(bytes, count) : archive::kSuccess;
  }
  archive::StatusCode Finish(platform::DosDateTime) override { return archive::kSuccess; }
  bool Overflowed() const { return overflowed_; }

 private:
  std::string& bytes_;
  std::size_t& room_;
  archive::OutputSink* inner_;
  bool overflowed_ = false;
};

// test: the bytes are decoded and dropped.
class DiscardSink : public archive::OutputSink {
 public:
  archive::StatusCode Write(const std::uint8_t*, std::uint32_t) override {
    return archive::kSuccess;
  }
  archive::StatusCode Finish(platform::DosDateTime) override { return archive::kSuccess; }
};

// -a: a text member is converted on its way to `inner`; any other member
// passes unchanged. Whether a member is text is told from its first
// kTextPrefixBytes (all of it when shorter), which are held until then; a 0
// byte among them shows at once that it is not. From there on the bytes
// stream through, converted or not, so that a member of any size takes no
// more memory than the prefix.
inline constexpr std::size_t kTextPrefixBytes = 64 * 1024;

class TextSink : public archive::OutputSink {
 public:
  explicit TextSink(archive::OutputSink& inner) : inner_(inner) {}
  archive::StatusCode Write(const std::uint8_t* bytes, std::uint32_t count) override;
  archive::StatusCode Finish(platform::DosDateTime stamp) override;
  archive::StatusCode Flush() override { return inner_.Flush(); }
  bool Converted() const { return converted_; }

 private:
  archive::StatusCode Pass(const std::string& bytes);
  // Decides from what is held, and passes it on.
  archive::StatusCode Decide(bool binary);
  archive::StatusCode Convert(const std::uint8_t* bytes, std::size_t count);

  archive::OutputSink& inner_;
  TextDetector detector_;
  TextConverter converter_;
  std::string held_;
  bool decided_ = false;
  bool binary_ = false;
  bool converted_ = false;
};

// The way a member's bytes go to `inner`: through the text conversion
// when -a asks for it, else as they are.
class MemberSink {
 public:
  MemberSink(archive::OutputSink& inner, bool convert)
      : text_(inner), sink_(convert ? static_cast<archive::OutputSink&>(text_) : inner) {}
  archive::OutputSink& Sink() { return sink_; }
  // The member was text, and converted.
  bool Converted() const { return &sink_ == &text_ && text_.Converted(); }
  // " (text, converted)" for a -v line, when it was.
  const char* Note() const { return Converted() ? " (text, converted)" : ""; }

 private:
  TextSink text_;
  archive::OutputSink& sink_;
};

// Counts the bytes on their way to `inner`, tells `onProgress` of them, and
// notes whether it was the writing that failed.
class WatchSink : public archive::OutputSink {
 public:
  WatchSink(archive::OutputSink& inner, std::function<void(std::uint64_t)> onProgress = {})
      : inner_(inner), onProgress_(std::move(onProgress)) {}
  archive::StatusCode Write(const std::uint8_t* bytes, std::uint32_t count) override;
  archive::StatusCode Finish(platform::DosDateTime stamp) override;
  archive::StatusCode Flush() override;
  // The bar is told of the bytes as they pass: with it, none bypass.
  platform::Handle File() const override { return onProgress_ ? 0 : inner_.File(); }
  archive::StatusCode Copied(std::uint32_t bytes) override;

  std::uint64_t Written() const { return written_; }
  bool WriteFailed() const { return writeFailed_; }

 private:
  archive::OutputSink& inner_;
  std::function<void(std::uint64_t)> onProgress_;
  std::uint64_t written_ = 0;
  bool writeFailed_ = false;
};

}  // namespace briskout::qxf
