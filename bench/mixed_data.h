// Deterministic benchmark data: the same bytes on every machine and every
// run, with no downloaded corpus. The mixed data is text-like (words of a
// Zipf-like vocabulary in sentences and CR LF lines) interleaved with a
// binary-like part (fixed records of counters, names and sparse fields, and
// skewed "code" bytes), 48 KiB of text to 16 KiB of binary throughout, so
// that every length has the same mix and a shorter input is a prefix of a
// longer one.
#pragma once

#include <cstddef>
#include <string>

namespace briskout::bench {

// `bytes` bytes of the mixed data.
std::string MixedData(std::size_t bytes);

// `bytes` bytes of text alone, from its own sequence `seed`.
std::string TextData(std::size_t bytes, unsigned seed);

}  // namespace briskout::bench
