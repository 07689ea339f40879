// Payload sizes a camera reports are checked before buffers are sized by them.
#include <gtest/gtest.h>

#include "genicam/payloadcheck.h"

using BGAPI2::genicam::payloadProblem;

namespace {

bool says(const std::string& problem, const std::string& fragment) {
    return problem.find(fragment) != std::string::npos;
}

}  // namespace

TEST(PayloadCheck, SizesNoFrameFitsAreRefusedNamingTheValue) {
    EXPECT_TRUE(says(payloadProblem(0, 640, 480, "Mono8"), "PayloadSize of 0 bytes"));
    EXPECT_TRUE(says(payloadProblem(-4096, 640, 480, "Mono8"), "PayloadSize of -4096 bytes"));
    const std::string huge = payloadProblem(std::int64_t{1} << 40, 640, 480, "Mono8");
    EXPECT_TRUE(says(huge, "1099511627776 bytes")) << huge;
    EXPECT_TRUE(says(huge, "more than the")) << huge;
}

TEST(PayloadCheck, ASizeBelowTheFrameNamesBothSizes) {
    const std::string text = payloadProblem(300000, 640, 480, "Mono8");
    EXPECT_TRUE(says(text, "less than the 307200 bytes of a 640x480 Mono8 frame")) << text;
    EXPECT_TRUE(says(payloadProblem(614399, 640, 480, "Mono16"), "614400 bytes"));
    EXPECT_TRUE(says(payloadProblem(460799, 640, 480, "Mono12p"), "460800 bytes"));
}

TEST(PayloadCheck, SizesThatHoldTheFrameAndUnknownFormatsPass) {
    EXPECT_EQ(payloadProblem(307200, 640, 480, "Mono8"), "");
    EXPECT_EQ(payloadProblem(307200 + 4096, 640, 480, "Mono8"), "");  // chunk data after it
    EXPECT_EQ(payloadProblem(921600, 640, 480, "BGR8"), "");
    // Fewer than 8 bits a sample: the true packed size.
    EXPECT_EQ(payloadProblem(38400, 640, 480, "Mono1p"), "");
    EXPECT_TRUE(says(payloadProblem(38399, 640, 480, "Mono1p"), "38400 bytes"));
    EXPECT_EQ(payloadProblem(153600, 640, 480, "Mono4p"), "");
    // A format the SDK does not know is not judged by size.
    EXPECT_EQ(payloadProblem(1000, 640, 480, "Coord3D_ABC32f"), "");
}
