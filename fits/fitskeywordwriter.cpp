#include "fitskeywordwriter.h"

namespace {

constexpr size_t kCardLength = 80;
// Between the quotes of a value after an eight-character name and "= ".
constexpr size_t kValueRoom = 68;

// How CFITSIO names the keyword on its card: "" for a plain name of up to
// eight characters, else the "HIERARCH ..." text before the "=". A HIERARCH
// name takes room from the value, and CFITSIO's long-string writer counts
// that room only when it is given the name in this form.
std::string hierarchName(const std::string& key)
{
    char card[FLEN_CARD] = {};
    char emptyValue[] = "''";
    int status = 0;
    if (ffmkky(key.c_str(), emptyValue, "", card, &status) > 0)
        return {}; // the name is refused; the keyword write says so
    const std::string text = card;
    if (text.compare(0, 9, "HIERARCH ") != 0)
        return {};
    std::string name = text.substr(0, text.rfind('='));
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

// Characters between the quotes on the card: each quote is written twice.
size_t quotedLength(const std::string& value)
{
    size_t length = value.size();
    for (const char c : value)
        length += c == '\'';
    return length;
}

void writeStringKeyword(fitsfile* fptr, const std::string& key, const std::string& value,
                        const std::string& comment, int* status)
{
    const std::string hierarch = hierarchName(key);
    const size_t nameRoom = hierarch.size() + 4; // and "= '", "'"
    const size_t room = hierarch.empty() ? kValueRoom : nameRoom < kCardLength ? kCardLength - nameRoom : 0;
    if (quotedLength(value) <= room) {
        std::string text = value; // CFITSIO takes a non-const text
        ffpky(fptr, TSTRING, key.c_str(), text.data(), comment.c_str(), status);
        return;
    }
    ffplsw(fptr, status); // LONGSTRN; CFITSIO writes it only once per header
    ffpkls(fptr, hierarch.empty() ? key.c_str() : hierarch.c_str(), value.c_str(), comment.c_str(), status);
}

} // namespace

void writeFitsKeyword(fitsfile* fptr, const std::string& key, const FitsHeaderStruct& record, int* status)
{
    if (record.type == FitsHeaderStruct::TypeInt) {
        int value = record.intValue;
        ffpky(fptr, TINT, key.c_str(), &value, record.comment.c_str(), status);
    } else if (record.type == FitsHeaderStruct::TypeFloat) {
        float value = record.floatValue;
        ffpky(fptr, TFLOAT, key.c_str(), &value, record.comment.c_str(), status);
    } else {
        writeStringKeyword(fptr, key, record.stringValue, record.comment, status);
    }
}
