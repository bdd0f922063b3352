#pragma once
#include "services/checked.h"
#include "exposureconfig.h"

#include <QStringList>

#include <array>

// HxRG readout configuration without widgets: Set Config's checks, the frame
// geometry, the preamp words of the input schemes and the code tables that
// the Configuration tab shows.

// What Set Config reads from the Configuration tab (and rdFast of the
// Initialization tab), one field per widget, named after it: check states,
// combo indexes (-1 when a combo is empty), and the texts as typed.
struct HxrgConfigInputs {
    // Science data
    bool rdFast = false;
    int cmbDataMode = 0;
    int cmbSerial = 0;
    int cmbSciLen = 0;
    bool rdLVDS = false;
    bool chkEnSciHdr = false;
    // Detector and outputs: rdH1RG, else rdH4RG, else H2RG
    bool rdH1RG = false;
    bool rdH4RG = false;
    QString sltOutputText; // the current text of sltOutput
    int sltRefOut = 0;
    bool chkInterLeavingRef = false;
    int sltScan = 0;
    bool chkPwrDetector = false;
    bool chkTurnOffClk = false;
    bool chkGlobalRst = false;
    bool rdWarm = false;
    bool rdEnhanced = false;
    int sltH4RGConfig = 0;
    // Preamp
    int sltGain = 0;
    int sltCompCap = 0;
    int sltLPF = 0;
    bool rdResetPerRow = false;
    bool chkKTC = false;
    int sltBuffered = 0;
    // Input scheme: rdDifferential, else rdShortPreamp, else rdOthers, else single-ended
    bool rdDifferential = false;
    bool rdShortPreamp = false;
    bool rdOthers = false;
    std::array<int, 4> sltV = {0, 0, 0, 0}; // sltV1 ... sltV4
    // Frame and exposure modes
    bool rdWin = false;
    bool rdFowler = false;
    bool rdSFI = false;
    bool chkOutRstFrm = false;
    bool chkPulseLED = false;
    bool chkClkSCAInDrop = false;
    int sltIdle = 0;
    // Ramp fields
    QString txtReset;
    QString txtRead;
    QString txtRamp;
    QString txtGroup;
    QString txtDrop;
    QString txtExtraLine;
    QString txtExtraPixel;
    QString txtFsExpTime;
    // Window corners and sub-frame rows
    QString txtXStart;
    QString txtYStart;
    QString txtXStop;
    QString txtYStop;
    QString txtSFI;
};

struct HxrgConfigCheck : Checked {
    RampAcqConfig ramp;         // frameTime 0: computed once the ASIC took the records
    ExposureConfig exposure;
};
// Set Config's checks in their order: the new records, or the first refusal.
// The stored records give the firmware flags, the mode that decides the
// PadN8/padp8 check, and the window corners a full frame keeps.
HxrgConfigCheck checkHxrgConfig(const HxrgConfigInputs& inputs, const RampAcqConfig& storedRamp,
                                const ExposureConfig& storedExposure);

// Frame size of the configured readout (NAXIS1, NAXIS2).
struct FrameGeometry {
    unsigned short frameX = 0;
    unsigned short frameY = 0;
    unsigned int framePixels = 0;
};
FrameGeometry frameGeometry(const ExposureConfig& exposure, const RampAcqConfig& ramp);

// The frame time as the Configuration tab shows it: seconds with 2 decimals;
// in fast mode rounded up to the next hundredth first.
QString frameTimeCaption(float seconds, bool fastMode);

// The preamp input schemes and their codes V1-V4 (indexes of the preamp
// input table), as the scheme radios set them.
enum class PreampScheme { SingleEnded, Differential, Short, Overwritten };
unsigned char preampSchemeCode(PreampScheme scheme); // 0, 1, 2, 2
std::array<int, 4> preampSchemeInputs(PreampScheme scheme); // Overwritten starts as single-ended
// The input word: V4 in bits 12-15 ... V1 in bits 0-3.
unsigned short preampInputWord(const std::array<int, 4>& inputs);
// The four codes of a word read back, each limited to the last caption (13).
std::array<int, 4> preampInputsShown(unsigned short word);

// The output counts sltOutput offers per mux type; empty for an unknown one.
QStringList outputCountItems(int muxType);

// Codes behind the combo indexes, and the index that shows a code read back
// (-1 for a code no item stands for).
unsigned char refOutputCode(int index);          // 0, 1, 3
int refOutputIndex(unsigned char code);
unsigned char bufferedSourceCode(int index);     // 0, 2, 3, 4
int bufferedSourceIndex(unsigned char code);
int h4rgConfigIndex(unsigned char code);         // 3 -> 1, 1 -> 2, else 0
