// Secrets that do not linger: strings cleared before their memory is let
// go, and a forked child's memory cleared of the secrets its parent holds.
#pragma once

#include <string>
#include <vector>

// Clears every byte text holds (its whole capacity, not only its size)
// and leaves it empty, so that the memory it gives back carries no copy.
void secret_wipe(std::string &text);

// Secrets shorter than this are not searched for by secret_scrub_memory:
// bytes that few match memory that is no copy of them.
inline constexpr size_t secret_scrub_min_length = 6;

// In a child just forked (one thread), before it does anything else:
// every copy of each secret in the process's private writable memory (the
// heap with its freed blocks, thread arenas, stacks, the command line) is
// overwritten with zeros, wherever the parent had put or left it. Shared
// mappings are left alone: they are the parent's memory too, and so are
// mappings over secret_scrub_largest_region, address space reserved by the
// terabyte (a sanitizer's shadow memory) that the program never writes
// its data into and that no search could cover in time. The secrets
// themselves are copied out of the way first and cleared last; one with a
// zero byte in it (a copy already cleared) is not searched for. Answers
// the number of copies cleared, or -1 when the process's map could not be
// read (nothing was cleared then).
inline constexpr unsigned long long secret_scrub_largest_region = 4ull << 30;

int secret_scrub_memory(const std::vector<std::string> &secrets);
