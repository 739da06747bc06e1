#pragma once
// Ports of the engine's tests. Build trees on one machine share its loopback
// and its host network, so each tree shifts its ports by an amount that CMake
// derives from the tree's path: two trees running the same test at once do
// not take each other's datagrams.
#include <cstdint>

#ifndef BEACONET_TEST_PORT_SHIFT
#define BEACONET_TEST_PORT_SHIFT 0
#endif

namespace beaconet_test {

constexpr uint16_t TestPort(unsigned base) { return static_cast<uint16_t>(base + BEACONET_TEST_PORT_SHIFT); }

}  // namespace beaconet_test
