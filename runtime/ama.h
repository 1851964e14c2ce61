// The tracked allocator: every heap block of the module passes through it
// with an allocator ID (a 16-bit number fixed at the call site naming the
// requester). With tracking off (the default) the calls hand straight
// through to the C heap. With tracking on every block carries its ID in a
// header in front of it, a count of live blocks is kept per ID and a leak
// report can list the IDs whose blocks were not released. Tracking is
// settled once per process, at the first allocating or releasing call, from
// the environment variable AMAENABLE (first letter y/Y on, n/N off, anything
// else leaves the default or what ama_set_tracking chose).
//
// Blocks of this allocator are released only with ama_free and resized only
// with ama_realloc; heap blocks from elsewhere are never given to them.
// Every routine may be called from any thread.
#pragma once

#include <cstdint>

#include "runtime/monitored_section.h"

typedef uint16_t ama_id;

// The block (size bytes), or null.
void *ama_malloc(uint32_t size, ama_id id);
// As ama_malloc, with the size bytes zeroed. The block, or null.
void *ama_calloc(uint32_t size, ama_id id);
// Resizes a block of this allocator keeping its contents up to the smaller
// size; the new address, or null (the old block then stays valid). id is
// used only when block is null. Tracking on: a null block is ama_malloc,
// size 0 releases the block and answers null. Tracking off: the C heap's
// rules for null and 0 apply.
void *ama_realloc(void *block, uint32_t size, ama_id id);
// Releases a block of this allocator; null does nothing.
void ama_free(void *block);
// A zero-terminated copy of text in a new block, or null (also for a null
// text, and for a text too long for a 32-bit size while tracking is on).
char *ama_strdup(const char *text, ama_id id);
// Writes the leak report to file_name (a text file, created or truncated):
// the title and an empty line, then one line per ID from 0 to 65534 whose
// live count is nonzero and above threshold and that is not in skip_list
// (null, or IDs ended by -1). 1 when written; 0 when tracking is off, the
// allocator is not initialised yet, or the file cannot be created (then no
// file is touched).
int32_t ama_report(const char *file_name, const char *title, const int32_t *skip_list, uint32_t threshold);
// Chooses tracking before the allocator's first use: 1 accepted (AMAENABLE
// may still override it), 0 when the allocator is already initialised.
int32_t ama_set_tracking(int32_t on);
