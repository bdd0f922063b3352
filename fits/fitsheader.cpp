/*
 * Keeps FITS header keywords in m_entries, searched by key with find and walked from Begin to End.
 * Each Add method builds a typed record through recordOf and hands it to InsertStruct, which keeps
 * the first record stored under a key. Get methods report through `found` whether the key exists
 * and return a zero value otherwise.
 */
#include "fitsheader.h"

#include <exception>

bool FitsHeader::IsEmpty() const
{
    return m_entries.empty();
}

FitsHeader::iterator FitsHeader::Begin()
{
    return m_entries.begin();
}

FitsHeader::const_iterator FitsHeader::Begin() const
{
    return m_entries.begin();
}

FitsHeader::iterator FitsHeader::End()
{
    return m_entries.end();
}

FitsHeader::const_iterator FitsHeader::End() const
{
    return m_entries.end();
}

int FitsHeader::InsertStruct(const std::string& key, const FitsHeaderStruct& record)
{
    try {
        // A key already present still returns 1, although the new record is dropped.
        m_entries.emplace(key, record); // leaves a present key's record as it is
        return 1;
    } catch (const std::exception&) { // memory exhausted copying the key or the record
        return 0;
    }
}

namespace {
// Only the type and comment are set here; the value fields keep the struct's defaults until the
// Add method sets one.
FitsHeaderStruct recordOf(int32_t type, const std::string& comment)
{
    FitsHeaderStruct record;
    record.type = type;
    record.comment = comment;
    return record;
}
} // namespace

int FitsHeader::AddString(const std::string& key, const std::string& value, const std::string& comment)
{
    FitsHeaderStruct record = recordOf(FitsHeaderStruct::TypeString, comment);
    record.stringValue = value;
    return InsertStruct(key, record);
}

int FitsHeader::AddInt(const std::string& key, int value, const std::string& comment)
{
    FitsHeaderStruct record = recordOf(FitsHeaderStruct::TypeInt, comment);
    record.intValue = value;
    return InsertStruct(key, record);
}

int FitsHeader::AddFloat(const std::string& key, float value, const std::string& comment)
{
    FitsHeaderStruct record = recordOf(FitsHeaderStruct::TypeFloat, comment);
    record.floatValue = value;
    return InsertStruct(key, record);
}

// Returns intValue whatever type the record was added with; an absent key gives 0 with found
// false.
int FitsHeader::GetInt(const std::string& key, bool& found) const
{
    const auto entry = m_entries.find(key);
    found = entry != m_entries.end();
    return found ? entry->second.intValue : 0;
}

std::string FitsHeader::GetString(const std::string& key, bool& found) const
{
    const auto entry = m_entries.find(key);
    found = entry != m_entries.end();
    return found ? entry->second.stringValue : std::string();
}

// Empties the header, so IsEmpty is true afterwards.
void FitsHeader::ClearHeader()
{
    m_entries.clear();
}
