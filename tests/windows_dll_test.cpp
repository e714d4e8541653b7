// The component as a Windows host loads it at run time: LoadLibraryW, the marker and the
// factory found with GetProcAddress, an extraction, the instance and the image released,
// FreeLibrary; and all of it a second time, which must find nothing left over from the first.
// This program does not link the component, only the platform library.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "interface/ZOKIVisHDRILightProcessing.h"
#include "test_support.h"

namespace {

constexpr wchar_t kDll[] = L"ZOKVisHDRILightProcessing.dll";  // beside this program

std::string Shortest(float value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

/// The bits of every field of a light, padding aside.
std::vector<uint64_t> FieldBits(const ZOKVisHDRILight& light) {
    const auto bits = [](float value) { return uint64_t{std::bit_cast<uint32_t>(value)}; };
    return {std::bit_cast<uint64_t>(light.verticalAngle),
            std::bit_cast<uint64_t>(light.horizontalAngle),
            bits(light.direction.x),
            bits(light.direction.y),
            bits(light.direction.z),
            static_cast<uint64_t>(light.pixelCount),
            bits(light.intensity),
            bits(light.colour.red),
            bits(light.colour.green),
            bits(light.colour.blue),
            bits(light.colour.alpha)};
}

TEST(WindowsDll, LoadsExtractsAndUnloadsTwice) {
    const std::string reference =
        zok_test::ReadFileText(zok_test::ReferenceDir() + "/studio-defaults.json");
    std::vector<ZOKVisHDRILight> firstLights;
    for (int round = 1; round <= 2; ++round) {
        ASSERT_EQ(GetModuleHandleW(kDll), nullptr) << "round " << round << ": loaded already";
        const HMODULE dll = LoadLibraryW(kDll);
        ASSERT_NE(dll, nullptr) << "round " << round << ": LoadLibraryW failed, error "
                                << GetLastError();

        using Marker = int32_t (*)();
        const auto marker = reinterpret_cast<Marker>(
            GetProcAddress(dll, "MERIDOC_KXA9_INTERNAL_ZOKVisHDRILightProcessing"));
        ASSERT_NE(marker, nullptr) << "round " << round;
        EXPECT_EQ(marker(), 1) << "round " << round;

        // The factory is a static member: its export carries the C++ name.
        using Factory = ZOKIVisHDRILightProcessing* (*)();
        const auto create = reinterpret_cast<Factory>(
            GetProcAddress(dll, "_ZN26ZOKIVisHDRILightProcessing14CreateInstanceEv"));
        ASSERT_NE(create, nullptr) << "round " << round;
        {
            std::unique_ptr<ZOKIVisHDRILightProcessing> instance(create());
            ASSERT_NE(instance, nullptr) << "round " << round;
            ZOKVisHDRILightParameters parameters;
            parameters.imagePath = (zok_test::HdriDir() + "/studio.exr").c_str();
            ZOKVisHDRILightResult result;
            ASSERT_EQ(instance->ExtractLights(parameters, result), 0) << "round " << round;
            ASSERT_NE(result.processedImage, nullptr) << "round " << round;
            result.processedImage->Release();

            // The reference results hold, and the second load gives the first one's bits.
            EXPECT_NE(reference.find("\"mapMaximum\": " + Shortest(result.mapMaximum) + ","),
                      std::string::npos)
                << "round " << round << ": map maximum " << result.mapMaximum;
            ASSERT_FALSE(result.lights.empty()) << "round " << round;
            EXPECT_NE(reference.find("\"pixelCount\": " +
                                     std::to_string(result.lights.front().pixelCount) + ","),
                      std::string::npos)
                << "round " << round;
            if (round == 1) {
                firstLights = result.lights;
            } else {
                ASSERT_EQ(result.lights.size(), firstLights.size());
                for (std::size_t i = 0; i < firstLights.size(); ++i) {
                    EXPECT_EQ(FieldBits(result.lights[i]), FieldBits(firstLights[i]))
                        << "light " << i + 1;
                }
            }
        }
        EXPECT_TRUE(FreeLibrary(dll)) << "round " << round;
        EXPECT_EQ(GetModuleHandleW(kDll), nullptr) << "round " << round << ": still loaded";
    }
}

}  // namespace
