// The program's own memory reserve. Under a tight address-space limit
// (ulimit -v) the C++ run-time gets no memory for its emergency exception
// pool at start-up, and malloc then fails for every size: the first string
// that the program makes would throw std::bad_alloc, which could not be
// thrown either, and the run would abort before its banner. Every
// allocation of the program's objects therefore falls back on a reserve
// that is part of the program image, so that the run can say that the work
// area (which is taken with malloc, never from here) cannot be had.
//
// When the reserve is spent too, std::bad_alloc is thrown, unless even its
// own few bytes could not be had: a program that says so (qxf) then gives
// its last word and ends at once, which is sooner than the run-time's
// abort; the files it was writing aside are dropped by the system.
//
// Linked only into the programs: the tests and fuzz targets keep the
// run-time's own operator new.
#include "platform/memory_reserve.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Every string, table and message line of a run in which malloc fails
// fits many times over; the run frees most of them again at once.
constexpr std::size_t kReserveBytes = 64 * 1024;
constexpr std::size_t kGrain = alignof(std::max_align_t);

// Each block is a header followed by its bytes; the blocks lie one after
// the other from the start of the reserve up to `top`.
struct alignas(kGrain) Header {
  std::size_t size;  // bytes after the header, a multiple of kGrain
  bool used;
};

alignas(kGrain) unsigned char reserve[kReserveBytes];
std::size_t top = 0;

Header* At(std::size_t offset) { return reinterpret_cast<Header*>(reserve + offset); }

bool InReserve(const void* p) {
  const auto* bytes = static_cast<const unsigned char*>(p);
  return bytes >= reserve && bytes < reserve + kReserveBytes;
}

// First fit among the freed blocks, else a new block at the top; nullptr
// when the reserve is spent.
void* TakeFromReserve(std::size_t size) {
  size = (size + kGrain - 1) / kGrain * kGrain;
  if (size == 0) size = kGrain;
  for (std::size_t offset = 0; offset < top; offset += sizeof(Header) + At(offset)->size) {
    Header* block = At(offset);
    if (block->used || block->size < size) continue;
    // A remainder big enough for a block of its own becomes one.
    if (block->size >= size + sizeof(Header) + kGrain) {
      Header* rest = At(offset + sizeof(Header) + size);
      rest->size = block->size - size - sizeof(Header);
      rest->used = false;
      block->size = size;
    }
    block->used = true;
    return block + 1;
  }
  if (kReserveBytes - top < sizeof(Header) + size) return nullptr;
  Header* block = At(top);
  block->size = size;
  block->used = true;
  top += sizeof(Header) + size;
  return block + 1;
}

// A freed block joins the free blocks after it; free blocks at the top
// give their room back to the top.
void GiveBackToReserve(void* p) {
  Header* block = static_cast<Header*>(p) - 1;
  block->used = false;
  const auto offsetOf = [](const Header* h) {
    return static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(h) - reserve);
  };
  for (std::size_t next = offsetOf(block) + sizeof(Header) + block->size;
       next < top && !At(next)->used; next = offsetOf(block) + sizeof(Header) + block->size) {
    block->size += sizeof(Header) + At(next)->size;
  }
  if (offsetOf(block) + sizeof(Header) + block->size == top) top = offsetOf(block);
}

void* Allocate(std::size_t size) noexcept {
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  return TakeFromReserve(size);
}

void Release(void* p) noexcept {
  if (p == nullptr) return;
  if (InReserve(p)) {
    GiveBackToReserve(p);
  } else {
    std::free(p);
  }
}

// Room for the exception object that a throw needs, taken with malloc.
constexpr std::size_t kExceptionBytes = 1024;

void* AllocateOrThrow(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  if (&briskout::platform::OutOfMemoryAtLast != nullptr) {
    void* room = std::malloc(kExceptionBytes);
    if (room == nullptr) briskout::platform::OutOfMemoryAtLast();
    std::free(room);
  }
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
