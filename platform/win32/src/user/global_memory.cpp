// Global memory blocks. A fixed block's handle is its address; a movable
// block's handle is a token that GlobalLock turns into the address.
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "user_internal.h"

namespace {

// The block owns its memory, so erasing the map entry frees it. The size is the one asked for, and
// locks are counted for movable blocks only.
struct global_block {
  std::unique_ptr<char[]> data;
  size_t size = 0;
  UINT flags = 0;
  int locks = 0;
};

struct global_heap {
  std::mutex lock;
  std::unordered_map<uintptr_t, global_block> blocks;
  uintptr_t next_token = 1;
};

global_heap &heap() {
  static global_heap *instance = new global_heap;
  return *instance;
}

global_block *find_locked(HGLOBAL handle) {
  auto &blocks = heap().blocks;
  auto it = blocks.find(reinterpret_cast<uintptr_t>(handle));
  return it == blocks.end() ? nullptr : &it->second;
}

}  // namespace

WIN32_API HGLOBAL WINAPI GlobalAlloc(UINT flags, size_t size) {
  global_block block;
  // A request for zero bytes still gets one, so a fixed block has an address of its own to serve
  // as its handle. The nothrow form turns failure into an error code instead of an exception.
  block.data.reset(new (std::nothrow) char[size ? size : 1]);
  if (!block.data) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (flags & GMEM_ZEROINIT) std::memset(block.data.get(), 0, size ? size : 1);
  block.size = size;
  block.flags = flags;
  global_heap &h = heap();
  std::lock_guard<std::mutex> guard(h.lock);
  // The handle has to be worked out before the block is moved into the map, since the move empties
  // the data pointer. The first movable block gets 0x50000010.
  uintptr_t handle = (flags & GMEM_MOVEABLE) ? 0x50000000u + h.next_token++ * 0x10
                                             : reinterpret_cast<uintptr_t>(block.data.get());
  h.blocks.emplace(handle, std::move(block));
  return reinterpret_cast<HGLOBAL>(handle);
}

WIN32_API LPVOID WINAPI GlobalLock(HGLOBAL handle) {
  std::lock_guard<std::mutex> guard(heap().lock);
  global_block *block = find_locked(handle);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (block->flags & GMEM_MOVEABLE) ++block->locks;
  return block->data.get();
}

WIN32_API BOOL WINAPI GlobalUnlock(HGLOBAL handle) {
  std::lock_guard<std::mutex> guard(heap().lock);
  global_block *block = find_locked(handle);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (block->locks > 0) --block->locks;
  // FALSE is also the answer when the last lock goes, so the error is cleared to tell that from a
  // bad handle. After two locks on a movable block, the first unlock gives TRUE and the second
  // FALSE with ERROR_SUCCESS.
  SetLastError(ERROR_SUCCESS);
  return block->locks > 0 ? TRUE : FALSE;
}

WIN32_API size_t WINAPI GlobalSize(HGLOBAL handle) {
  std::lock_guard<std::mutex> guard(heap().lock);
  global_block *block = find_locked(handle);
  return block ? block->size : 0;
}

// Null means success, and a handle that is not found is returned as it came. The lock count is not
// consulted: the memory goes at once, and addresses from GlobalLock go with it.
WIN32_API HGLOBAL WINAPI GlobalFree(HGLOBAL handle) {
  std::lock_guard<std::mutex> guard(heap().lock);
  if (!find_locked(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return handle;
  }
  heap().blocks.erase(reinterpret_cast<uintptr_t>(handle));
  return nullptr;
}
