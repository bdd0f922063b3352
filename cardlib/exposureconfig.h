#pragma once
#include <cstdint>

// Ramp timing and window of an HxRG exposure. The field order is shared
// with kavriapp, which fills and shows these records.
struct RampAcqConfig {
    uint16_t nRamps = 0;
    uint16_t nResets = 0;
    uint16_t nReads = 0;
    uint16_t nGroups = 0;
    uint16_t nDrops = 0;
    float expTime = 0.0f;
    uint16_t nExtraLines = 0;
    uint16_t nExtraPixels = 0;
    uint16_t xStart = 0;
    uint16_t yStart = 0;
    uint16_t xStop = 0;
    uint16_t yStop = 0;
    float frameTime = 0.0f;
};

// SIDECAR readout options of an HxRG exposure.
struct ExposureConfig {
    uint8_t bFastMode = 0;
    uint8_t bOutputResetFrames = 0;
    uint8_t bPulseLed = 0;
    uint8_t bClockScaInDrop = 0;
    uint8_t idleMode = 0;
    uint8_t bWindowMode = 0;
    uint8_t muxType = 0;
    uint8_t nOutputs = 0;
    uint8_t bPowerDownDetector = 0;
    uint8_t bTurnOffClock = 0;
    uint8_t bWarm = 0;
    uint8_t bKtcRemoval = 0;
    uint8_t bResetPerRow = 0;
    uint8_t bEnhancedClocking = 0;
    uint8_t bGlobalReset = 0;
    uint8_t h4rgConfig = 0;
    uint8_t refOutput = 0;
    uint8_t bInterleavedRef = 0;
    uint8_t scanDirection = 0;
    uint16_t preampInput = 0;
    uint8_t gain = 0;
    uint8_t compCap = 0;
    uint8_t lowPassFilter = 0;
    uint8_t bFowler = 0;
    uint8_t bSubFrame = 0;
    uint8_t bVertWindowFirmware = 0;
    uint16_t sfiRows = 0;
    uint8_t preampScheme = 0;
    uint8_t bufferedSource = 0;
    uint8_t dataMode = 0;
    uint8_t serialMode = 0;
    uint8_t sciHeaderLength = 0;
    uint8_t bLvds = 0;
    uint8_t bSciHeader = 0;
};
