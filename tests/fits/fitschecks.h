#pragma once
// Checks of written FITS files by tools other than the classes under test:
// fitsverify for conformance and astropy as an independent reader; and a
// builder of hand-made files for headers that CFITSIO would not write.
#include <cstdint>
#include <string>
#include <vector>

// A private folder that is removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

struct VerifyReport {
    bool ran = false; // false: fitsverify is not installed, the check was skipped
    int warnings = -1;
    int errors = -1;
    std::string output;
};
VerifyReport runFitsverify(const std::string& file);

// What astropy sees in the primary HDU of a file.
struct AstropyCard {
    std::string keyword; // as the file spells it
    std::string kind;    // "int", "float", "str", "bool" or "none"
    std::string value;   // str() of the value (repr() for floats)
    std::string comment;
};
struct AstropyView {
    bool ran = false; // false: no python3 with astropy, the check was skipped
    std::string failure; // set when astropy could not read the file
    int hdus = 0;
    std::vector<int64_t> shape; // numpy order: rows first
    std::vector<AstropyCard> cards;
    std::vector<double> pixels; // every pixel as a double, row by row
};
AstropyView readWithAstropy(const std::string& file);

// Keywords after those CFITSIO writes for every primary image.
std::vector<AstropyCard> userCards(const AstropyView& view);

// Writes a FITS file byte by byte: each card padded to 80 characters, END,
// the header padded to 2880 bytes, then `data` padded to 2880 bytes.
void writeHandmadeFits(const std::string& file, const std::vector<std::string>& cards,
                       const std::vector<unsigned char>& data = {});

std::string readWholeFile(const std::string& file);
void writeWholeFile(const std::string& file, const std::string& content);
bool fileExists(const std::string& file);

// fitsverify finds no error and no warning, and astropy reads the file (each
// check says so on stderr and passes when its tool is missing). Returns what
// astropy saw, for the caller's own comparisons.
AstropyView expectSoundFile(const std::string& file);
