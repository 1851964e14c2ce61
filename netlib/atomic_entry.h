// An entry of a table of function pointers that threads read while another
// may fill it: an atomic pointer that is called like the function itself,
// as winsock.recv(s, buffer, n, 0). Every call loads the pointer once (the
// same sequentially consistent load as a plain read of the atomic).
#pragma once

#include <atomic>
#include <utility>

template <typename Fn>
struct atomic_entry : std::atomic<Fn> {
  using std::atomic<Fn>::operator=;
  // Calling a std::atomic directly relies on its conversion operators, of
  // which some compilers find two equally good; this one call is exact.
  template <typename... Args>
  decltype(auto) operator()(Args &&...args) const {
    return this->load()(std::forward<Args>(args)...);
  }
};
