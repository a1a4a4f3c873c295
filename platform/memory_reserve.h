// What a program linked with the memory reserve does when memory is so short
// that not even std::bad_alloc could be thrown. Defined by the program that
// wants it; where none is defined, the throw is tried all the same.
#pragma once

namespace briskout::platform {

// Says so without taking memory and ends the program; never returns.
[[gnu::weak, noreturn]] void OutOfMemoryAtLast() noexcept;

}  // namespace briskout::platform
