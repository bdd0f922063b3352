// The exported interface of libKAVRI as a program loading it sees it: the
// soname, every function and data object by its symbol, the three C++
// symbols, nothing of the internals, and the record layouts.
#include "KAVRI.h" // alone: the public header stands by itself in C++

#include <gtest/gtest.h>

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Returns how many values it wrote into offsets; its numbers are compared one by one with the C++
// sizes and offsets in fromCpp.
extern "C" size_t kavri_c_layout(size_t* offsets);

// The layouts are pinned at compile time, so a header change that moves a field fails to compile
// here.
static_assert(sizeof(KAVRI_CardInfo) == 240);
static_assert(offsetof(KAVRI_CardInfo, ipAddress) == 5 && offsetof(KAVRI_CardInfo, gigeSpeed) == 10);
static_assert(offsetof(KAVRI_CardInfo, portName) == 12 && offsetof(KAVRI_CardInfo, usbSerial) == 22);
static_assert(offsetof(KAVRI_CardInfo, firmwareNames) == 38 && offsetof(KAVRI_CardInfo, usbVersion) == 238);
static_assert(sizeof(KAVRI_FitsKeyword) == 168);
static_assert(offsetof(KAVRI_FitsKeyword, valueType) == 12 && offsetof(KAVRI_FitsKeyword, floatValue) == 20);
static_assert(offsetof(KAVRI_FitsKeyword, stringValue) == 24 && offsetof(KAVRI_FitsKeyword, comment) == 96);

namespace {
// Each must resolve by its plain name; the list also forms part of the allowed set in
// NothingElseOfTheInternalsIsExported.
const char* const kFunctions[] = {
    "KAVRI_LibVersion", "KAVRI_Init", "KAVRI_Free", "KAVRI_Error", "KAVRI_SetGigeTimeout", "KAVRI_CheckInterfaces",
    "KAVRI_GetHandle", "KAVRI_GetAvailableKAVRIs", "KAVRI_GetAvailableASICs", "KAVRI_ReadKAVRIReg",
    "KAVRI_WriteKAVRIReg", "KAVRI_WriteKAVRIBlock", "KAVRI_ReadKAVRIBlock", "KAVRI_WriteASICReg",
    "KAVRI_ReadASICReg", "KAVRI_WriteASICBlock", "KAVRI_ReadASICBlock", "KAVRI_loadKAVRIFirmware",
    "KAVRI_DownloadKAVRIFile", "KAVRI_DownloadASICFile", "KAVRI_DownloadLoadfile", "KAVRI_ClosePort",
    "KAVRI_ResetErrorCounters", "KAVRI_SetKAVRIPhaseShift", "KAVRI_GetKAVRIPhaseShift", "KAVRI_GetErrorCounters",
    "KAVRI_GetAcadiaAddressIncrement", "KAVRI_SetAcadiaAddressIncrement", "KAVRI_ConfigureCamLinkInterface",
    "KAVRI_ConfigureGigeScienceInterface", "KAVRI_ConfigureUSBScienceInterface", "KAVRI_AvailableScienceData",
    "KAVRI_AvailableScienceFrames", "KAVRI_ReadGigeScienceFrame", "KAVRI_ReadUSBScienceFrame",
    "KAVRI_ReadCamlinkScienceFrame", "KAVRI_ReadGigeScienceData", "KAVRI_ReadUSBScienceData",
    "KAVRI_CloseCamlinkScienceInterface", "KAVRI_CloseGigeScienceInterface", "KAVRI_CloseUSBScienceInterface",
    "KAVRI_WriteFitsFile", "KAVRI_SetVoltage", "KAVRI_GetVoltage", "KAVRI_EnablePower", "KAVRI_DisablePower",
    "KAVRI_SetPower", "KAVRI_GetPower", "KAVRI_SetTelemetryConfiguration", "KAVRI_GetTelemetryConfiguration",
    "KAVRI_GetTelemetry", "KAVRI_GetTelemetrySet", "KAVRI_GetTelemetryAll",
};

// A function exported with C++ linkage: its mangled symbol must resolve and its plain name must
// not, so declaring it extern "C" fails the test; in _Z27KAVRI_GetConnectionByHandlem, 27 is the
// name's length and m an unsigned long parameter.
struct MangledFunction {
    const char* symbol;
    const char* plain;
};
const MangledFunction kMangled[] = {
    {"_Z14testConnectionv", "testConnection"},
    {"_Z27KAVRI_GetConnectionByHandlem", "KAVRI_GetConnectionByHandle"},
    {"_Z23ConfigureKAVRIInterfacem", "ConfigureKAVRIInterface"},
};

struct DataObject {
    const char* name;
    size_t size;
};
// Sizes are those of the ELF symbols: argv0 takes 12 bytes, the 11 characters of libKAVRI.so and
// the terminating zero.
const DataObject kData[] = {
    {"argv0", 12}, {"Lib_Version", 4}, {"m_gigeTimeout", 2}, {"m_frameSize", 4}, {"m_bDebug", 1},
    {"m_pGigeFrmGrabber", 8}, {"m_pSolios", 8}, {"m_bCLActive", 1}, {"m_cardInfo", 8},
};

// What else the library exports: the card-access classes, the hex texts and
// the Ethernet-module client (demangled names).
const char* const kClassPrefixes[] = {"KavriInterface::", "GigeFrameGrabber::", "MatroxSolios::", "KAVRI_Card::"};
// Compared with whole demangled names, while kClassPrefixes admit any member of those classes.
const char* const kOtherExports[] = {
    "typeinfo for KavriInterface", "typeinfo name for KavriInterface", "vtable for KavriInterface",
    "typeinfo for GigeFrameGrabber", "typeinfo name for GigeFrameGrabber", "vtable for GigeFrameGrabber",
    "ushort2hStr(unsigned short)", "byte2hStr(unsigned char)", "uint2hStr(unsigned int)",
    "bytes2hStr(unsigned char, unsigned char)",
};

// Demangled text, or the symbol unchanged when __cxa_demangle gives a non-zero status, as it does
// for C names such as KAVRI_Init. The returned buffer comes from malloc, hence std::free as
// deleter.
std::string demangled(const std::string& symbol)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && text ? std::string(text.get()) : symbol;
}

// Runs the command through the shell and returns its output lines with line ends cut; a pipe that
// fails to open gives no lines, and a line longer than 4095 characters arrives as several entries.
std::vector<std::string> commandLines(const std::string& command)
{
    std::vector<std::string> lines;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return lines;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        lines.push_back(text);
    }
    ::pclose(pipe);
    return lines;
}

class FlatAbi : public ::testing::Test {
protected:
    void SetUp() override
    {
        // RTLD_NOW binds every symbol at load, so an unresolved dependency fails here; the link
        // map then gives the file the loader picked, which readelf and nm inspect.
        library = ::dlopen("libKAVRI.so.1", RTLD_NOW);
        ASSERT_NE(library, nullptr) << ::dlerror();
        link_map* map = nullptr;
        ASSERT_EQ(::dlinfo(library, RTLD_DI_LINKMAP, &map), 0);
        path = map->l_name;
    }
    void TearDown() override
    {
        // library stays null when the ASSERT in SetUp failed.
        if (library)
            ::dlclose(library);
    }
    void* library = nullptr;
    std::string path;
};
} // namespace

TEST_F(FlatAbi, SonameIsLibKAVRISo1)
{
    bool found = false;
    // readelf -d lists the dynamic section; one line must carry both (SONAME) and [libKAVRI.so.1].
    for (const std::string& line : commandLines("readelf -d '" + path + "'"))
        found = found ||
                (line.find("(SONAME)") != std::string::npos && line.find("[libKAVRI.so.1]") != std::string::npos);
    EXPECT_TRUE(found) << path;
}

TEST_F(FlatAbi, EveryFunctionResolvesByItsSymbol)
{
    for (const char* name : kFunctions)
        EXPECT_NE(::dlsym(library, name), nullptr) << name;
    for (const MangledFunction& f : kMangled) {
        EXPECT_NE(::dlsym(library, f.symbol), nullptr) << f.symbol;
        EXPECT_EQ(::dlsym(library, f.plain), nullptr) << f.plain << " must keep its C++ symbol";
    }
    // The symbols are the functions the header declares.
    EXPECT_EQ(::dlsym(library, "KAVRI_Init"), reinterpret_cast<void*>(&KAVRI_Init));
    EXPECT_EQ(::dlsym(library, "_Z27KAVRI_GetConnectionByHandlem"),
              reinterpret_cast<void*>(&KAVRI_GetConnectionByHandle));
}

TEST_F(FlatAbi, DataObjectsHaveTheirSizesAndFirstValues)
{
    for (const DataObject& d : kData) {
        void* address = ::dlsym(library, d.name);
        ASSERT_NE(address, nullptr) << d.name;
        Dl_info info{};
        void* entry = nullptr;
        // RTLD_DL_SYMENT makes dladdr1 hand back the ELF symbol entry, whose st_size and type the
        // loop checks; ELF64_ST_TYPE reads the type from st_info.
        ASSERT_NE(::dladdr1(address, &info, &entry, RTLD_DL_SYMENT), 0) << d.name;
        const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
        ASSERT_NE(symbol, nullptr) << d.name;
        EXPECT_EQ(symbol->st_size, d.size) << d.name;
        EXPECT_EQ(ELF64_ST_TYPE(symbol->st_info), STT_OBJECT) << d.name;
    }
    EXPECT_STREQ(static_cast<const char*>(::dlsym(library, "argv0")), "libKAVRI.so");
    EXPECT_EQ(*static_cast<const float*>(::dlsym(library, "Lib_Version")), 5.3f);
    EXPECT_EQ(KAVRI_LibVersion(), 5.3f);
    EXPECT_EQ(*static_cast<const uint16_t*>(::dlsym(library, "m_gigeTimeout")), 200);
    // dlsym and the header's extern give one address, so the test program and the opened library
    // share a single m_cardInfo.
    EXPECT_EQ(::dlsym(library, "m_cardInfo"), static_cast<void*>(&m_cardInfo));
    EXPECT_EQ(m_cardInfo, nullptr);
    EXPECT_EQ(m_pSolios, nullptr);
    EXPECT_FALSE(m_bCLActive);
}

TEST_F(FlatAbi, NothingElseOfTheInternalsIsExported)
{
    // Checked by name first; the last is the mangled kavriflat::setError(const char*).
    for (const char* hidden : {"pInterface", "pApp", "m_err", "_ZN8kavriflat8setErrorEPKc"})
        EXPECT_EQ(::dlsym(library, hidden), nullptr) << hidden;

    std::set<std::string> allowed(std::begin(kFunctions), std::end(kFunctions));
    for (const MangledFunction& f : kMangled)
        allowed.insert(f.symbol);
    for (const DataObject& d : kData)
        allowed.insert(d.name);
    allowed.insert(std::begin(kOtherExports), std::end(kOtherExports));
    const auto lines = commandLines("nm -D --defined-only '" + path + "'");
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        // nm prints value, type letter and name, so the symbol is the text after the last blank.
        const std::string symbol = line.substr(line.rfind(' ') + 1);
        const std::string name = demangled(symbol);
        // rfind(prefix, 0) == 0 is a starts-with test: a symbol passes when its raw or demangled
        // name is allowed, or the demangled name starts with ZestETM1 or one of the class
        // prefixes.
        bool ok = allowed.count(symbol) || allowed.count(name) || name.rfind("ZestETM1", 0) == 0;
        for (const char* prefix : kClassPrefixes)
            ok = ok || name.rfind(prefix, 0) == 0;
        EXPECT_TRUE(ok) << "exported: " << name;
    }
}

TEST(FlatAbiLayout, CAndCppAgreeOnTheRecords)
{
    // Room for 16 values; the count returned must equal the 8 listed below before any is compared.
    size_t fromC[16] = {};
    const size_t n = kavri_c_layout(fromC);
    const size_t fromCpp[] = {
        sizeof(KAVRI_CardInfo),
        offsetof(KAVRI_CardInfo, ipAddress),
        offsetof(KAVRI_CardInfo, gigeSpeed),
        offsetof(KAVRI_CardInfo, firmwareNames) + 100,
        offsetof(KAVRI_CardInfo, usbVersion),
        sizeof(KAVRI_FitsKeyword),
        offsetof(KAVRI_FitsKeyword, floatValue),
        offsetof(KAVRI_FitsKeyword, comment),
    };
    ASSERT_EQ(n, std::size(fromCpp));
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(fromC[i], fromCpp[i]) << i;
}
