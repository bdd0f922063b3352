// Every value of the frame-grabber header that the card-access library hands
// to the library, against the number the vendor library expects. Where the
// header composes a value from named bits, the sum is what is checked.
#include "mil.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct IntConstant {
    const char* name;
    long long value;    // as the header gives it
    long long expected; // as the vendor library takes it
};

#define CONSTANT(name, expected) IntConstant{#name, (long long)(name), (long long)(expected)}

const IntConstant kIntConstants[] = {
    CONSTANT(M_NULL, 0),
    CONSTANT(M_DEFAULT, 0x10000000),
    CONSTANT(M_WINDOWED, 0x01000000),
    CONSTANT(M_ERROR, 0x40000000),
    CONSTANT(M_PRINT_DISABLE, 0),
    CONSTANT(M_RESERVED_MEMORY, 15500),
    CONSTANT(M_GLOBAL_MESSAGE, 0x20000008),
    CONSTANT(M_SIZE_X, 1536),
    CONSTANT(M_SIZE_Y, 1537),
    CONSTANT(M_TYPE, 1007),
    CONSTANT(M_SOURCE_SIZE_X, 4022),
    CONSTANT(M_SOURCE_SIZE_Y, 4023),
    CONSTANT(M_SOURCE_OFFSET_X, 4024),
    CONSTANT(M_SOURCE_OFFSET_Y, 4025),
    CONSTANT(M_GRAB_TIMEOUT, 4127),
    CONSTANT(M_INFINITE, -1),
    CONSTANT(M_GRAB_MODE_ASYNC, 6601),
    CONSTANT(M_GRAB_FRAME_MISSED_REPORT, 6602),
    CONSTANT(M_GRAB_BUFFER_ATTRIBUTES, 0x20020002CLL),
    CONSTANT(M_HOST_ADDRESS, 0x10000),
    CONSTANT(M_BUFFER_RELEASE_MODE, 5082),
    CONSTANT(M_RELEASE_NOW, -9999),
    CONSTANT(M_VIEW_MODE, 3182),
    CONSTANT(M_VIEW_BIT_SHIFT, 3183),
    CONSTANT(M_WINDOW_TITLE_MODE, 3155),
    CONSTANT(M_AUTO_SCALE, 2),
    CONSTANT(M_SHIFT_8, 8),
    CONSTANT(M_TITLE_NONE, -9997),
    CONSTANT(M_GRAB_START, 0x4000005),
    CONSTANT(M_START, 2),
    CONSTANT(M_STOP, 4),
    CONSTANT(M_ASYNCHRONOUS, 2),
    CONSTANT(M_MODIFIED_BUFFER_ID, 0x401B0000),
};

#undef CONSTANT

TEST(MilHeader, EveryConstantHasTheVendorLibrarysValue)
{
    for (const IntConstant& c : kIntConstants)
        EXPECT_EQ(c.value, c.expected) << c.name << " is 0x" << std::hex << c.value << ", the library takes 0x"
                                       << c.expected;
}

TEST(MilHeader, NamesAreTheVendorLibrarysTexts)
{
    EXPECT_STREQ(M_SYSTEM_SOLIOS, "M_SYSTEM_SOLIOS");
    EXPECT_STREQ(M_DISPLAY_DEFAULT_FORMAT, "M_DEFAULT");
    EXPECT_EQ(M_COLOR_BLACK, 1073741824.0);
}

// The bits of the grab-buffer attribute are distinct, so the sum is their union.
TEST(MilHeader, GrabBufferAttributeBitsDoNotOverlap)
{
    const long long bits[] = {M_IMAGE, M_PROC, M_GRAB, M_DISP, M_NON_PAGED};
    long long seen = 0;
    for (long long bit : bits) {
        EXPECT_EQ(seen & bit, 0) << std::hex << bit;
        seen |= bit;
    }
    EXPECT_EQ(seen, M_GRAB_BUFFER_ATTRIBUTES);
}

} // namespace
