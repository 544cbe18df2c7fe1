#include "core/failure.h"

#include <gtest/gtest.h>

#include <limits>

#include "encoders/vpx_check.h"
#include "tests/support/failure_of.h"

TEST(Failure, HResultMessageHasEightUpperCaseDigits) {
  EXPECT_EQ(HResultError::message("MFStartup", static_cast<std::int32_t>(0x80004005u)),
            "MFStartup failed (HRESULT 0x80004005).");
  EXPECT_EQ(HResultError::message("Open PNG frame", std::numeric_limits<std::int32_t>::min()),
            "Open PNG frame failed (HRESULT 0x80000000).");
  EXPECT_EQ(HResultError::message("Read PNG frame", -1),
            "Read PNG frame failed (HRESULT 0xFFFFFFFF).");
  EXPECT_EQ(HResultError::message("Copy PNG pixels", static_cast<std::int32_t>(0x88982F50u)),
            "Copy PNG pixels failed (HRESULT 0x88982F50).");
}

TEST(Failure, CheckPassesZeroAndPositiveStatuses) {
  EXPECT_NO_THROW(check(0, "x"));
  EXPECT_NO_THROW(check(1, "x"));
  EXPECT_NO_THROW(check(std::numeric_limits<std::int32_t>::max(), "x"));
  const test_support::Failure failure = test_support::failure_of(
      [] { check(static_cast<std::int32_t>(0x80070002u), "Open PNG frame"); });
  EXPECT_EQ(failure.message, "Open PNG frame failed (HRESULT 0x80070002).");
  EXPECT_EQ(failure.status, static_cast<std::int32_t>(0x80070002u));
}

TEST(Failure, CheckVpxEndsWithTheLibraryText) {
  EXPECT_NO_THROW(check_vpx(VPX_CODEC_OK, "Encode VP8 frame"));
  const test_support::Failure failure =
      test_support::failure_of([] { check_vpx(VPX_CODEC_MEM_ERROR, "Encode VP8 frame"); });
  EXPECT_EQ(failure.message, std::string("Encode VP8 frame failed: ") +
                                 vpx_codec_err_to_string(VPX_CODEC_MEM_ERROR));
  EXPECT_FALSE(failure.status.has_value());
}
