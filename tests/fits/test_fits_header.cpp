// The keyword header: byte order of keywords, first value kept, look-ups.
#include "fitsheader.h"

#include <gtest/gtest.h>

namespace {

// Collects the keys by walking Begin to End, so a test compares the whole iteration order as one
// vector.
std::vector<std::string> keysOf(const FitsHeader& header)
{
    std::vector<std::string> keys;
    for (auto entry = header.Begin(); entry != header.End(); ++entry)
        keys.push_back(entry->first);
    return keys;
}

// added is the order of the AddInt calls and kept is the order iteration must give; both hold the
// same keys.
struct OrderCase {
    std::vector<std::string> added;
    std::vector<std::string> kept;
};

// Each case adds its keys out of order. ACQTIME, GlbRESET and MUXTYPE sort by their first bytes A,
// G, M. In the last case NAXIS, NAXIS1, NAXIS10 sort as byte strings, where a shorter prefix comes
// first (and NAXIS2 would come after NAXIS10).
const OrderCase kOrderCases[] = {
    {{"MUXTYPE", "GlbRESET", "ACQTIME"}, {"ACQTIME", "GlbRESET", "MUXTYPE"}},
    // Upper case before lower case, a prefix before the longer key, bytes
    // above 0x7F after ASCII.
    {{"b", "B", "a\xC3\xA4", "AB", "a", "A"}, {"A", "AB", "B", "a", "a\xC3\xA4", "b"}},
    {{"NAXIS10", "NAXIS1", "NAXIS"}, {"NAXIS", "NAXIS1", "NAXIS10"}},
};

} // namespace

TEST(FitsHeader, KeepsKeywordsInByteOrder)
{
    for (const OrderCase& c : kOrderCases) {
        FitsHeader header;
        for (const std::string& key : c.added)
            EXPECT_EQ(header.AddInt(key, 1, ""), 1) << key;
        EXPECT_EQ(keysOf(header), c.kept);
        // Begin is checked again through a const reference, so the const form must also start at
        // the smallest key.
        const FitsHeader& constHeader = header;
        EXPECT_EQ(constHeader.Begin()->first, c.kept.front());
    }
}

TEST(FitsHeader, KeepsTheFirstValueOfAKeyword)
{
    FitsHeader header;
    // The first add decides the entry and every check below depends on it, hence ASSERT.
    ASSERT_EQ(header.AddInt("MUXTYPE", 2, "1:H1RG, 2:H2RG"), 1);
    // Re-adding a key returns 1 for each Add kind and for InsertStruct, yet none of them replaces
    // the type, value or comment set by the first call.
    EXPECT_EQ(header.AddInt("MUXTYPE", 4, "other"), 1);
    EXPECT_EQ(header.AddString("MUXTYPE", "4", "other"), 1);
    EXPECT_EQ(header.AddFloat("MUXTYPE", 4.0f, "other"), 1);
    // Only type and intValue are set; if InsertStruct replaced the entry, intValue would read 9
    // instead of 2.
    FitsHeaderStruct record;
    record.type = FitsHeaderStruct::TypeInt;
    record.intValue = 9;
    EXPECT_EQ(header.InsertStruct("MUXTYPE", record), 1);

    ASSERT_EQ(keysOf(header), std::vector<std::string>{"MUXTYPE"});
    const FitsHeaderStruct& kept = header.Begin()->second;
    EXPECT_EQ(kept.type, FitsHeaderStruct::TypeInt);
    EXPECT_EQ(kept.intValue, 2);
    EXPECT_EQ(kept.comment, "1:H1RG, 2:H2RG");
    // AddInt leaves keyName empty; the key is reached only through the entry's first.
    EXPECT_TRUE(kept.keyName.empty());
}

TEST(FitsHeader, AddOperationsFillTheirOwnKind)
{
    FitsHeader header;
    header.AddInt("I", -7, "int");
    header.AddString("S", "text", "string");
    header.AddFloat("F", 2.9f, "float");
    // The keys were added as I, S, F, but iteration starts at F: entries come in key order F, I,
    // S.
    auto entry = header.Begin();
    EXPECT_EQ(entry->first, "F");
    EXPECT_EQ(entry->second.type, FitsHeaderStruct::TypeFloat);
    // An exact float comparison holds because the stored value is the one passed, with no
    // conversion between.
    EXPECT_EQ(entry->second.floatValue, 2.9f);
    EXPECT_EQ(entry->second.comment, "float");
    ++entry;
    EXPECT_EQ(entry->second.type, FitsHeaderStruct::TypeInt);
    EXPECT_EQ(entry->second.intValue, -7);
    ++entry;
    EXPECT_EQ(entry->second.type, FitsHeaderStruct::TypeString);
    EXPECT_EQ(entry->second.stringValue, "text");
}

TEST(FitsHeader, GetOnAMissingKeyGivesZeroOrEmptyAndNotFound)
{
    FitsHeader header;
    header.AddInt("MUXTYPE", 2, "");
    // found is set to true before each miss, so a get that left it untouched would fail the next
    // check.
    bool found = true;
    EXPECT_EQ(header.GetInt("CAMLINK", found), 0);
    EXPECT_FALSE(found);
    found = true;
    EXPECT_EQ(header.GetString("CAMLINK", found), "");
    EXPECT_FALSE(found);
    EXPECT_EQ(header.GetInt("MUXTYPE", found), 2);
    EXPECT_TRUE(found);
    EXPECT_EQ(header.GetInt("muxtype", found), 0); // keys compare by their bytes
    EXPECT_FALSE(found);
}

// Leaves a non-zero byte pattern where the next calls will have their frames,
// so that a record field left uninitialised shows as garbage, not as 0.
__attribute__((noinline)) void dirtyTheStack()
{
    // volatile keeps the writes from being dropped as dead stores; 16384 bytes reach past the
    // frames of the Add calls that follow.
    volatile unsigned char bytes[16384];
    for (size_t i = 0; i < sizeof bytes; ++i)
        bytes[i] = 0xA5;
}

// A record's value fields that its type does not use start at zero: GetInt
// reads intValue whatever the record's type.
TEST(FitsHeader, UnusedValueFieldsReadAsZero)
{
    FitsHeader header;
    // Each Add comes right after a dirtying call, so a record built on the stack inside it starts
    // from the 0xA5 pattern unless its fields are set.
    dirtyTheStack();
    header.AddString("ACQTYPE", "2", "local computer time");
    dirtyTheStack();
    header.AddFloat("EXPTIME", 2.9f, "sec");
    dirtyTheStack();
    header.AddInt("MUXTYPE", 2, "");
    bool found = false;
    // ACQTYPE holds a string record: GetInt finds it, yet returns its intValue, 0, and does not
    // parse the text "2".
    EXPECT_EQ(header.GetInt("ACQTYPE", found), 0);
    EXPECT_TRUE(found);
    // GetInt does not turn the float 2.9 into 2, and GetString of a float record gives empty text.
    EXPECT_EQ(header.GetInt("EXPTIME", found), 0);
    EXPECT_EQ(header.GetString("EXPTIME", found), "");
    // Each record's unused value fields must be zero, whichever kind it holds.
    for (auto entry = header.Begin(); entry != header.End(); ++entry) {
        const FitsHeaderStruct& record = entry->second;
        if (record.type != FitsHeaderStruct::TypeInt) {
            EXPECT_EQ(record.intValue, 0) << entry->first;
        }
        if (record.type != FitsHeaderStruct::TypeFloat) {
            EXPECT_EQ(record.floatValue, 0.0f) << entry->first;
        }
    }
}

TEST(FitsHeader, CopiesAreIndependentAndClearEmpties)
{
    FitsHeader header;
    EXPECT_TRUE(header.IsEmpty());
    header.AddInt("A", 1, "");
    header.AddString("B", "b", "");
    // The copy is taken after A and B. Adding C to the copy and clearing the original shows that
    // neither change reaches the other.
    FitsHeader copy = header;
    copy.AddInt("C", 3, "");
    header.ClearHeader();
    EXPECT_TRUE(header.IsEmpty());
    // After ClearHeader, IsEmpty reports true and Begin also equals End.
    EXPECT_EQ(header.Begin(), header.End());
    EXPECT_EQ(keysOf(copy), (std::vector<std::string>{"A", "B", "C"}));
    bool found = false;
    EXPECT_EQ(copy.GetString("B", found), "b");
    EXPECT_TRUE(found);
}
