// Plain card work: the slots that answer, card and ASIC registers and
// blocks, downloads, firmware slots, the link, error counters, the Camera
// Link clock phase and the ACADIA address increment.
#include "flat/flatstate.h"

using namespace kavriflat;

namespace {
// Number of FIFO error counters that KAVRI_GetErrorCounters copies out. The caller's counters
// array must hold at least this many uint16_t entries.
constexpr int kErrorCounters = 33;

// A null name becomes an empty QString, so the three download calls never read through a null
// pointer. Latin-1 turns each byte into one character.
QString fileNameOf(const char* name) { return name ? QString::fromLatin1(name) : QString(); }
} // namespace

// Returns 0 both when the handle cannot be configured and when the interface itself reports 0, so
// a 0 result alone does not tell the two apart.
uint8_t KAVRI_GetAvailableKAVRIs(unsigned long handle)
{
    if (!ConfigureKAVRIInterface(handle))
        return 0;
    return pInterface->GetAvailableKAVRIs();
}

// Like the slot query, a failed handle also gives 0. The difference is that the interface's error
// text is copied on success as well.
uint8_t KAVRI_GetAvailableASICs(unsigned long handle)
{
    if (!ConfigureKAVRIInterface(handle))
        return 0;
    const uint8_t present = pInterface->GetAvailableASICs();
    copyInterfaceError(); // the probe's text stands also after a success
    return present;
}

int KAVRI_ReadKAVRIReg(unsigned long handle, uint8_t cardMask, uint16_t address, uint32_t* value)
{
    return onCard(handle, {value}, [&](KavriInterface& k) { return k.ReadKAVRIReg(address, *value, cardMask); });
}

int KAVRI_WriteKAVRIReg(unsigned long handle, uint8_t cardMask, uint16_t address, uint32_t value)
{
    // ConfigureKAVRIInterface clears the error and may set its own text. That text is replaced
    // here by a fixed one, so the caller never sees why the handle was refused.
    if (!ConfigureKAVRIInterface(handle)) {
        setError("Invalid ConfigureKAVRIInterface");
        return 1;
    }
    // The interface's own failure text is not copied; only this fixed text reaches KAVRI_Error.
    if (!pInterface->WriteKAVRIReg(address, value, cardMask)) {
        setError("Invalid WriteKAVRIReg");
        return 1;
    }
    return 0;
}

int KAVRI_WriteKAVRIBlock(unsigned long handle, uint8_t cardMask, uint16_t address, const uint32_t* words, int count)
{
    // count is passed through without a check, so words must hold at least count entries.
    return onCard(handle, {words},
                  [&](KavriInterface& k) { return k.WriteKAVRIBlock(address, count, words, cardMask); });
}

int KAVRI_ReadKAVRIBlock(unsigned long handle, uint8_t cardMask, uint16_t address, uint32_t* words, int count)
{
    return onCard(handle, {words},
                  [&](KavriInterface& k) { return k.ReadKAVRIBlock(address, count, words, cardMask); });
}

int KAVRI_WriteASICReg(unsigned long handle, uint8_t asicMask, uint16_t address, uint32_t value, bool dma)
{
    return onCard(handle, {}, [&](KavriInterface& k) { return k.WriteASICReg(address, value, asicMask, dma); });
}

// b24 and dma go straight to the interface. The lambda copies the result out only after a
// successful read.
int KAVRI_ReadASICReg(unsigned long handle, uint8_t asicMask, uint16_t address, uint32_t* value, bool b24, bool dma)
{
    return onCard(handle, {value}, [&](KavriInterface& k) {
        unsigned int read = 0;
        if (!k.ReadASICReg(address, read, asicMask, b24, dma))
            return false; // the caller's value stays as it was
        *value = read;
        return true;
    });
}

int KAVRI_WriteASICBlock(unsigned long handle, uint8_t asicMask, uint16_t address, const uint32_t* words, int count,
                         bool dma)
{
    return onCard(handle, {words},
                  [&](KavriInterface& k) { return k.WriteASICBlock(address, count, words, asicMask, dma); });
}

int KAVRI_ReadASICBlock(unsigned long handle, uint8_t asicMask, uint16_t address, uint32_t* words, int count,
                        bool b24, bool dma)
{
    return onCard(handle, {words},
                  [&](KavriInterface& k) { return k.ReadASICBlock(address, count, words, asicMask, b24, dma); });
}

// Unlike most calls here, the return value is 0 even when the load fails.
int KAVRI_loadKAVRIFirmware(unsigned long handle, uint8_t cardMask, bool slot1, uint32_t* word)
{
    if (!ConfigureKAVRIInterface(handle) || !pointersGiven({word}))
        return 1;
    // The load reports through the word; its text says why a load failed.
    *word = pInterface->LoadKAVRIFirmware(slot1, cardMask);
    if (*word == 0)
        copyInterfaceError();
    // Callers must test *word instead: a 0 there means the load failed, and the interface's text
    // has already been copied.
    return 0;
}

int KAVRI_DownloadKAVRIFile(unsigned long handle, uint8_t cardMask, const char* fileName)
{
    return onCard(handle, {},
                  [&](KavriInterface& k) { return k.DownloadKAVRIRegisters(fileNameOf(fileName), cardMask); });
}

int KAVRI_DownloadASICFile(unsigned long handle, uint8_t asicMask, const char* fileName, bool dma)
{
    return onCard(handle, {},
                  [&](KavriInterface& k) { return k.DownloadASICMCDFile(fileNameOf(fileName), asicMask, dma); });
}

// cardMask and asicMask are handed over in the interface's order, behind the file name and dma,
// not in this function's order.
int KAVRI_DownloadLoadfile(unsigned long handle, uint8_t cardMask, uint8_t asicMask, const char* fileName, bool dma)
{
    return onCard(handle, {}, [&](KavriInterface& k) {
        return k.DownloadLoadFile(fileNameOf(fileName), dma, cardMask, asicMask);
    });
}

int KAVRI_ClosePort(unsigned long handle)
{
    // ClosePort has no result, so the lambda always reports success. A failure can come only from
    // onCard itself.
    return onCard(handle, {}, [](KavriInterface& k) {
        k.ClosePort();
        return true;
    });
}

int KAVRI_ResetErrorCounters(unsigned long handle, uint8_t cardMask)
{
    return onCard(handle, {}, [&](KavriInterface& k) { return k.ResetErrCounters(cardMask); });
}

int KAVRI_SetKAVRIPhaseShift(unsigned long handle, uint8_t cardMask, uint16_t phase)
{
    return onCard(handle, {}, [&](KavriInterface& k) { return k.SetCamlinkParamters(phase, cardMask); });
}

int KAVRI_GetKAVRIPhaseShift(unsigned long handle, uint8_t cardMask, uint16_t* phase)
{
    return onCard(handle, {phase}, [&](KavriInterface& k) {
        unsigned int value = 0;
        if (!k.GetCamlinkParamters(value, cardMask))
            return false;
        *phase = uint16_t(value);
        return true;
    });
}

int KAVRI_GetErrorCounters(unsigned long handle, uint8_t cardMask, uint16_t* counters)
{
    if (!ConfigureKAVRIInterface(handle) || !pointersGiven({counters}))
        return 1;
    QVector<unsigned int> values;
    if (!pInterface->GetKavriFIFOErrCounter(values, cardMask)) {
        copyInterfaceError();
        return 1;
    }
    // A longer vector is accepted and its extra entries are ignored. A shorter one fails before
    // anything is written to counters.
    if (values.size() < kErrorCounters) {
        setError("Incorrect number of FIFO error counter registers");
        return 1;
    }
    for (int i = 0; i < kErrorCounters; ++i)
        counters[i] = uint16_t(values[i]);
    return 0;
}

int KAVRI_GetAcadiaAddressIncrement(unsigned long handle, uint8_t cardMask, bool* on)
{
    if (!ConfigureKAVRIInterface(handle) || !pointersGiven({on}))
        return 1;
    unsigned int word = 0;
    // The flag is set from the word before the result is checked, so *on is written even when the
    // call returns 1.
    const bool read = pInterface->ReadKAVRIReg(KAVRI_REG_ACADIA_ADDR_INC, word, cardMask);
    *on = (word & 1) != 0; // false when the read failed
    if (!read) {
        copyInterfaceError();
        return 1;
    }
    return 0;
}

int KAVRI_SetAcadiaAddressIncrement(unsigned long handle, uint8_t cardMask, bool on)
{
    return onCard(handle, {}, [&](KavriInterface& k) {
        unsigned int word = 0;
        // The other bits belong to the card: without them, nothing is written back.
        if (!k.ReadKAVRIReg(KAVRI_REG_ACADIA_ADDR_INC, word, cardMask))
            return false;
        // Only bit 0 changes. For example, 0x0006 with on gives 0x0007, and 0x0007 with off gives
        // 0x0006.
        word = on ? (word | 1u) : (word & ~1u);
        // The write keeps only the low 16 bits, so a read of 0x12345 is written back as 0x2345.
        return k.WriteKAVRIReg(KAVRI_REG_ACADIA_ADDR_INC, word & 0xFFFF, cardMask);
    });
}
