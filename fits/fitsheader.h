#pragma once
#include "fitsheaderstruct.h"

#include <map>
#include <string>

// The keywords of one FITS image: one record per keyword, kept in the byte
// order of the keywords (so they are written in that order), the first value
// added for a keyword kept.
class FitsHeader {
public:
    using Entries = std::map<std::string, FitsHeaderStruct>;
    using iterator = Entries::iterator;
    using const_iterator = Entries::const_iterator;

    FitsHeader() = default;

    bool IsEmpty() const;
    iterator Begin();
    const_iterator Begin() const;
    iterator End();
    const_iterator End() const;

    // 1 whether or not the key was already there (then its record stays);
    // 0 only when the map could not take the entry (memory exhausted).
    int InsertStruct(const std::string& key, const FitsHeaderStruct& record);
    int AddString(const std::string& key, const std::string& value, const std::string& comment);
    int AddInt(const std::string& key, int value, const std::string& comment);
    int AddFloat(const std::string& key, float value, const std::string& comment);

    // The record's intValue (whatever its type) or stringValue; 0 or "" with
    // found false when the key is missing.
    int GetInt(const std::string& key, bool& found) const;
    std::string GetString(const std::string& key, bool& found) const;

    void ClearHeader();

private:
    Entries m_entries;
};
