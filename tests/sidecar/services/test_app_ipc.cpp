// The IPC codec against a spin box set up as the form's: 4 decimals, 0 to
// 2.0 V, steps of 0.001955 V. The spin box rounds what it is given to its
// decimals, but keeps a stepped value as the step sum.
#include "services/ipcconfig.h"
#include "qtprint.h"

#include <QApplication>
#include <QDoubleSpinBox>

#include <gtest/gtest.h>

namespace {
class IpcSpinBox : public ::testing::Test {
protected:
    // Widgets need an application. It is made only when these tests run, so
    // listing the tests (at build time, also under LeakSanitizer) starts no
    // platform plugin.
    static void SetUpTestSuite()
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "test_app_ipc";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }
    static void TearDownTestSuite()
    {
        delete app;
        app = nullptr;
    }
    static inline QApplication* app = nullptr;

    void SetUp() override
    {
        spin.setDecimals(4);
        spin.setRange(0.0, 2.0);
        spin.setSingleStep(0.001955);
    }
    QDoubleSpinBox spin;
};

IpcInputs fields(const char* hOffset, const char* vOffset, const char* hSpacing, const char* vSpacing)
{
    IpcInputs in;
    in.hOffset = hOffset;
    in.vOffset = vOffset;
    in.hSpacing = hSpacing;
    in.vSpacing = vSpacing;
    return in;
}
}

TEST(AppIpc, VoltsFromTheRegister)
{
    EXPECT_FLOAT_EQ(ipcVoltsFromRegister(0), 0.0f);
    EXPECT_FLOAT_EQ(ipcVoltsFromRegister(0x3FF), 2.0f);
    EXPECT_FLOAT_EQ(ipcVoltsFromRegister(0x1400), 1.3f); // bit 10 adds 1.3 V, bit 12 is the enable
    EXPECT_FLOAT_EQ(ipcVoltsFromRegister(0x07FF), 3.3f);
    EXPECT_FLOAT_EQ(ipcVoltsFromRegister(511), float(2.0 * 511 / 1023));
}

// Get then Set writes back the code that was read: truncating would lower
// about half of the codes by one (511 shows 0.9990 V).
TEST_F(IpcSpinBox, EveryCodeShownWritesItselfAgain)
{
    int lowered = 0;
    for (unsigned short code = 0; code <= 1023; ++code) {
        spin.setValue(ipcVoltsFromRegister(code));
        const unsigned short written = ipcCodeFromVolts(spin.value());
        EXPECT_EQ(written, code) << "shown " << spin.text().toStdString();
        lowered += written < code;
    }
    EXPECT_EQ(lowered, 0);
    spin.setValue(ipcVoltsFromRegister(511));
    EXPECT_EQ(spin.text(), "0.9990");
}

// From 0 V, k steps of the spin box write code k: one step is one code.
TEST_F(IpcSpinBox, EachStepIsOneCode)
{
    spin.setValue(0.0);
    for (int k = 1; k <= 1023; ++k) {
        spin.stepBy(1);
        ASSERT_EQ(ipcCodeFromVolts(spin.value()), k) << "after " << k << " steps: " << spin.value();
    }
    spin.stepBy(1); // bounded at 2.0 V
    EXPECT_EQ(ipcCodeFromVolts(spin.value()), 1023);
    for (int k = 1022; k >= 0; --k) {
        spin.stepBy(-1);
        ASSERT_EQ(ipcCodeFromVolts(spin.value()), k) << "stepping down, " << spin.value();
    }
    // A read-back above 2.0 V (bit 10) shows 2.0 V and writes the top code.
    spin.setValue(ipcVoltsFromRegister(0x0600)); // 1.0 V + 1.3 V
    EXPECT_EQ(ipcCodeFromVolts(spin.value()), 1023);
}

TEST(AppIpc, RegisterWords)
{
    IpcInputs in = fields("3", "4", "5", "6");
    in.volts = 2.0;
    in.enable = true;
    IpcWords words = checkIpcInputs(in);
    ASSERT_TRUE(words.accepted());
    EXPECT_EQ(words.word4057, 0x13FF);
    EXPECT_EQ(words.word4058, 0x0403);
    EXPECT_EQ(words.word4059, 0x0605);

    in.volts = 1.0; // 511.5 rounds to 512
    EXPECT_EQ(checkIpcInputs(in).word4057, 0x1200);
    in.enable = false;
    EXPECT_EQ(checkIpcInputs(in).word4057, 0x0200);
    in.volts = 0.0;
    EXPECT_EQ(checkIpcInputs(in).word4057, 0x0000);

    words = checkIpcInputs(fields("255", "255", "255", "255"));
    ASSERT_TRUE(words.accepted());
    EXPECT_EQ(words.word4058, 0xFFFF);
    EXPECT_EQ(words.word4059, 0xFFFF);
}

TEST(AppIpc, FieldRanges)
{
    const char* kH = "IPC horizontal offset is out of range";
    const char* kV = "IPC vertical offset is out of range";
    const char* kHs = "IPC horizontal spacing is out of range";
    const char* kVs = "IPC vertical spacing is out of range";
    struct Case {
        IpcInputs in;
        const char* refusal;
    };
    const Case cases[] = {
        {fields("255", "0", "1", "1"), nullptr},
        {fields("256", "0", "1", "1"), kH},
        {fields("70000", "0", "1", "1"), kH},
        {fields("", "", "1", "1"), nullptr}, // an empty offset counts as 0
        {fields("0", "255", "1", "1"), nullptr},
        {fields("0", "256", "1", "1"), kV},
        {fields("0", "70000", "1", "1"), kV}, // read as the horizontal one, not as 16 bits
        {fields("0", "0", "0", "1"), kHs},
        {fields("0", "0", "256", "1"), kHs},
        {fields("0", "0", "", "1"), kHs},
        {fields("0", "0", "1", "0"), kVs},
        {fields("0", "0", "1", "256"), kVs},
        {fields("0", "0", "1", "70000"), kVs},
        {fields("0", "0", "1", ""), kVs},
        {fields("256", "256", "0", "0"), kH}, // in the order of the fields
        {fields("0", "256", "0", "0"), kV},
    };
    for (const Case& c : cases) {
        const IpcWords words = checkIpcInputs(c.in);
        if (c.refusal)
            EXPECT_EQ(words.refusal, c.refusal) << c.in.hOffset.toStdString() << "/" << c.in.vOffset.toStdString();
        else
            EXPECT_TRUE(words.accepted()) << words.refusal.toStdString();
    }
}
