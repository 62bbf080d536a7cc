// zal-upgrade.exe carries its icon, the chip picture, where Explorer and the Start menu look for
// it (the first icon of the program file), and at the sizes they ask for.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <filesystem>

#include "platform/win32/win32_chip_picture.h"

namespace {

TEST(WindowIcon, TheProgramFileCarriesTheChipPicture) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring program = (std::filesystem::path(self).parent_path() / L"zal-upgrade.exe").wstring();
    EXPECT_GE(ExtractIconExW(program.c_str(), -1, nullptr, nullptr, 0), 1u);
    HICON large = nullptr, small = nullptr;
    ASSERT_EQ(ExtractIconExW(program.c_str(), 0, &large, &small, 1), 2u);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(large, &info));
    BITMAP colour{};
    GetObjectW(info.hbmColor, sizeof colour, &colour);
    EXPECT_EQ(colour.bmWidth, GetSystemMetrics(SM_CXICON));
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(large);
    DestroyIcon(small);
    // The picture itself: transparent at the corners, the arrow's outline and body in its middle.
    const std::vector<uint32_t> pixels = ChipPixels(32);
    ASSERT_EQ(pixels.size(), 32u * 32u);
    EXPECT_EQ(pixels[0] >> 24, 0u);
    EXPECT_EQ(pixels[16 * 32 + 16] >> 24, 0xffu);
}

}  // namespace
