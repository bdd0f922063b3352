#pragma once
#include <cstdint>
#include <string>

// The value record of one header keyword. Only the value field of the
// record's type has meaning; the other value fields start at zero, so that a
// reader that looks at one anyway (GetInt on a string record) gets 0, never
// whatever the memory held.
struct FitsHeaderStruct {
    enum : int32_t { TypeInt = 0, TypeString = 1, TypeFloat = 2 };

    std::string keyName; // never set nor written: the header's map key is the keyword
    std::string comment;
    int32_t type = TypeInt;
    int32_t intValue = 0;
    float floatValue = 0.0f;
    std::string stringValue;
};
