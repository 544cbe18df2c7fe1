#pragma once
// COM and the media framework for tests that call the platform layer in process, started and
// stopped around each test as a run does (nothing to start on POSIX).
#include <gtest/gtest.h>

#include "platform/services.h"

namespace test_support {

class PlatformServices : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(platform::start_component_runtime(), 0);
    ASSERT_GE(platform::start_media_framework(), 0);
  }
  void TearDown() override {
    platform::stop_media_framework();
    platform::stop_component_runtime();
  }
};

}  // namespace test_support
