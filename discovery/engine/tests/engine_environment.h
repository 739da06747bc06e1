#pragma once
// The environment of the tests that link the engine statically and use
// sockets: the library's attach as its entry point would do it, and Winsock.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include "engine.h"

namespace beaconet_test {

class EngineWithWinsock : public ::testing::Environment {
 public:
  void SetUp() override {
    beaconet::AttachLibrary(GetModuleHandleA(nullptr));
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
  }
};

}  // namespace beaconet_test
