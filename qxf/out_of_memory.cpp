#include "qxf/out_of_memory.h"

#include <cstdlib>
#include <new>

#include "platform/memory_reserve.h"

namespace briskout::qxf {

void OutOfMemory() {
  // The exception object is taken with malloc.
  constexpr std::size_t kExceptionBytes = 1024;
  if (&platform::OutOfMemoryAtLast != nullptr) {
    void* room = std::malloc(kExceptionBytes);
    if (room == nullptr) platform::OutOfMemoryAtLast();
    std::free(room);
  }
  throw std::bad_alloc();
}

}  // namespace briskout::qxf
