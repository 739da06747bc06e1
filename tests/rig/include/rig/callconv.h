#pragma once
// Calling an export through a measured call, so that a wrong calling convention
// in a .def or a declaration fails a test instead of passing by luck.
#include <cstdint>
#include <initializer_list>
#include <vector>

extern "C" uint32_t rig_call_measure(const void* fn, const uint32_t* args, uint32_t nargs,
                                     uint32_t* popped);

namespace rig {

struct MeasuredCall {
  uint32_t result;  // EAX as the callee left it
  uint32_t popped;  // argument bytes the callee removed
};

inline MeasuredCall CallMeasured(const void* fn, std::initializer_list<uint32_t> args) {
  std::vector<uint32_t> a(args);
  MeasuredCall r{};
  r.result = rig_call_measure(fn, a.data(), static_cast<uint32_t>(a.size()), &r.popped);
  return r;
}

template <typename T>
inline uint32_t Arg(T* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace rig
