// The emulated camera's GenICam file, read by Aravis's own GenICam parser:
// the standard features, of their kinds, on the registers the camera serves.
#include <arv.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "u3vgenicam.h"

namespace {

using namespace u3v;

// Owns the ArvGc that Aravis parses from the XML, with no device given. gc is null if parsing
// fails, which the test asserts first. g_clear_object releases gc and sets it to null.
struct Parsed {
    explicit Parsed(const std::string& xml) : gc(arv_gc_new(nullptr, xml.data(), xml.size())) {}
    ~Parsed() { g_clear_object(&gc); }
    // A name with no node gives null, and the ARV_IS_GC_* checks then report false for it.
    ArvGcNode* node(const char* name) const { return arv_gc_get_node(gc, name); }
    ArvGc* gc;
};

// Walks the enumeration's GSList of entry nodes and collects their names. It sorts them byte-wise,
// so Mono8, Mono12p, BayerRG8 become BayerRG8, Mono12p, Mono8.
std::vector<std::string> entryNames(ArvGcNode* enumeration) {
    std::vector<std::string> names;
    for (const GSList* entry = arv_gc_enumeration_get_entries(ARV_GC_ENUMERATION(enumeration));
         entry != nullptr; entry = entry->next) {
        names.emplace_back(arv_gc_feature_node_get_name(ARV_GC_FEATURE_NODE(entry->data)));
    }
    std::sort(names.begin(), names.end());  // Aravis keeps them in its own order
    return names;
}

// A failed lookup records a non-fatal failure with Aravis's message and still returns the address,
// so the test goes on. g_clear_error frees the error either way.
std::uint64_t registerAddress(ArvGcNode* node) {
    GError* error = nullptr;
    const guint64 address = arv_gc_register_get_address(ARV_GC_REGISTER(node), &error);
    EXPECT_EQ(error, nullptr) << (error != nullptr ? error->message : "");
    g_clear_error(&error);
    return address;
}

}  // namespace

// Uses a default Identity and default limits, and three formats whose codes come from pfncCode.
TEST(U3vGenicam, StandardFeaturesHaveTheirKindsAndRegisters) {
    const std::vector<PixelFormatEntry> formats = {{"Mono8", pfncCode("Mono8")},
                                                   {"Mono12p", pfncCode("Mono12p")},
                                                   {"BayerRG8", pfncCode("BayerRG8")}};
    const Parsed parsed(genicamFile(Identity(), formats, FeatureLimits()));
    ASSERT_NE(parsed.gc, nullptr);
    for (const char* name : {"Width", "Height", "PayloadSize"}) {
        EXPECT_TRUE(ARV_IS_GC_INTEGER(parsed.node(name))) << name;
    }
    for (const char* name : {"ExposureTime", "AcquisitionFrameRate"}) {
        EXPECT_TRUE(ARV_IS_GC_FLOAT(parsed.node(name))) << name;
    }
    for (const char* name :
         {"AcquisitionStart", "AcquisitionStop", "AcquisitionAbort", "TriggerSoftware"}) {
        EXPECT_TRUE(ARV_IS_GC_COMMAND(parsed.node(name))) << name;
    }
    for (const char* name : {"DeviceSerialNumber", "DeviceVendorName", "DeviceModelName"}) {
        EXPECT_TRUE(ARV_IS_GC_STRING(parsed.node(name))) << name;
    }
    // A fatal check, so entryNames never casts a node that is not an enumeration.
    ASSERT_TRUE(ARV_IS_GC_ENUMERATION(parsed.node("PixelFormat")));
    EXPECT_EQ(entryNames(parsed.node("PixelFormat")),
              (std::vector<std::string>{"BayerRG8", "Mono12p", "Mono8"}));
    EXPECT_EQ(entryNames(parsed.node("TriggerSource")),
              (std::vector<std::string>{"Line0", "Software"}));
    EXPECT_EQ(entryNames(parsed.node("TriggerMode")), (std::vector<std::string>{"Off", "On"}));

    // Register nodes are looked up by the "Reg" suffix the generator appends to each feature name.
    EXPECT_EQ(registerAddress(parsed.node("WidthReg")), feature::kWidth);
    EXPECT_EQ(registerAddress(parsed.node("PixelFormatReg")), feature::kPixelFormat);
    EXPECT_EQ(registerAddress(parsed.node("TriggerSoftwareReg")), feature::kTriggerSoftware);
    EXPECT_EQ(registerAddress(parsed.node("DeviceSerialNumberReg")),
              layout::kAbrm + layout::abrm::kSerialNumber);
}

// Pins table values, including a packed format, and the 0 returned for a name not in the table.
TEST(U3vGenicam, PfncCodesOfTheOfferedFormats) {
    EXPECT_EQ(pfncCode("Mono8"), 0x01080001u);
    EXPECT_EQ(pfncCode("Mono12p"), 0x010C0047u);
    EXPECT_EQ(pfncCode("Mono1p"), 0x01010037u);
    EXPECT_EQ(pfncCode("RGB8"), 0x02180014u);
    EXPECT_EQ(pfncCode("NoSuchFormat"), 0u);
}
