// Every pixel format the emulated camera offers, through the plug-in: frames
// in the camera's buffer where the host takes them as they are, converted
// to BGR8 otherwise, and then equal to the SDK's own conversion of the frame
// the camera sent.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "bgapi2_genicam/bgapi2_genicam.hpp"
#include "pixelformats.h"
#include "simulation/pattern.h"
#include "u3vstream.h"
#include "usb3fixture.h"

namespace {

// The formats handed to the camera's --formats option, and the order in which the test walks them.
const std::vector<std::string> kFormats = {"Mono8",    "Mono10p",  "Mono12p",   "Mono16",
                                           "BayerRG8", "BayerGR8", "BayerRG12", "RGB8",
                                           "BGR8",     "YUV422_8"};

// Joins with commas and no leading separator: {"Mono8", "RGB8"} gives "Mono8,RGB8".
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : ",") + word;
    }
    return text;
}

// The camera's frame with this block id, converted by the SDK.
std::vector<unsigned char> expectedBgr(const std::string& format, int width, int height,
                                       std::uint64_t blockId) {
    // Rebuilds the frame as the camera sent it: the scene encoded in this format with the block id
    // stamped into its first bytes, so it can equal the received frame byte for byte before the
    // SDK converts it.
    u3v::Bytes sent =
        BGAPI2::sim::encodeScene(*BGAPI2::pixel::find(format), static_cast<std::uint32_t>(width),
                                 static_cast<std::uint32_t>(height));
    u3v::stampBlockId(&sent, blockId);
    BGAPI2::ImageProcessor* processor = BGAPI2::ImageProcessor::GetInstance();
    BGAPI2::Image* image = processor->CreateImage(static_cast<BGAPI2::bo_uint>(width),
                                                  static_cast<BGAPI2::bo_uint>(height),
                                                  format.c_str(), sent.data(), sent.size());
    BGAPI2::Image* bgr = nullptr;
    image->TransformImage("BGR8", &bgr);
    const auto* pixels = static_cast<const unsigned char*>(bgr->GetBuffer());
    std::vector<unsigned char> expected(pixels, pixels + width * height * 3);
    bgr->Release();
    image->Release();
    return expected;
}

class Usb3Formats : public Usb3 {
protected:
    std::vector<std::string> cameraOptions() const override {
        return {"--width", "64", "--height", "48", "--rate", "100", "--formats", joined(kFormats)};
    }
};

}  // namespace

TEST_F(Usb3Formats, EveryFormatArrivesInItsPathAndWhole) {
    std::vector<unsigned char> whole;
    std::atomic<bool> convertedToBgr{false};  // only then are there three bytes a pixel
    // The frame is copied while the callback runs, sized width*height*3 (64*48*3 = 9216 bytes),
    // and only when BGR8 output is expected.
    host.onFrame = [&whole, &convertedToBgr](ICameraObject* camera) {
        if (convertedToBgr) {
            const std::size_t size = static_cast<std::size_t>(camera->m_nWidth) *
                                     static_cast<std::size_t>(camera->m_nHeight) * 3;
            whole.assign(camera->m_pImageData, camera->m_pImageData + size);
        }
    };
    for (const std::string& format : kFormats) {
        SCOPED_TRACE(format);
        // Mono8, Mono16 and RGB8 are the formats expected to reach the host in the camera's own
        // buffer, unconverted.
        const bool asSent = format == "Mono8" || format == "Mono16" || format == "RGB8";
        // Formats neither passed as sent nor starting with "Mono" are expected as BGR8: BayerRG8
        // gives true, while Mono12p and Mono8 both give false.
        convertedToBgr = !asSent && format.rfind("Mono", 0) != 0;
        ASSERT_EQ(driver->IOpenCamera(), 1);
        feature("PixelFormat")->SetString(format.c_str());
        driver->ICloseCamera();  // buffers take the frame size at opening
        ASSERT_EQ(driver->IOpenCamera(), 1);
        ASSERT_STREQ(feature("PixelFormat")->GetString(), format.c_str());
        // The buffer addresses are collected after the reopening, so they belong to the buffers
        // sized for this format; a frame pointing into one of them was handed on without
        // conversion.
        std::vector<const void*> memory;
        BGAPI2::DataStream* stream = driver->m_pDevice->GetDataStreams()->begin()->second;
        for (auto& buffer : *stream->GetBufferList()) {
            memory.push_back(buffer.second->GetMemPtr());
        }
        driver->m_nReqMode = MODE_SOFT_TRIGGER;
        driver->m_nCurMode = 0;  // set the mode up again after a closing
        ASSERT_EQ(driver->IStartCamera(), 1);
        ASSERT_TRUE(driver->m_bGrabbing) << criticalLines();
        // Counting before the trigger means the wait passes only on the frame this trigger
        // produces.
        const std::size_t before = host.frameCount();
        ASSERT_EQ(driver->ISendSoftTrigger(), 1);
        ASSERT_TRUE(host.waitFrames(before + 1)) << criticalLines();
        driver->IStopCamera();
        const TestHost::Frame frame = host.frames().back();
        EXPECT_EQ(frame.width, 64);
        EXPECT_EQ(frame.height, 48);
        const bool inBuffer = std::find(memory.begin(), memory.end(), frame.data) != memory.end();
        EXPECT_EQ(inBuffer, asSent);
        if (asSent) {
            EXPECT_EQ(framesNotTheirOwn({frame}), 0);
        } else if (convertedToBgr) {
            EXPECT_TRUE(whole == expectedBgr(format, 64, 48, frame.frameId))
                << "the BGR8 frame is not the camera's frame converted";
        }
        driver->ICloseCamera();
    }
}
