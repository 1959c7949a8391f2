#include "pdf/core/ObjectPool_unit.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define PDFCORE_POOL_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PDFCORE_POOL_OFF 1
#endif
#endif

namespace pdfcore {

namespace {

constexpr size_t kGrain = 16;
constexpr size_t kClasses = 8;  // slots of 16 to 128 bytes
constexpr size_t kLargest = kGrain * kClasses;
constexpr size_t kChunk = size_t(64) << 10;

struct FreeSlot {
  FreeSlot* Next;
};

struct SlotList {
  FreeSlot* Head = nullptr;
  FreeSlot* Tail = nullptr;

  void Push(void* p) {
    auto* s = static_cast<FreeSlot*>(p);
    s->Next = Head;
    Head = s;
    if (!Tail) Tail = s;
  }
  void* Pop() {
    FreeSlot* s = Head;
    Head = s->Next;
    if (!Head) Tail = nullptr;
    return s;
  }
  // Takes every slot of Other.
  void Take(SlotList& other) {
    if (!other.Head) return;
    other.Tail->Next = Head;
    if (!Tail) Tail = other.Tail;
    Head = other.Head;
    other.Head = other.Tail = nullptr;
  }
};

// The unused rest of a chunk, handed on whole: its first bytes say where
// it ends and which rest follows, so that handing it on touches no more of
// it than that.
struct Rest {
  Rest* Next;
  char* End;
};

// The slots no thread holds: those of threads that ended. Never destroyed,
// so that frees during the program's own end still find it.
struct SharedSlots {
  std::mutex Lock;
  SlotList Free[kClasses];
  Rest* Rests[kClasses] = {};
};
SharedSlots& Shared() {
  static SharedSlots* shared = new SharedSlots;
  return *shared;
}

// A new chunk and its length. The first ones are small, so that a small
// document stays small; once the pools have grown large, chunks are huge
// pages (where the system gives them), one page fault each instead of
// hundreds.
constexpr size_t kHugeChunk = size_t(2) << 20;
constexpr size_t kHugeAfter = size_t(16) << 20;
std::atomic<size_t> g_chunkBytes{0};

char* HugeChunk() {
  // Aligned to its size: map twice as much and give back what lies outside.
  void* map = ::mmap(nullptr, 2 * kHugeChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(map);
  const uintptr_t aligned = (start + kHugeChunk - 1) & ~(uintptr_t(kHugeChunk) - 1);
  if (aligned > start) ::munmap(map, aligned - start);
  const uintptr_t end = start + 2 * kHugeChunk, used = aligned + kHugeChunk;
  if (end > used) ::munmap(reinterpret_cast<void*>(used), end - used);
  ::madvise(reinterpret_cast<void*>(aligned), kHugeChunk, MADV_HUGEPAGE);
  return reinterpret_cast<char*>(aligned);
}

char* NewChunk(size_t& length) {
  if (g_chunkBytes.load(std::memory_order_relaxed) >= kHugeAfter)
    if (char* huge = HugeChunk()) {
      g_chunkBytes.fetch_add(kHugeChunk, std::memory_order_relaxed);
      length = kHugeChunk;
      return huge;
    }
  g_chunkBytes.fetch_add(kChunk, std::memory_order_relaxed);
  length = kChunk;
  return static_cast<char*>(::operator new(kChunk));
}

// 0: this thread has no cache yet, 1: it has one, 2: its cache has ended
// (frees after that go to the shared lists).
thread_local int t_cacheState = 0;

struct ThreadSlots {
  SlotList Free[kClasses];
  // The unused rest of the chunk each class carves from.
  char* Next[kClasses] = {};
  char* End[kClasses] = {};

  ThreadSlots() { t_cacheState = 1; }
  ~ThreadSlots() {
    t_cacheState = 2;
    SharedSlots& shared = Shared();
    std::lock_guard<std::mutex> guard(shared.Lock);
    for (size_t c = 0; c < kClasses; ++c) {
      shared.Free[c].Take(Free[c]);
      const size_t size = (c + 1) * kGrain;
      if (!Next[c] || Next[c] + size > End[c]) continue;
      auto* rest = reinterpret_cast<Rest*>(Next[c]);
      rest->Next = shared.Rests[c];
      rest->End = End[c];
      shared.Rests[c] = rest;
    }
  }

  void* Allocate(size_t c) {
    if (Free[c].Head) return Free[c].Pop();
    const size_t size = (c + 1) * kGrain;
    if (!Next[c] || Next[c] + size > End[c]) {
      {
        SharedSlots& shared = Shared();
        std::lock_guard<std::mutex> guard(shared.Lock);
        Free[c].Take(shared.Free[c]);
        if (!Free[c].Head && shared.Rests[c]) {
          Rest* rest = shared.Rests[c];
          shared.Rests[c] = rest->Next;
          Next[c] = reinterpret_cast<char*>(rest);
          End[c] = rest->End;
        }
      }
      if (Free[c].Head) return Free[c].Pop();
    }
    if (!Next[c] || Next[c] + size > End[c]) {
      size_t length = 0;
      Next[c] = NewChunk(length);
      End[c] = Next[c] + length;
    }
    void* p = Next[c];
    Next[c] += size;
    return p;
  }
};
thread_local ThreadSlots t_slots;

size_t ClassOf(size_t size) { return (size + kGrain - 1) / kGrain - 1; }

}  // namespace

void* PoolSlotAllocate(size_t size) {
  if (size == 0 || size > kLargest) return ::operator new(size);
  const size_t c = ClassOf(size);
  if (t_cacheState != 2) return t_slots.Allocate(c);
  // A thread past its own end: straight from a new slot of the general
  // allocator's, given the pool's size so that it can be pooled later.
  return ::operator new((c + 1) * kGrain);
}

void PoolSlotFree(void* p, size_t size) noexcept {
  if (!p) return;
  if (size == 0 || size > kLargest) {
    ::operator delete(p);
    return;
  }
  const size_t c = ClassOf(size);
  if (t_cacheState != 2) {
    t_slots.Free[c].Push(p);
    return;
  }
  SharedSlots& shared = Shared();
  std::lock_guard<std::mutex> guard(shared.Lock);
  shared.Free[c].Push(p);
}

#ifdef PDFCORE_POOL_OFF
void* PoolAllocate(size_t size) { return ::operator new(size); }
void PoolFree(void* p, size_t) noexcept { ::operator delete(p); }
#else
void* PoolAllocate(size_t size) { return PoolSlotAllocate(size); }
void PoolFree(void* p, size_t size) noexcept { PoolSlotFree(p, size); }
#endif

}  // namespace pdfcore
