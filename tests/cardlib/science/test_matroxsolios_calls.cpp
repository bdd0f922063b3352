// A whole Camera Link acquisition as the frame-grabber library sees it: the
// stand-in records every call with its arguments, and the record is compared
// with the table of calls the vendor library expects, kept here as data
// (call, argument position, value).
#include "camlinkrig.h"
#include "milsim.h"
#include "science/matroxsolios.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The part an allocated id plays; an `Id` expectation matches a recorded integer only if `rolesOf`
// gave that integer this role.
enum class Role { Application, System, Display, Digitizer, Buffer };

// What one argument of a call must be.
struct Expect {
    // Selects the comparison in `matches`: Integer and Number need the exact value, Text the exact
    // string, Null accepts an integer 0 or a null address, Id checks the role, Address the exact
    // pointer, BufferSlot any address inside `m_MilImage`, and Any accepts everything.
    enum Kind { Integer, Number, Text, Null, Id, Address, BufferSlot, Any } kind;
    long long value = 0;
    double number = 0;
    std::string text;
    Role role = Role::Application;
    const void* address = nullptr;
};

Expect I(long long value) { return Expect{Expect::Integer, value, 0, {}, {}, nullptr}; }
Expect D(double number) { return Expect{Expect::Number, 0, number, {}, {}, nullptr}; }
Expect T(const std::string& text) { return Expect{Expect::Text, 0, 0, text, {}, nullptr}; }
Expect Null() { return Expect{Expect::Null, 0, 0, {}, {}, nullptr}; }
Expect Id(Role role) { return Expect{Expect::Id, 0, 0, {}, role, nullptr}; }
Expect At(const void* address) { return Expect{Expect::Address, 0, 0, {}, {}, address}; }
// Only the kind-relevant field is set; the others stay at their zero defaults, which `matches` and
// `describe` never read for that kind.
Expect Slot() { return Expect{Expect::BufferSlot, 0, 0, {}, {}, nullptr}; } // address of one slot of the id array
Expect Any() { return Expect{Expect::Any, 0, 0, {}, {}, nullptr}; }

// A call matches a row only when the name and the argument count are both equal, and then every
// argument is checked against its `Expect` by position.
struct Row {
    const char* call;
    std::vector<Expect> args;
};

// What the table's values depend on in one acquisition.
struct Acquisition {
    std::string dcf, tiff;
    long long width, height, buffers;
    const void* hookData;
};

const void* function(long (*f)(long, long, void*)) { return reinterpret_cast<const void*>(f); }

// Every call the grabber makes into the frame-grabber library, with the
// values the library expects.
std::vector<Row> callTable(const Acquisition& a)
{
    using R = Role;
    // The hook addresses and the id array the grabber must hand to the library; the same values
    // feed the `BufferSlot` range check in `matches`.
    const void* grabStart = function(&MatroxSolios::GrabStart);
    const void* frameHook = function(&MatroxSolios::GotFrameHook);
    const void* ids = MatroxSolios::m_MilImage;
    // Row order only mirrors the grabber's steps: matching ignores order, and one row may match
    // many calls, so all 8 MbufAlloc2d calls (one per slot, each with a different slot address)
    // match the single MbufAlloc2d row.
    return {
        // OpenSoliosCard
        {"MappAlloc", {Null(), I(0x10000000), Null()}},
        {"MsysAlloc", {Id(R::Application), T("M_SYSTEM_SOLIOS"), I(0x10000000), I(0x10000000), Null()}},
        {"MdispAlloc", {Id(R::System), I(0x10000000), T("M_DEFAULT"), I(0x01000000), Null()}},
        {"MdigAlloc", {Id(R::System), I(0x10000000), T(a.dcf), I(0x10000000), Null()}},
        {"MdigControlInt64", {Id(R::Digitizer), I(4024), I(0)}},
        {"MdigControlInt64", {Id(R::Digitizer), I(4025), I(0)}},
        {"MdigInquire", {Id(R::Digitizer), I(1536), Null()}},
        {"MdigInquire", {Id(R::Digitizer), I(1537), Null()}},
        // the camera's frame from the DCF; SetFrameSize sets the same here
        {"MdigControlInt64", {Id(R::Digitizer), I(4022), I(a.width)}},
        {"MdigControlInt64", {Id(R::Digitizer), I(4023), I(a.height)}},
        // GrabFramesAsync
        {"MappControl", {I(0x10000000), I(0x40000000), I(0)}},
        {"MdigInquire", {Id(R::Digitizer), I(4022), Null()}},
        {"MdigInquire", {Id(R::Digitizer), I(4023), Null()}},
        {"MdigInquire", {Id(R::Digitizer), I(1007), Null()}},
        {"MbufAlloc2d", {Id(R::System), I(a.width), I(a.height), I(16), I(0x20020002CLL), Slot()}},
        {"MdispZoom", {Id(R::Display), D(0.25), D(0.25)}},
        {"MdispControlInt64", {Id(R::Display), I(3182), I(2)}},
        {"MdispControlInt64", {Id(R::Display), I(3183), I(8)}},
        {"MdispControlInt64", {Id(R::Display), I(3155), I(-9997)}},
        {"MbufClearDouble", {Id(R::Buffer), D(1073741824.0)}},
        {"MdigControlInt64", {Id(R::Digitizer), I(6602), I(1)}},
        {"MdigControlInt64", {Id(R::Digitizer), I(6601), I(1)}},
        {"MdigControlInt64", {Id(R::Digitizer), I(4127), I(-1)}},
        {"MdigHookFunction", {Id(R::Digitizer), I(0x4000005), At(grabStart), At(a.hookData)}},
        {"MdigProcess", {Id(R::Digitizer), At(ids), I(a.buffers), I(2), I(2), At(frameHook), Null()}},
        // HaltBackgroundCapture; the grab-start hook goes with its capture (our
        // addition: a hook stays on the digitizer until it is removed)
        {"MdigProcess", {Id(R::Digitizer), At(ids), I(a.buffers), I(4), I(0x10000000), At(frameHook), Null()}},
        {"MdigHookFunction", {Id(R::Digitizer), I(0x4000005 + 0x00800000), At(grabStart), At(a.hookData)}},
        // GotFrameHook
        {"MdigGetHookInfo", {Any(), I(0x401B0000), Any()}},
        // GetNextFrameAsync, CloseImageView
        {"MbufInquire", {Id(R::Buffer), I(0x10000), Null()}},
        {"MbufSave", {T(a.tiff), Id(R::Buffer)}},
        {"MdispSelect", {Id(R::Display), Id(R::Buffer)}},
        {"MdispSelect", {Id(R::Display), Null()}},
        // GetReservedMemory, CheckMilError
        {"MappInquire", {Id(R::Application), I(15500), Null()}},
        {"MappGetError", {I(0x10000000), I(0x20000008), Any()}},
        // CloseSoliosCard
        {"MbufControlInt64", {Id(R::Buffer), I(5082), I(-9999)}},
        {"MbufFree", {Id(R::Buffer)}},
        {"MdigFree", {Id(R::Digitizer)}},
        {"MdispFree", {Id(R::Display)}},
        {"MsysFree", {Id(R::System)}},
        {"MappFree", {Id(R::Application)}},
    };
}

// The vector's elements start value-initialised; a failed fetch is reported by EXPECT_TRUE, and
// the loop goes on so that every other call is still read.
std::vector<MilsimCall> takeRecord()
{
    std::vector<MilsimCall> calls(static_cast<size_t>(milsim_recorded_calls()));
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_TRUE(milsim_recorded_call(MIL_INT(i), &calls[i]));
    return calls;
}

// The role of every id the record allocated.
std::map<MIL_INT, Role> rolesOf(const std::vector<MilsimCall>& calls)
{
    // Only these five calls create ids; the id each returns is given the role of the call that
    // made it.
    const std::map<std::string, Role> allocators = {{"MappAlloc", Role::Application},
                                                    {"MsysAlloc", Role::System},
                                                    {"MdispAlloc", Role::Display},
                                                    {"MdigAlloc", Role::Digitizer},
                                                    {"MbufAlloc2d", Role::Buffer}};
    std::map<MIL_INT, Role> roles;
    for (const MilsimCall& c : calls) {
        auto it = allocators.find(c.call);
        // A result of 0 gets no role, so an `Id` expectation never matches 0; a later allocation
        // returning the same id overwrites the earlier role.
        if (it != allocators.end() && c.result != 0)
            roles[c.result] = it->second;
    }
    return roles;
}

// Decides whether one recorded argument satisfies one expectation, resolving `Id` through the role
// map built from the whole record.
bool matches(const Expect& e, const MilsimArg& a, const std::map<MIL_INT, Role>& roles)
{
    switch (e.kind) {
    case Expect::Integer:
        return a.kind == MILSIM_ARG_INT && a.value == e.value;
    case Expect::Number:
        // Plain `==` on doubles; the table's values 0.25 and 1073741824.0 are exact in binary, so
        // the same literal passed by the grabber compares equal.
        return a.kind == MILSIM_ARG_DOUBLE && a.number == e.number;
    case Expect::Text:
        return a.kind == MILSIM_ARG_TEXT && a.text == e.text;
    case Expect::Null:
        // A null argument may be recorded either as an integer 0 or as a null address, so both
        // forms count as Null.
        return (a.kind == MILSIM_ARG_INT && a.value == 0) || (a.kind == MILSIM_ARG_ADDRESS && !a.address);
    case Expect::Id: {
        // The lookup runs before the kind test, but its result only counts when the argument is an
        // integer.
        auto it = roles.find(a.value);
        return a.kind == MILSIM_ARG_INT && it != roles.end() && it->second == e.role;
    }
    case Expect::Address:
        return a.kind == MILSIM_ARG_ADDRESS && a.address == e.address;
    case Expect::BufferSlot:
        // The upper bound counts elements of `m_MilImage`, not bytes, so any slot address from the
        // first element up to 4096 elements on matches.
        return a.kind == MILSIM_ARG_ADDRESS && a.address >= static_cast<const void*>(MatroxSolios::m_MilImage) &&
               a.address < static_cast<const void*>(MatroxSolios::m_MilImage + 4096);
    case Expect::Any:
        return true;
    }
    // Reached only for a kind value outside the enum.
    return false;
}

// Prints integers in decimal and hex, e.g. 4022 as "4022 (0xfb6)"; any kind other than int, double
// or text is printed as an address.
std::string describe(const MilsimArg& a)
{
    std::ostringstream out;
    switch (a.kind) {
    case MILSIM_ARG_INT:
        out << a.value << " (0x" << std::hex << a.value << ")";
        break;
    case MILSIM_ARG_DOUBLE:
        out << a.number;
        break;
    case MILSIM_ARG_TEXT:
        out << '"' << a.text << '"';
        break;
    default:
        out << "address " << a.address;
    }
    return out.str();
}

std::string describe(const Expect& e)
{
    // Indexed by the Role value, so this list must stay in the same order as the enum.
    const char* roleNames[] = {"an application", "a system", "a display", "a digitizer", "a buffer"};
    std::ostringstream out;
    switch (e.kind) {
    case Expect::Integer:
        out << e.value << " (0x" << std::hex << e.value << ")";
        break;
    case Expect::Number:
        out << e.number;
        break;
    case Expect::Text:
        out << '"' << e.text << '"';
        break;
    case Expect::Null:
        out << "null";
        break;
    case Expect::Id:
        out << roleNames[int(e.role)];
        break;
    case Expect::Address:
        out << "address " << e.address;
        break;
    case Expect::BufferSlot:
        out << "a slot of the buffer ids";
        break;
    case Expect::Any:
        out << "anything";
    }
    return out.str();
}

// Positions (from 1) at which the call differs from the row.
std::vector<int> differences(const MilsimCall& c, const Row& row, const std::map<MIL_INT, Role>& roles)
{
    // Reads `c.args` up to the row's length; `rowsMatching` calls this only when `c.argc` equals
    // that length.
    std::vector<int> positions;
    for (size_t p = 0; p < row.args.size(); ++p)
        if (!matches(row.args[p], c.args[p], roles))
            positions.push_back(int(p) + 1);
    return positions;
}

// The rows of the table the call matches in every argument; nothing when it
// matches none, and then `why` names the argument positions and values of the
// row it comes closest to.
std::vector<size_t> rowsMatching(const MilsimCall& c, const std::vector<Row>& table,
                                 const std::map<MIL_INT, Role>& roles, std::string* why)
{
    std::vector<size_t> matched;
    const Row* closest = nullptr;
    std::vector<int> closestDiffs;
    // Among rows with the same name and argument count, keeps every exact match and the row with
    // the fewest differing positions; a strict `<` makes a tie keep the earlier row.
    for (size_t r = 0; r < table.size(); ++r) {
        const Row& row = table[r];
        if (row.call != std::string(c.call) || int(row.args.size()) != c.argc)
            continue;
        std::vector<int> diffs = differences(c, row, roles);
        if (diffs.empty())
            matched.push_back(r);
        else if (!closest || diffs.size() < closestDiffs.size()) {
            closest = &row;
            closestDiffs = diffs;
        }
    }
    if (matched.empty() && why) {
        std::ostringstream out;
        out << c.call;
        // With no row of that name and count, `closestDiffs` stays empty and only this sentence is
        // written; otherwise each differing position is appended, e.g. "MdigInquire argument 2 is
        // 4021 (0xfb5), the table has 4022 (0xfb6);".
        if (!closest)
            out << " with " << c.argc << " arguments is not in the table";
        for (int p : closestDiffs)
            out << " argument " << p << " is " << describe(c.args[p - 1]) << ", the table has "
                << describe(closest->args[size_t(p) - 1]) << ";";
        *why = out.str();
    }
    return matched;
}

// Problems of the whole record: calls outside the table, and rows of the
// table the acquisition never called.
std::vector<std::string> compareWithTable(const std::vector<MilsimCall>& calls, const std::vector<Row>& table)
{
    // Roles come from the whole record before any call is matched, so the lookup does not depend
    // on where in the record an id was allocated.
    const auto roles = rolesOf(calls);
    std::vector<std::string> problems;
    // The union of rows matched by any call; each row left out of it is reported once as never
    // called.
    std::set<size_t> used;
    for (size_t i = 0; i < calls.size(); ++i) {
        std::string why;
        const auto rows = rowsMatching(calls[i], table, roles, &why);
        used.insert(rows.begin(), rows.end());
        if (rows.empty())
            problems.push_back("call " + std::to_string(i) + ": " + why);
    }
    for (size_t r = 0; r < table.size(); ++r) {
        if (used.count(r))
            continue;
        std::string args;
        for (const Expect& e : table[r].args)
            args += (args.empty() ? "" : ", ") + describe(e);
        problems.push_back(std::string("never called: ") + table[r].call + "(" + args + ")");
    }
    return problems;
}

// Nothing the capture writes into is freed or cleared while it runs.
std::vector<std::string> freedWhileCapturing(const std::vector<MilsimCall>& calls)
{
    // Calls that free a buffer, digitizer, system or application, or clear or change a buffer.
    const std::set<std::string> freeing = {"MbufFree", "MbufClearDouble", "MbufControlInt64", "MdigFree", "MsysFree",
                                           "MappFree"};
    std::vector<std::string> problems;
    bool capturing = false;
    for (size_t i = 0; i < calls.size(); ++i) {
        const MilsimCall& c = calls[i];
        // The fourth MdigProcess argument is 2 when the table's start row is called and 4 for its
        // stop row, so `capturing` holds from a start until the next MdigProcess with another
        // value; e.g. start, MbufFree, stop reports the MbufFree.
        if (c.call == std::string("MdigProcess"))
            capturing = c.args[3].value == 2;
        else if (capturing && freeing.count(c.call))
            problems.push_back("call " + std::to_string(i) + ": " + c.call + " while the capture runs");
    }
    // A record that ends after a start with no stop is a problem too.
    if (capturing)
        problems.push_back("the capture was never stopped");
    return problems;
}

// The same argument with another value.
MilsimArg changed(MilsimArg a)
{
    // Moves the value in its own kind so that it differs from the recorded one: integers by
    // 1000003, doubles by 1, text by an appended "x" within the fixed array, addresses by one
    // byte.
    switch (a.kind) {
    case MILSIM_ARG_INT:
        a.value += 1000003;
        break;
    case MILSIM_ARG_DOUBLE:
        a.number += 1;
        break;
    case MILSIM_ARG_TEXT:
        std::strncat(a.text, "x", sizeof a.text - std::strlen(a.text) - 1);
        break;
    default:
        a.address = static_cast<const char*>(a.address) + 1;
    }
    return a;
}

// Each line ends with a newline, so an empty list gives "" and a failing EXPECT_EQ prints every
// problem, one per line.
std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

class MatroxSoliosCalls : public ::testing::Test {
protected:
    void TearDown() override
    {
        milsim_record_calls(0);
        MatroxSolios cleaner;
        cleaner.StopAsyncCapture();
        cleaner.CloseSoliosCard();
        rig.setCardReg(0x01C0, 0);
        EXPECT_EQ(milsim_live_objects(), 0);
        EXPECT_EQ(milsim_violations(), 0);
    }

    CamLinkRig rig;
};

// Set-up, capture, save, display, reserved memory, stop, frame size and close,
// each call as the table lists it, and every row of the table called.
TEST_F(MatroxSoliosCalls, WholeAcquisitionHandsTheLibraryTheTablesValues)
{
    const int width = 64, height = 16, frames = 5;
    rig.control("camlink grabber buffers=8"); // the ninth buffer is refused
    rig.control("camlink rate 1000");
    const QString dcf = rig.writeDcf("cam.dcf", width, height);
    const QString tiff = rig.path("frame0.tif");
    MatroxSolios grabber;

    // Recording starts only now, so the rig's own set-up never enters the record.
    milsim_record_calls(1);
    short buffers = 0;
    ASSERT_TRUE(grabber.ConfigScienceInterface(&rig.kavri, 0x50, dcf, 1000, width, height, &buffers,
                                               CamLinkRig::kCardMask))
        << grabber.GetLastErrString().toStdString();
    ASSERT_EQ(buffers, 8);
    EXPECT_GT(grabber.GetReservedMemory(), 0);
    // Register 0x01C0 is read first so that the write sets bit 0x10 while keeping its other bits.
    ASSERT_TRUE(rig.kavri.WriteKAVRIReg(0x01C4, frames, CamLinkRig::kCardMask));
    unsigned int word = 0;
    ASSERT_TRUE(rig.kavri.ReadKAVRIReg(0x01C0, word, CamLinkRig::kCardMask));
    ASSERT_TRUE(rig.kavri.WriteKAVRIReg(0x01C0, word | 0x10, CamLinkRig::kCardMask));
    // One deadline covers all five frames, not each frame on its own.
    const auto end = std::chrono::steady_clock::now() + 20s;
    for (int k = 0; k < frames; ++k) {
        while (grabber.FramesAvailable() == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(200us);
        ASSERT_GT(grabber.FramesAvailable(), 0) << "frame " << k;
        // Only the first frame is given a file name, matching the table's single MbufSave row with
        // that path; the second argument is true only for the last frame.
        const unsigned short* pixels = grabber.GetNextFrameAsync(k == 0 ? tiff : QString(), k == frames - 1);
        EXPECT_TRUE(holdsCardPattern(uint64_t(k), pixels, uint64_t(width) * height)) << "frame " << k;
        EXPECT_TRUE(grabber.LastFrameSaved()) << grabber.GetLastErrString().toStdString();
    }
    grabber.CloseImageView();
    EXPECT_TRUE(grabber.StopAsyncCapture());
    EXPECT_TRUE(grabber.SetFrameSize(width, height));
    EXPECT_TRUE(grabber.CloseSoliosCard());
    milsim_record_calls(0);

    const std::vector<MilsimCall> calls = takeRecord();
    // The 8 buffers here are the count the configuration reported above, and the hook data is the
    // grabber's own member whose address MdigHookFunction must receive.
    const std::vector<Row> table = callTable(Acquisition{dcf.toLocal8Bit().toStdString(),
                                                         tiff.toLocal8Bit().toStdString(), width, height, 8,
                                                         &grabber.m_hookData});
    EXPECT_EQ(joined(compareWithTable(calls, table)), "");
    EXPECT_EQ(joined(freedWhileCapturing(calls)), "");

    // The comparison sees any value that differs: each fixed argument of each
    // call, changed alone, takes the call out of the table.
    const auto roles = rolesOf(calls);
    int checked = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        // Every call already matched in `compareWithTable`; the first matching row tells which of
        // its arguments are fixed.
        const auto rows = rowsMatching(calls[i], table, roles, nullptr);
        ASSERT_FALSE(rows.empty());
        for (int p = 0; p < calls[i].argc; ++p) {
            const Expect::Kind kind = table[rows.front()].args[size_t(p)].kind;
            // Any accepts the changed value as well, and a slot address moved by one byte can
            // still lie inside the slot range, so neither can show a difference.
            if (kind == Expect::Any || kind == Expect::BufferSlot)
                continue;
            MilsimCall c = calls[i];
            // One argument is changed at a time on a copy, so the call can be left out of the
            // table only by that argument.
            c.args[p] = changed(c.args[p]);
            EXPECT_TRUE(rowsMatching(c, table, roles, nullptr).empty())
                << "call " << i << " " << c.call << " argument " << p + 1 << " changed to " << describe(c.args[p]);
            ++checked;
        }
    }
    // The count of changed arguments must be large, so a record with only a few calls cannot pass
    // this part.
    EXPECT_GT(checked, 100);
}

} // namespace
