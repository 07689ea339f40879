/*
 * Builds the emulated camera's GenICam XML as one string and maps pixel-format names to their PFNC
 * codes. genicamFile writes a Root category naming every feature, then one node per feature. Each
 * node comes from a helper (integer, floating, command, enumeration, text). Each helper writes the
 * feature and then calls reg for a register node named after the feature plus "Reg", which the
 * feature's pValue points to. Every register names the single Device port written at the end, and
 * register addresses come from the feature and layout constants. pfncCode scans the fixed kCodes
 * table.
 */
#include "u3vgenicam.h"

#include <sstream>

namespace u3v {
namespace {

// One table row: a format name and its PFNC value, compared by string content in pfncCode.
struct Code {
    const char* name;
    std::uint32_t code;
};

// Monochrome, Bayer, packed and colour formats, with their PFNC values.
constexpr Code kCodes[] = {
    {"Mono8", 0x01080001},        {"Mono10", 0x01100003},   {"Mono12", 0x01100005},
    {"Mono16", 0x01100007},       {"Mono1p", 0x01010037},   {"Mono2p", 0x01020038},
    {"Mono4p", 0x01040039},       {"Mono10p", 0x010A0046},  {"Mono12p", 0x010C0047},
    {"Mono12Packed", 0x010C0006}, {"BayerGR8", 0x01080008}, {"BayerRG8", 0x01080009},
    {"BayerGB8", 0x0108000A},     {"BayerBG8", 0x0108000B}, {"BayerRG12", 0x01100011},
    {"RGB8", 0x02180014},         {"BGR8", 0x02180015},     {"YUV422_8", 0x02100032},
};

// Lowercase hex with a 0x prefix and no leading zeros, since std::hex does not set uppercase or a
// width; 255 gives "0xff".
std::string hex(std::uint64_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << value;
    return out.str();
}

// A register of the Device port, little-endian as USB3 Vision is.
void reg(std::ostringstream& xml, const char* kind, const std::string& name, std::uint64_t address,
         int length, const char* access, bool isSigned = false) {
    // Sign is written only for IntReg, and Endianess for every kind except StringReg; so an IntReg
    // gets both, a FloatReg only Endianess and a StringReg neither.
    xml << "  <" << kind << " Name=\"" << name << "\">\n"
        << "    <Address>" << hex(address) << "</Address>\n"
        << "    <Length>" << length << "</Length>\n"
        << "    <AccessMode>" << access << "</AccessMode>\n"
        << "    <pPort>Device</pPort>\n";
    if (std::string(kind) == "IntReg") {
        xml << "    <Sign>" << (isSigned ? "Signed" : "Unsigned") << "</Sign>\n";
    }
    if (std::string(kind) != "StringReg") {
        xml << "    <Endianess>LittleEndian</Endianess>\n";
    }
    xml << "  </" << kind << ">\n";
}

// The backing register is always a 4-byte unsigned IntReg. Min, Max and Inc are written as given,
// unchecked against each other, and the pValue text must equal the name passed to reg.
void integer(std::ostringstream& xml, const std::string& name, std::uint64_t address,
             const char* access, std::uint64_t minimum, std::uint64_t maximum,
             std::uint64_t increment) {
    xml << "  <Integer Name=\"" << name << "\">\n"
        << "    <pValue>" << name << "Reg</pValue>\n"
        << "    <Min>" << minimum << "</Min>\n"
        << "    <Max>" << maximum << "</Max>\n"
        << "    <Inc>" << increment << "</Inc>\n"
        << "  </Integer>\n";
    reg(xml, "IntReg", name + "Reg", address, 4, access);
}

// Doubles go through the stream's default six-significant-digit formatting, so 1000000.0 is
// written as "1e+06" and 20.0 as "20". The register is an 8-byte FloatReg, always RW.
void floating(std::ostringstream& xml, const std::string& name, std::uint64_t address,
              double minimum, double maximum, const char* unit) {
    xml << "  <Float Name=\"" << name << "\">\n"
        << "    <pValue>" << name << "Reg</pValue>\n"
        << "    <Min>" << minimum << "</Min>\n"
        << "    <Max>" << maximum << "</Max>\n"
        << "    <Unit>" << unit << "</Unit>\n"
        << "  </Float>\n";
    reg(xml, "FloatReg", name + "Reg", address, 8, "RW");
}

// Executing the command writes CommandValue 1 to a 4-byte write-only register, so a host can never
// read it back.
void command(std::ostringstream& xml, const std::string& name, std::uint64_t address) {
    xml << "  <Command Name=\"" << name << "\">\n"
        << "    <pValue>" << name << "Reg</pValue>\n"
        << "    <CommandValue>1</CommandValue>\n"
        << "  </Command>\n";
    reg(xml, "IntReg", name + "Reg", address, 4, "WO");
}

// EnumEntry elements keep the order of `entries`, and each value is written in decimal. An empty
// list still yields an Enumeration node, with no entries.
void enumeration(std::ostringstream& xml, const std::string& name, std::uint64_t address,
                 const std::vector<std::pair<std::string, std::uint32_t>>& entries) {
    xml << "  <Enumeration Name=\"" << name << "\">\n";
    for (const auto& [entry, value] : entries) {
        xml << "    <EnumEntry Name=\"" << entry << "\">\n"
            << "      <Value>" << value << "</Value>\n"
            << "    </EnumEntry>\n";
    }
    xml << "    <pValue>" << name << "Reg</pValue>\n"
        << "  </Enumeration>\n";
    reg(xml, "IntReg", name + "Reg", address, 4, "RW");
}

// A 64-byte read-only StringReg, written with no Sign or Endianess by reg.
void text(std::ostringstream& xml, const std::string& name, std::uint64_t address) {
    xml << "  <String Name=\"" << name << "\">\n"
        << "    <pValue>" << name << "Reg</pValue>\n"
        << "  </String>\n";
    reg(xml, "StringReg", name + "Reg", address, 64, "RO");
}

}  // namespace

// The first row whose name matches wins; any name not in kCodes returns 0.
std::uint32_t pfncCode(const std::string& name) {
    for (const Code& code : kCodes) {
        if (name == code.name) {
            return code.code;
        }
    }
    return 0;
}

// The caller's formats become PixelFormat's entries unchanged; their codes are not checked against
// pfncCode.
std::string genicamFile(const Identity& identity, const std::vector<PixelFormatEntry>& formats,
                        const FeatureLimits& limits) {
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        << "<RegisterDescription ModelName=\"" << identity.model << "\" VendorName=\""
        << identity.manufacturer << "\" StandardNameSpace=\"None\" SchemaMajorVersion=\"1\" "
        << "SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" "
        << "MinorVersion=\"0\" SubMinorVersion=\"0\" ToolTip=\"emulated USB3 Vision camera\" "
        << "ProductGuid=\"2f6a3c0e-4d1b-4b8e-9a61-5b0d2c7e8f10\" "
        << "VersionGuid=\"9c1e7b52-3a4d-4f0e-8b2a-6d5c4e3f2a10\" "
        << "xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n";
    // The 15 names listed here must each match a node written below, one for one.
    xml << "  <Category Name=\"Root\">\n";
    for (const char* name :
         {"DeviceVendorName", "DeviceModelName", "DeviceSerialNumber", "Width", "Height",
          "PixelFormat", "PayloadSize", "ExposureTime", "AcquisitionFrameRate", "AcquisitionStart",
          "AcquisitionStop", "AcquisitionAbort", "TriggerMode", "TriggerSource",
          "TriggerSoftware"}) {
        xml << "    <pFeature>" << name << "</pFeature>\n";
    }
    xml << "  </Category>\n";
    // These three string features read the ABRM block of the control layout, not the feature
    // block.
    text(xml, "DeviceVendorName", layout::kAbrm + layout::abrm::kManufacturerName);
    text(xml, "DeviceModelName", layout::kAbrm + layout::abrm::kModelName);
    text(xml, "DeviceSerialNumber", layout::kAbrm + layout::abrm::kSerialNumber);
    // Width runs from 8 in steps of 8 and Height from 2 in steps of 2. Their maxima come from
    // limits as given, even if not a multiple of the step.
    integer(xml, "Width", feature::kWidth, "RW", 8, limits.maxWidth, 8);
    integer(xml, "Height", feature::kHeight, "RW", 2, limits.maxHeight, 2);
    std::vector<std::pair<std::string, std::uint32_t>> entries;
    for (const PixelFormatEntry& format : formats) {
        entries.emplace_back(format.name, format.code);
    }
    enumeration(xml, "PixelFormat", feature::kPixelFormat, entries);
    // Read only, over the full 32-bit unsigned range with step 1.
    integer(xml, "PayloadSize", feature::kPayloadSize, "RO", 0, 0xFFFFFFFF, 1);
    floating(xml, "ExposureTime", feature::kExposureTime, limits.minExposure, limits.maxExposure,
             "us");
    // The lower frame-rate bound is fixed at 1 Hz; only the upper one comes from limits.
    floating(xml, "AcquisitionFrameRate", feature::kFrameRate, 1.0, limits.maxFrameRate, "Hz");
    command(xml, "AcquisitionStart", feature::kAcquisitionStart);
    command(xml, "AcquisitionStop", feature::kAcquisitionStop);
    command(xml, "AcquisitionAbort", feature::kAcquisitionAbort);
    // Entry values 0 and 1 are the register values the feature header lists for these two
    // features.
    enumeration(xml, "TriggerMode", feature::kTriggerMode, {{"Off", 0}, {"On", 1}});
    enumeration(xml, "TriggerSource", feature::kTriggerSource, {{"Line0", 0}, {"Software", 1}});
    command(xml, "TriggerSoftware", feature::kTriggerSoftware);
    // The one port node that every register's pPort refers to by the name "Device".
    xml << "  <Port Name=\"Device\"/>\n"
        << "</RegisterDescription>\n";
    return xml.str();
}

}  // namespace u3v
