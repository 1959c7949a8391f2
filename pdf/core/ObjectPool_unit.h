#pragma once
// The memory of PDF objects and dictionary pairs: a document holds them by
// the hundred thousand, each a few dozen bytes, made and let go together.
// They come from pools of fixed-size slots, carved from large chunks, so
// that neither making nor freeing one goes through the general allocator
// and no slot carries its bookkeeping. A freed slot goes to its thread's
// free list and is used again; a thread that ends hands its list on. The
// chunks stay with the process, ready for the next document.
//
// Builds with the address sanitizer use the general allocator instead, so
// that every use of a freed object is still caught.
#include <cstddef>

namespace pdfcore {

// Memory for one object of Size bytes; larger sizes than the pools keep go
// to the general allocator. Raises std::bad_alloc when none is left.
void* PoolAllocate(size_t size);
// Size must be the size given to PoolAllocate.
void PoolFree(void* p, size_t size) noexcept;

// The pools themselves, whatever the build (the functions above pass them
// by under the sanitizer); for their tests.
void* PoolSlotAllocate(size_t size);
void PoolSlotFree(void* p, size_t size) noexcept;

}  // namespace pdfcore
